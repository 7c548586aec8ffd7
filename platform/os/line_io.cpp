#include "platform/os/line_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/numbers.h"

namespace zm::platform {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// Only LF ends a line, so the fastest search for one byte does; the CRs in front of it are
// part of the end.
std::size_t find_line_end(std::string_view data, std::size_t from) {
    if (from >= data.size()) {
        return std::string_view::npos;
    }
    const void* at = std::memchr(data.data() + from, '\n', data.size() - from);
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - data.data());
}

} // namespace

LineReader::LineReader(std::string_view bytes, std::size_t max_line) : data_(bytes), max_line_(max_line) {}

LineReader::LineReader(int fd, std::filesystem::path path, std::size_t max_line)
    : fd_(fd), at_end_(false), path_(std::move(path)), max_line_(max_line) {}

std::optional<LineReader> LineReader::open(const std::filesystem::path& path, std::size_t max_line,
                                           OsError* error) {
    // Only a plain file is read: a pipe waits for a writer for ever, a device may never end.
    // Opened without waiting, which the open of a pipe would do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report(error, make_os_error(errno, "cannot open", path));
        return std::nullopt;
    }
    struct stat st {};
    const int code = ::fstat(fd, &st) != 0 ? errno
                     : S_ISREG(st.st_mode) ? 0
                     : S_ISDIR(st.st_mode) ? EISDIR
                                           : -1;
    if (code != 0) {
        OsError why = make_os_error(code > 0 ? code : 0, "cannot open", path);
        if (code < 0) {
            why.code = EINVAL;
            why.message += ": not a plain file";
        }
        ::close(fd);
        report(error, std::move(why));
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return LineReader(fd, path, max_line);
}

LineReader::LineReader(LineReader&& other) noexcept : max_line_(other.max_line_) {
    take(other);
}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        take(other);
    }
    return *this;
}

void LineReader::take(LineReader& other) {
    const bool own_buffer = other.fd_ >= 0 || !other.buffer_.empty();
    const std::size_t unread = other.data_.size();
    buffer_ = std::move(other.buffer_);
    // A moved string may not keep its storage (small strings), so point into ours again.
    data_ = own_buffer ? std::string_view(buffer_).substr(buffer_.size() - unread) : other.data_;
    fd_ = other.fd_;
    at_end_ = other.at_end_;
    path_ = std::move(other.path_);
    max_line_ = other.max_line_;
    line_ = other.line_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.data_ = {};
    other.buffer_.clear();
}

LineReader::~LineReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LineReader::fail(OsError error) {
    error_ = std::move(error);
    data_ = {};
    at_end_ = true;
}

bool LineReader::fill() {
    if (at_end_) {
        return false;
    }
    // Keep the unread rest at the front, then append a chunk.
    buffer_.erase(0, buffer_.size() - data_.size());
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kChunk);
    ssize_t got = 0;
    do {
        got = ::read(fd_, buffer_.data() + kept, kChunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int code = errno;
        buffer_.clear();
        fail(make_os_error(code, "cannot read", path_));
        return false;
    }
    buffer_.resize(kept + static_cast<std::size_t>(got));
    data_ = buffer_;
    if (got == 0) {
        at_end_ = true;
        return false;
    }
    return true;
}

std::optional<std::string_view> LineReader::next() {
    if (failed()) {
        return std::nullopt;
    }
    std::size_t scanned = 0;
    std::size_t end = std::string_view::npos;
    for (;;) {
        end = find_line_end(data_, scanned);
        // Past the maximum only the CRs of the line's end may come, up to as many again.
        if (end != std::string_view::npos ||
            (data_.size() > max_line_ &&
             (data_.size() > 2 * max_line_ + 1 ||
              data_.find_first_not_of('\r', max_line_) != std::string_view::npos))) {
            break;
        }
        scanned = data_.size();
        if (!fill()) {
            if (failed()) {
                return std::nullopt;
            }
            break;
        }
    }
    if (data_.empty()) {
        return std::nullopt;
    }
    ++line_;
    std::size_t length = end == std::string_view::npos ? data_.size() : end;
    // The CRs in front of the LF, or at the end of a last line whose LF the file lost, end
    // the line with it: a CR LF file converted once more ends its lines with CR CR LF, whose
    // extra CR the readers in text mode passed over as white space behind a record's last
    // number.
    while (length > 0 && data_[length - 1] == '\r') {
        --length;
    }
    if (length > max_line_) {
        fail({EMSGSIZE, "line " + std::to_string(line_) + (path_.empty() ? "" : " of " + path_.string()) +
                            " is longer than " + std::to_string(max_line_) + " bytes"});
        return std::nullopt;
    }
    const std::string_view line = data_.substr(0, length);
    data_.remove_prefix(end == std::string_view::npos ? data_.size() : end + 1);
    return line;
}

namespace {

bool is_break(char c) {
    return c == '\r' || c == '\n';
}

bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Length of the break at `p`: a CR LF or LF CR pair is one.
std::size_t break_length(const char* p, const char* end) {
    return p + 1 != end && is_break(p[1]) && p[1] != p[0] ? 2 : 1;
}

// The text with each break as `as`; every other control character a blank, or kept.
std::string with_breaks_as(std::string_view text, std::string_view as, bool blank_controls) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (is_break(*p)) {
            out += as;
            p += break_length(p, end);
        } else {
            out += blank_controls && is_control(*p) ? ' ' : *p;
            ++p;
        }
    }
    return out;
}

} // namespace

std::string one_line_text(std::string_view text) {
    // Most texts hold nothing to change.
    if (std::none_of(text.begin(), text.end(), is_control)) {
        return std::string(text);
    }
    return with_breaks_as(text, " ", true);
}

std::string crlf_text(std::string_view text) {
    return with_breaks_as(text, "\r\n", false);
}

void CrlfWriter::text(std::string_view text) {
    // Runs without a line end go in whole; only the ends are rewritten.
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* stop = p;
        while (stop != end && *stop != '\r' && *stop != '\n') {
            ++stop;
        }
        out_.append(p, stop);
        if (stop == end) {
            break;
        }
        out_ += "\r\n";
        p = stop + ((*stop == '\r' && stop + 1 != end && stop[1] == '\n') ? 2 : 1);
    }
}

void CrlfWriter::line(std::string_view text, Controls controls) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto stops = controls == Controls::blanked ? is_control : is_break;
    while (p != end) {
        const char* stop = std::find_if(p, end, stops);
        out_.append(p, stop);
        if (stop == end) {
            break;
        }
        out_ += ' ';
        p = stop + (is_break(*stop) ? break_length(stop, end) : 1);
    }
    out_ += "\r\n";
}

void CrlfWriter::format_line(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const std::string formatted = format_c_v(fmt, args);
    va_end(args);
    line(formatted);
}

} // namespace zm::platform
