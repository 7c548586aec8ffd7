#include "platform/os/line_io.h"

#include <bit>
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of the first zero byte of `v` is the lowest high bit set: a borrow can set
// bits only above a zero byte.
std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// find_first_of("\r\n") tests each byte against the set with memchr, a byte loop takes a
// byte at a time; eight bytes a word are several times faster still, and line splitting
// is a good part of reading a large file.
std::size_t find_line_end(std::string_view data, std::size_t from) {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + sizeof(std::uint64_t) <= data.size(); i += sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, data.data() + i, sizeof word);
            const std::uint64_t ends = zero_bytes(word ^ ('\n' * kOnes)) | zero_bytes(word ^ ('\r' * kOnes));
            if (ends != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(ends)) / 8;
            }
        }
    }
    for (; i < data.size(); ++i) {
        if (data[i] == '\n' || data[i] == '\r') {
            return i;
        }
    }
    return std::string_view::npos;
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
        // A CR at the very end of what was read may be the first half of a CRLF.
        const bool decided = end != std::string_view::npos && (data_[end] == '\n' || end + 1 < data_.size());
        if (decided || (end == std::string_view::npos && data_.size() > max_line_)) {
            break;
        }
        scanned = end != std::string_view::npos ? end : data_.size();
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
    const std::size_t length = end == std::string_view::npos ? data_.size() : end;
    if (length > max_line_) {
        fail({EMSGSIZE, "line " + std::to_string(line_) + (path_.empty() ? "" : " of " + path_.string()) +
                            " is longer than " + std::to_string(max_line_) + " bytes"});
        return std::nullopt;
    }
    const std::string_view line = data_.substr(0, length);
    std::size_t skip = length;
    if (end != std::string_view::npos) {
        skip += (data_[end] == '\r' && end + 1 < data_.size() && data_[end + 1] == '\n') ? 2 : 1;
    }
    data_.remove_prefix(skip);
    return line;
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

void CrlfWriter::line(std::string_view text) {
    this->text(text);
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
