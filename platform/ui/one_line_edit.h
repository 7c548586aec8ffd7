#pragma once
// One-line edits that hold one line. A QLineEdit keeps a pasted or dropped line break in its
// text and shows it as a blank; what the edit holds is taken as it shows it: each line break
// (CR LF, LF CR, CR, LF, NEL, the Unicode line and paragraph separators) becomes one blank,
// and so does every other control character below 0x20 and DEL, as the user pastes, drops
// or the program sets.
#include <QString>

class QLineEdit;

namespace zm::platform {

// What an edit's text stands for. Most edits hold Unicode text; an edit that shows 1252 bytes
// read as Latin-1 (the trend window's names) holds the ellipsis byte 0x85 as U+0085, which is
// NEL to Unicode and no break there.
enum class EditText { unicode, latin1_bytes };

// The text as a one-line edit keeps it; `cursor` (when given) moves with what it stood
// behind.
QString one_line(const QString& text, int* cursor = nullptr, EditText kind = EditText::unicode);

// Gives the edit a validator that keeps its text so; it replaces any validator it had.
void keep_one_line(QLineEdit* edit, EditText kind = EditText::unicode);

} // namespace zm::platform
