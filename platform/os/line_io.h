#pragma once
// Text lines of Windows-era files: read with CRLF or LF as the end of a line, written with
// CRLF. Lines are bytes (1252 text), never converted. A lone CR ends no line: the readers of
// these files never took it as one, so a CR inside a stored text stays inside its record.
// The CRs right in front of an LF (CR CR LF, from a file converted twice) are all the end.
#include <cstdarg>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/os_error.h"

namespace zm::platform {

class LineReader {
public:
    static constexpr std::size_t kDefaultMaxLine = 64 * 1024;

    // Reads from `bytes`, which must outlive the reader.
    explicit LineReader(std::string_view bytes, std::size_t max_line = kDefaultMaxLine);

    // Reads the file piece by piece; memory stays within about two maximum lines.
    static std::optional<LineReader> open(const std::filesystem::path& path,
                                          std::size_t max_line = kDefaultMaxLine, OsError* error = nullptr);

    LineReader(LineReader&& other) noexcept;
    LineReader& operator=(LineReader&& other) noexcept;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // The next line without its end; valid until the next call. Nothing at the end of the
    // text and after an error (see failed()). A last line without an end is still a line;
    // an empty text has no lines.
    std::optional<std::string_view> next();

    // Number (from 1) of the line last returned, or of the line that failed.
    std::size_t line_number() const { return line_; }

    bool failed() const { return !error_.message.empty(); }
    // For a line over the maximum the code is EMSGSIZE and the message names the line.
    const OsError& error() const { return error_; }

private:
    LineReader(int fd, std::filesystem::path path, std::size_t max_line);
    // Reads more of the file into buffer_; false at its end or on error.
    bool fill();
    void take(LineReader& other);
    void fail(OsError error);

    std::string_view data_; // unread bytes: the caller's text, or the filled part of buffer_
    std::string buffer_;
    int fd_ = -1;
    bool at_end_ = true;
    std::filesystem::path path_;
    std::size_t max_line_;
    std::size_t line_ = 0;
    OsError error_;
};

// A text for one line of a file or a one-line field: each line break (CR LF, LF CR, a lone
// CR or LF) becomes one blank, as a one-line edit shows it, and so does every other control
// character (below 0x20, and DEL).
std::string one_line_text(std::string_view text);

// A multi-line text with its breaks as CR LF (a CR LF or LF CR pair is one break); every
// other byte stays, a tab or another control character too.
std::string crlf_text(std::string_view text);

// Collects text with CRLF line ends, for files that Windows-era readers take.
class CrlfWriter {
public:
    // What line() does with a control character other than a break: a file of records of
    // text and numbers has no use for one and blanks it; a file that names paths keeps it.
    enum class Controls { kept, blanked };
    explicit CrlfWriter(Controls controls = Controls::kept) : controls_(controls) {}

    // Appends the text; any LF, CR or CRLF inside it becomes CRLF.
    void text(std::string_view text);
    // The text and a line end. A break inside the text ends no line: it is written as a
    // blank, so that no text can end its record and start another (see one_line_text).
    void line(std::string_view text = {}) { line(text, controls_); }
    // The same, with what the line does to the other control characters given here: a
    // line of a free text (the description of an engineering) keeps its tabs.
    void line(std::string_view text, Controls controls);
    // A line formatted by printf in the "C" locale (see format_c).
    void format_line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Room for about that many bytes, so that a large file grows in one step.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    Controls controls_;
};

} // namespace zm::platform
