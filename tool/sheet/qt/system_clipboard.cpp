/*
 * Passes text between the program and the desktop clipboard, converting the encoding each way;
 * without a clipboard both directions report failure.
 */
#include "tool/sheet/qt/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/os/cp1252.h"

namespace zm::editor {

bool SystemClipboard::set_text(std::string_view text) {
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr) {
        return false;
    }
    board->setText(QString::fromStdString(platform::cp1252_to_utf8(text)));
    return true;
}

std::optional<std::string> SystemClipboard::get_text() {
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr) {
        return std::nullopt;
    }
    const QString text = board->text();
    // Qt gives a null string when the clipboard offers no text; an empty string that is not null
    // still counts as text.
    if (text.isNull()) {
        return std::nullopt;
    }
    return platform::utf8_to_cp1252(text.toStdString());
}

} // namespace zm::editor
