#include "platform/ui/one_line_edit.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace zm::platform {

namespace {

// NEL (U+0085) ends a line in Unicode text; no 1252 byte stands for it, so kept it would be
// saved as '?'.
bool breaks_line(QChar c, EditText kind) {
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
           (c.unicode() == 0x85 && kind == EditText::unicode);
}

bool is_control(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Changes what is typed, pasted or dropped, and what the program sets, before the edit
// takes it: the input is always acceptable once changed.
class OneLineValidator final : public QValidator {
public:
    OneLineValidator(QObject* parent, EditText kind) : QValidator(parent), kind_(kind) {}
    State validate(QString& input, int& pos) const override {
        input = one_line(input, &pos, kind_);
        return Acceptable;
    }

private:
    EditText kind_;
};

} // namespace

QString one_line(const QString& text, int* cursor, EditText kind) {
    const auto is_break = [kind](QChar c) { return breaks_line(c, kind); };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return is_break(c) || is_control(c); })) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    int moved = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!is_break(c)) {
            out += is_control(c) ? QChar(u' ') : c;
            continue;
        }
        out += QChar(u' ');
        // A CR LF or LF CR pair is one break; a cursor behind both moves back by one.
        const bool pair = i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') &&
                          (c == u'\r' || c == u'\n') && text[i + 1] != c;
        if (pair) {
            ++i;
            if (cursor != nullptr && *cursor > i) {
                ++moved;
            }
        }
    }
    if (cursor != nullptr) {
        *cursor -= moved;
    }
    return out;
}

void keep_one_line(QLineEdit* edit, EditText kind) {
    edit->setValidator(new OneLineValidator(edit, kind));
}

} // namespace zm::platform
