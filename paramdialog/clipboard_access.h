#pragma once
// The clipboard for the library's framework, on Qt's. Texts are Windows-1252 inside and
// travel as plain text; any other format number travels as bytes under a MIME type of its
// own. Opening nests: only the last Close of this object lets go of the clipboard, and the
// data handed out by GetData stays valid until ReleaseData or Close.
#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>

namespace zm::paramdialog {

class CClipboardAccess {
public:
    static constexpr unsigned kFormatText = 1;

    CClipboardAccess() = default;
    CClipboardAccess(const CClipboardAccess&) = delete;
    CClipboardAccess& operator=(const CClipboardAccess&) = delete;
    // Closes even when this object did not open.
    ~CClipboardAccess();

    // False without a clipboard (no application).
    bool Open(QWidget* window = nullptr);
    // True when this call let go of the clipboard.
    bool Close();
    bool Empty();
    // The data of the format with a terminating zero; size: of the block (at least the
    // data and its zero). The clipboard stays open one level more until ReleaseData.
    // None (and no extra level) when the format is not there.
    const char* GetData(unsigned format, std::size_t* size = nullptr);
    void ReleaseData();
    // length 0: up to the zero. Other formats on the clipboard stay.
    bool SetData(unsigned format, const char* data, std::size_t length = 0);

    int open_count() const { return open_count_; }

    // The clipboard's text, and a text to it; Windows-1252 bytes.
    std::optional<std::string> GetText();
    bool SetText(const std::string& text);

private:
    int open_count_ = 0;
    std::optional<QByteArray> locked_;
    QPointer<QWidget> owner_;
};

} // namespace zm::paramdialog
