#include "platform/ui/one_line_edit.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace zm::platform {

namespace {

bool breaks_line(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
           c.unicode() == 0x85;
}

// The C1 controls have no 1252 byte but the five that 1252 leaves undefined: kept, most would
// be saved as '?', and all show as a box.
bool is_control(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Changes what is typed, pasted or dropped, and what the program sets, before the edit
// takes it: the input is always acceptable once changed.
class LineValidator final : public QValidator {
public:
    using Keep = QString (*)(const QString& text, int* cursor);
    LineValidator(QObject* parent, Keep keep) : QValidator(parent), keep_(keep) {}
    State validate(QString& input, int& pos) const override {
        input = keep_(input, &pos);
        return Acceptable;
    }

private:
    Keep keep_;
};

} // namespace

QString one_line(const QString& text, int* cursor) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return breaks_line(c) || is_control(c); })) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    int moved = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!breaks_line(c)) {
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

void keep_one_line(QLineEdit* edit) {
    edit->setValidator(
        new LineValidator(edit, [](const QString& text, int* cursor) { return one_line(text, cursor); }));
}

QString file_name_line(const QString& text, int* cursor) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && breaks_line(text[begin])) {
        ++begin;
    }
    while (end > begin && breaks_line(text[end - 1])) {
        --end;
    }
    if (begin == 0 && end == text.size()) {
        return one_line(text, cursor);
    }
    if (cursor != nullptr) {
        *cursor = static_cast<int>(std::clamp<qsizetype>(*cursor - begin, 0, end - begin));
    }
    return one_line(text.mid(begin, end - begin), cursor);
}

void keep_file_name(QLineEdit* edit) {
    edit->setValidator(new LineValidator(
        edit, [](const QString& text, int* cursor) { return file_name_line(text, cursor); }));
}

} // namespace zm::platform
