#pragma once
// One-line edits that hold one line. A QLineEdit keeps a pasted or dropped line break in its
// text and shows it as a blank; what the edit holds is taken as it shows it: each line break
// (CR LF, LF CR, CR, LF, NEL, the Unicode line and paragraph separators) becomes one blank,
// and so does every other control character (below 0x20, DEL and the C1 controls U+0080 to
// U+009F), as the user pastes, drops or the program sets.
#include <QString>

class QLineEdit;

namespace zm::platform {

// The text as a one-line edit keeps it; `cursor` (when given) moves with what it stood
// behind.
QString one_line(const QString& text, int* cursor = nullptr);

// Gives the edit a validator that keeps its text so; it replaces any validator it had.
void keep_one_line(QLineEdit* edit);

// A file's name as its field keeps it: one line, and the line breaks at its ends (a path
// copied from a terminal with its line end) dropped with the blanks they would leave, which
// would name another file than the one the user sees.
QString file_name_line(const QString& text, int* cursor = nullptr);

// Gives a file name's edit a validator that keeps its text so.
void keep_file_name(QLineEdit* edit);

} // namespace zm::platform
