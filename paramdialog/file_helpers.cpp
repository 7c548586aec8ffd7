/*
 * Turns Windows-style or local paths into usable file names, answers questions about files and
 * modules, and reads and writes text through a buffer. The folder, case, volume and time functions
 * send their argument through local_path first, so a drive path and a plain path are handled
 * alike. Macro expansion works on strings, with split supplying the parts. CTextOutFile keeps the
 * whole text in memory between Open and Close: reads, writes and seeks share one buffer and one
 * position, and a file opened for writing changes on disk at Close.
 */
#include "paramdialog/file_helpers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"
#include "platform/os/path_mapper.h"
#include "platform/os/xdg.h"

namespace zm::paramdialog {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_path(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// A path in its parts: drive ("C:" or empty), folder (ending in its separator), name
// without extension, extension with its dot.
struct PathParts {
    std::string drive, folder, name, ext;
};

// Both separators count, and the last dot of the file name starts the extension: "C:\a.b\x.tar.gz"
// gives "C:", "\a.b\", "x.tar" and ".gz". The dot in the folder does no harm because the folder is
// cut off first. A name such as ".rc" is all extension.
PathParts split(const std::string& path) {
    PathParts parts;
    std::string rest = path;
    if (is_drive_path(rest)) {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    std::size_t slash = rest.size();
    while (slash > 0 && !is_separator(rest[slash - 1])) --slash;
    parts.folder = rest.substr(0, slash);
    const std::string file = rest.substr(slash);
    const std::size_t dot = file.rfind('.');
    parts.name = dot == std::string::npos ? file : file.substr(0, dot);
    parts.ext = dot == std::string::npos ? std::string() : file.substr(dot);
    return parts;
}

std::string with_separator(std::string folder) {
    if (folder.empty() || !is_separator(folder.back())) folder += '/';
    return folder;
}

// The macro must not be empty: with an empty replacement the position would never advance.
// Lowering is plain ASCII, so bytes of other letters must match exactly.
void replace_all_no_case(std::string& text, std::string_view macro, const std::string& by) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t at = 0;
    while (at + macro.size() <= text.size()) {
        bool hit = true;
        for (std::size_t i = 0; i < macro.size() && hit; ++i) hit = lower(text[at + i]) == lower(macro[i]);
        if (hit) {
            text.replace(at, macro.size(), by);
            // Steps over the inserted text, so a value that contains the macro itself is not
            // expanded again without end.
            at += by.size();
        } else {
            ++at;
        }
    }
}

std::string module_file_of(const void* address) {
    // Its address lies inside this module, so a null argument asks for the file this code was
    // loaded from.
    static const int self = 0;
    Dl_info info{};
    if (dladdr(address != nullptr ? address : &self, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

// A backslash anywhere sends the path to the mapper, even without a drive. The result can be
// empty, so callers check it before use.
std::optional<std::filesystem::path> local_path(const std::string& path) {
    if (is_drive_path(path) || path.find('\\') != std::string::npos) return platform::map_windows_path(path);
    return std::filesystem::path(path);
}

} // namespace

// The folder keeps its final slash: "/opt/a/lib.so" gives "/opt/a/". A name without a slash clears
// the folder and answers false.
bool ModuleDirectoryOf(const std::string& module_file, std::string& folder) {
    const std::size_t slash = module_file.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        return false;
    }
    folder = module_file.substr(0, slash + 1);
    return true;
}

bool GetModuleDirectory(const void* address, std::string& folder) {
    std::string file = module_file_of(address);
    // The main program answers with the name it was started by: take its real file.
    if (!file.empty() && file.front() != '/') {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) file = exe.string();
    }
    return ModuleDirectoryOf(file, folder);
}

// path is input and output: its old value feeds the GIVEN macros and the expanded pattern replaces
// it. An empty pattern leaves it as it was. module_file, when given, takes the place of the lookup
// by address.
void ExpandPathMacros(std::string& path, const std::string& pattern, const void* module,
                      const std::string* module_file) {
    if (pattern.empty()) return;
    const PathParts given = split(path);
    const PathParts exec = split(module_file != nullptr ? *module_file : module_file_of(module));
    std::error_code ec;
    const std::string current = with_separator(std::filesystem::current_path(ec).string());
    const std::filesystem::path windows = platform::drive_root('C') / "Windows";
    std::string out = pattern;
    replace_all_no_case(out, "<CURRENTPATH>", current);
    replace_all_no_case(out, "<WINDOWPATH>", with_separator(windows.string()));
    replace_all_no_case(out, "<SYSTEMPATH>", with_separator((windows / "System32").string()));
    replace_all_no_case(out, "<EXECPATH>", exec.drive + exec.folder);
    replace_all_no_case(out, "<EXECDRIVE>", exec.drive);
    replace_all_no_case(out, "<EXECNAME>", exec.name);
    replace_all_no_case(out, "<EXECEXT>", exec.ext);
    replace_all_no_case(out, "<GIVENPATH>", given.drive + given.folder);
    replace_all_no_case(out, "<GIVENDRIVE>", given.drive);
    replace_all_no_case(out, "<GIVENNAME>", given.name);
    replace_all_no_case(out, "<GIVENEXT>", given.ext);
    // Pairs of separators, left to right without overlap; the first one stays.
    std::string collapsed;
    // Folder values end in a separator and patterns may add their own: "<EXECPATH>/x.ini" for
    // "/opt/a/lib.so" expands to "/opt/a//x.ini" and ends as "/opt/a/x.ini". Three in a row leave
    // two, since the third starts a new pair.
    collapsed.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        collapsed += out[i];
        if (is_separator(out[i]) && i + 1 < out.size() && is_separator(out[i + 1])) ++i;
    }
    path = std::move(collapsed);
}

// A relative path is ignored, so no folder is made under whatever directory happens to be current.
int CreateFolderPath(const std::string& path) {
    if (!is_drive_path(path) && (path.empty() || path[0] != '/')) return 0;
    if (const auto local = local_path(path)) platform::ensure_folder(*local);
    return 0;
}

// On success path becomes the local spelling; when nothing exists there it stays untouched. A path
// without drive or backslash comes back as given.
bool ResolvePathCase(std::string& path) {
    const auto local = local_path(path);
    std::error_code ec;
    if (!local || local->empty() || !std::filesystem::exists(*local, ec)) return false;
    path = local->string();
    return true;
}

// The path must exist for statfs to answer; a failure counts as not NTFS.
bool IsNtfsVolume(const std::string& path) {
    const auto local = local_path(path);
    struct statfs fs{};
    if (!local || statfs(local->c_str(), &fs) != 0) return false;
    return static_cast<unsigned long>(fs.f_type) == 0x5346544eUL; // "NTFS"
}

// Seconds since the epoch, with 0 for a path that cannot be mapped or read. Symbolic links are
// followed.
std::time_t GetFileModifyTime(const std::string& path) {
    const auto local = local_path(path);
    struct stat st{};
    if (!local || stat(local->c_str(), &st) != 0) return 0;
    return st.st_mtime;
}

std::time_t GetFileCreateTime(const std::string& path) {
    const auto local = local_path(path);
    struct statx st{};
    if (!local || statx(AT_FDCWD, local->c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) return 0;
    // Not each file system records a birth time, and the mask tells whether this one did. The
    // fallback is the time of the last status change, which a chmod also moves.
    return (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
}

// Needs a seekable descriptor, since it reads ahead in chunks and then moves back. line is set on
// success alone; an empty line succeeds, while the end of the file answers false.
bool ReadTextLine(int fd, std::string& line) {
    constexpr std::size_t kStep = 64, kLimit = 8192;
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0) return false;
    std::string text;
    char chunk[kStep];
    for (;;) {
        const ssize_t got = read(fd, chunk, kStep);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A last line without a line feed still counts, so the text gathered so far is
            // returned first and the next call reports the end.
            if (text.empty()) return false;
            break;
        }
        const auto* lf = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(got)));
        if (lf != nullptr) {
            text.append(chunk, static_cast<std::size_t>(lf - chunk));
            // Puts the offset just behind the line feed. From 100, "abc\r\n" gathers 4 bytes and
            // continues at 105; the carriage return must still be in the count, so it is dropped
            // afterwards.
            lseek(fd, start + static_cast<off_t>(text.size()) + 1, SEEK_SET);
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() >= kLimit) {
            // An overlong line is refused with the offset back at its start, so the caller can
            // read it another way.
            lseek(fd, start, SEEK_SET);
            return false;
        }
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line = std::move(text);
    return true;
}

// ---- CTextOutFile ----

CTextOutFile::~CTextOutFile() { Close(); }

// Without a path the object is a memory buffer, which keeps its earlier text unless kModeCreate is
// set. With a path the old buffer is dropped, so a file being written must be closed before the
// object is opened again. The position starts at 0 even over existing text: to append, seek to the
// end first.
bool CTextOutFile::Open(const std::optional<std::filesystem::path>& path, std::uint32_t flags,
                        platform::OsError* error) {
    text_ = (flags & kTypeText) != 0;
    const bool create = (flags & kModeCreate) != 0;
    position_ = 0;
    if (!path) {
        memory_ = true;
        open_ = true;
        writing_ = false;
        path_.reset();
        if (create) text_buffer_.clear();
        return true;
    }
    memory_ = false;
    open_ = false;
    writing_ = (flags & (kModeWrite | kModeReadWrite)) != 0;
    text_buffer_.clear();
    if (!create || (flags & kModeNoTruncate) != 0) {
        // The present text, so that reading, seeking and appending see it.
        std::error_code ec;
        const bool exists = std::filesystem::exists(*path, ec);
        if (!exists && !create) {
            platform::report(error, platform::make_os_error(ENOENT, "cannot open", *path));
            return false;
        }
        if (exists) {
            const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                platform::report(error, platform::make_os_error(errno, "cannot open", *path));
                return false;
            }
            char chunk[4096];
            ssize_t got = 0;
            while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
                if (got > 0) text_buffer_.append(chunk, static_cast<std::size_t>(got));
            }
            // Taken before close, which may overwrite errno.
            const int read_error = got < 0 ? errno : 0;
            ::close(fd);
            if (read_error != 0) {
                text_buffer_.clear();
                platform::report(error, platform::make_os_error(read_error, "cannot read", *path));
                return false;
            }
        }
    }
    path_ = *path;
    open_ = true;
    return true;
}

// A memory buffer stays open and readable. For a file, open_ is cleared before the write, so the
// destructor after an explicit Close does not write again.
bool CTextOutFile::Close(platform::OsError* error) {
    if (!open_ || memory_) return true;
    open_ = false;
    bool ok = true;
    if (writing_) ok = platform::write_file_atomic(*path_, text_buffer_, error);
    text_buffer_.clear();
    position_ = 0;
    return ok;
}

void CTextOutFile::Write(const void* data, std::size_t count) {
    if (!open_) return;
    const std::string_view bytes(static_cast<const char*>(data), count);
    std::string out;
    if (text_) {
        out.reserve(count + count / 16);
        for (const char c : bytes) {
            // "a\nb" becomes four bytes in text mode, and the position advances by four, not
            // three.
            if (c == '\n') out += '\r';
            out += c;
        }
    } else {
        out.assign(bytes);
    }
    // A seek may have gone past the end; the gap is filled with zero bytes.
    if (position_ > text_buffer_.size()) text_buffer_.resize(position_, '\0');
    // Overwrites what is there and appends the rest: 5 bytes at position 8 of a 10-byte text
    // replace 2 and leave 13.
    text_buffer_.replace(position_, std::min(out.size(), text_buffer_.size() - position_), out);
    position_ += out.size();
}

void CTextOutFile::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = platform::format_c_v(fmt, args);
    va_end(args);
    WriteString(text);
}

// Ends at the line feed or the end of the text, and strips one carriage return, which undoes the
// text-mode ending. Text ending in a line feed yields no extra empty line.
bool CTextOutFile::ReadLine(std::string& line) {
    if (!open_ || position_ >= text_buffer_.size()) return false;
    const std::size_t lf = text_buffer_.find('\n', position_);
    const std::size_t end = lf == std::string::npos ? text_buffer_.size() : lf;
    line.assign(text_buffer_, position_, end - position_);
    position_ = lf == std::string::npos ? end : lf + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Gives the buffered bytes as they are, carriage returns included; 0 means the end or a closed
// file.
std::size_t CTextOutFile::Read(void* buffer, std::size_t count) {
    if (!open_ || position_ >= text_buffer_.size()) return 0;
    const std::size_t n = std::min(count, text_buffer_.size() - position_);
    std::memcpy(buffer, text_buffer_.data() + position_, n);
    position_ += n;
    return n;
}

std::uint64_t CTextOutFile::Seek(std::int64_t offset, SeekOrigin origin) {
    const std::int64_t base = origin == kBegin     ? 0
                              : origin == kCurrent ? static_cast<std::int64_t>(position_)
                                                   : static_cast<std::int64_t>(text_buffer_.size());
    // Stops at the start but not at the end: -15 from the end of a 10-byte text gives 0, while +5
    // gives 15.
    position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return position_;
}

// Cuts the text or extends it with zero bytes and leaves the position alone. If that now lies past
// the end, reads return nothing.
void CTextOutFile::SetLength(std::uint64_t length) {
    text_buffer_.resize(static_cast<std::size_t>(length), '\0');
}

} // namespace zm::paramdialog
