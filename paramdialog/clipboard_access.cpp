/*
 * Puts the framework's counted open and close on top of Qt's clipboard, which itself needs no
 * opening. Empty, SetData and GetData each open a level of their own. The first two close it
 * before they return, while a successful GetData keeps it, together with its copy of the bytes in
 * locked_, until ReleaseData. Close drops that copy at whatever level it runs, so Empty and
 * SetData also end a pointer handed out earlier.
 */
#include "paramdialog/clipboard_access.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "platform/os/cp1252.h"

namespace zm::paramdialog {

namespace {

QString mime_of(unsigned format) {
    return format == CClipboardAccess::kFormatText ? QStringLiteral("text/plain")
                                                   : QStringLiteral("application/x-zm84-clipboard-%1").arg(format);
}

QClipboard* board() { return QGuiApplication::instance() != nullptr ? QGuiApplication::clipboard() : nullptr; }

} // namespace

CClipboardAccess::~CClipboardAccess() {
    // Whatever the level, this Close counts as the last one and clears the owner too.
    open_count_ = 1;
    Close();
}

bool CClipboardAccess::Open(QWidget* window) {
    if (board() == nullptr) return false;
    if (open_count_ == 0) owner_ = window;
    ++open_count_;
    return true;
}

bool CClipboardAccess::Close() {
    const bool closed = open_count_ == 1;
    if (open_count_ > 0) --open_count_;
    locked_.reset();
    if (closed) owner_ = nullptr;
    return closed;
}

bool CClipboardAccess::Empty() {
    if (!Open()) return false;
    board()->clear();
    Close();
    return true;
}

const char* CClipboardAccess::GetData(unsigned format, std::size_t* size) {
    if (!Open()) return nullptr;
    locked_.reset();
    const QMimeData* data = board()->mimeData();
    const QString mime = mime_of(format);
    if (data == nullptr || !data->hasFormat(mime)) {
        Close();
        return nullptr;
    }
    QByteArray bytes = format == kFormatText
                           ? QByteArray::fromStdString(platform::utf8_to_cp1252(data->text().toStdString()))
                           : data->data(mime);
    // The reported size counts this zero: "abc" gives 4.
    bytes.append('\0');
    locked_ = std::move(bytes);
    if (size != nullptr) *size = static_cast<std::size_t>(locked_->size());
    return locked_->constData();
}

void CClipboardAccess::ReleaseData() {
    // Without a held block no level is taken away, so a GetData that gave null needs no release.
    if (!locked_) return;
    locked_.reset();
    Close();
}

bool CClipboardAccess::SetData(unsigned format, const char* data, std::size_t length) {
    if (data == nullptr || !Open()) return false;
    if (length == 0) length = std::strlen(data);
    // Keep what the clipboard holds in other formats.
    auto* mime = new QMimeData;
    if (const QMimeData* old = board()->mimeData()) {
        // Copied before setMimeData, which replaces the old object and takes ownership of the new
        // one.
        for (const QString& f : old->formats()) mime->setData(f, old->data(f));
    }
    const std::string bytes(data, length);
    if (format == kFormatText) {
        mime->setText(QString::fromStdString(platform::cp1252_to_utf8(bytes)));
    } else {
        mime->setData(mime_of(format), QByteArray::fromStdString(bytes));
    }
    board()->setMimeData(mime);
    Close();
    return true;
}

std::optional<std::string> CClipboardAccess::GetText() {
    const char* text = GetData(kFormatText);
    if (text == nullptr) return std::nullopt;
    // The length comes from the block less its added zero, so zeros inside the text survive. The
    // copy must precede ReleaseData, which frees what text points to.
    std::string out(text, static_cast<std::size_t>(locked_->size()) - 1);
    ReleaseData();
    return out;
}

bool CClipboardAccess::SetText(const std::string& text) {
    return SetData(kFormatText, text.c_str(), text.size());
}

} // namespace zm::paramdialog
