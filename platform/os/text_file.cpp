#include "platform/os/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"
#include "platform/os/os_error.h"

namespace zm::platform {
namespace {

// Text may carry tabs, line and page ends and an old end-of-file mark; other control
// bytes only turn up in binary files.
bool is_text(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != 0x1a;
    });
}

TextFile faulty(FileFault fault, std::string problem) {
    TextFile file;
    file.fault = fault;
    file.problem = std::move(problem);
    return file;
}

// Unreadable for the system's reason `code`.
TextFile failed(int code, std::string_view what, const std::filesystem::path& path) {
    TextFile file = faulty(FileFault::unreadable, make_os_error(code, what, path).message);
    file.error = code;
    return file;
}

// Reads the file open at `fd`, judged by what was opened: only a plain file is read, and
// never past `max_bytes`.
TextFile read_opened(int fd, const std::filesystem::path& path, std::size_t max_bytes) {
    struct stat st {};
    TextFile file;
    const auto too_large = [&] { return faulty(FileFault::too_large, path.string() + " is too large"); };
    if (::fstat(fd, &st) != 0) {
        return failed(errno, "cannot open", path);
    }
    if (S_ISDIR(st.st_mode)) {
        return faulty(FileFault::folder, path.string() + " is a folder");
    }
    if (!S_ISREG(st.st_mode)) {
        return faulty(FileFault::unreadable, path.string() + " is not a plain file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
        return too_large();
    }
    // The size said is only a hint (a file that grows, one of the system's that says 0):
    // reading stops one byte past the limit whatever it said.
    char buf[65536];
    for (;;) {
        const std::size_t room = max_bytes - file.text.size();
        const ssize_t got = ::read(fd, buf, room < sizeof buf ? room + 1 : sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failed(errno, "cannot read", path);
        }
        if (got == 0) {
            return file;
        }
        if (static_cast<std::size_t>(got) > room) {
            return too_large();
        }
        file.text.append(buf, static_cast<std::size_t>(got));
    }
}

// The name opened for reading as a save reaches it (see read_saved_file), without waiting:
// the descriptor, or -1 and why.
int open_as_saved(const std::filesystem::path& path, OsError* error) {
    const std::optional<SaveTarget> target = SaveTarget::open(path, error, LinkRule::kFollow);
    if (!target) {
        return -1;
    }
    const int fd = ::openat(target->folder(), target->name().c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report(error, make_os_error(errno, "cannot open", path));
    }
    return fd;
}

} // namespace

TextFile read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Not blocking: a pipe under the name must not hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return faulty(FileFault::missing, {});
        }
        return failed(errno, "cannot open", path);
    }
    TextFile file = read_opened(fd, path, max_bytes);
    ::close(fd);
    if (file.fault == FileFault::none && file.text.empty()) {
        file = faulty(FileFault::empty, path.string() + " is empty");
    } else if (file.fault == FileFault::none && !is_text(file.text)) {
        file.fault = FileFault::not_text;
        file.problem = path.string() + " is not a text file";
    }
    return file;
}

TextFile read_saved_file(const std::filesystem::path& path, std::size_t max_bytes) {
    OsError error;
    const int fd = open_as_saved(path, &error);
    if (fd < 0) {
        if (error.code == ENOENT) {
            return faulty(FileFault::missing, {});
        }
        TextFile file =
            faulty(error.code == EISDIR ? FileFault::folder : FileFault::unreadable, error.message);
        file.error = error.code;
        return file;
    }
    TextFile file = read_opened(fd, path, max_bytes);
    ::close(fd);
    return file;
}

std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
    // The links on the way followed as a save follows them: none of another user's in a folder
    // open to all, whatever the system's own setting.
    const int fd = open_as_saved(path, nullptr);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.emplace(limit, '\0');
        std::size_t got = 0;
        while (head && got < limit) {
            const ssize_t n = ::read(fd, head->data() + got, limit - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                head.reset();
            } else if (n == 0) {
                break;
            } else {
                got += static_cast<std::size_t>(n);
            }
        }
        if (head) {
            head->resize(got);
        }
    }
    ::close(fd);
    return head;
}

} // namespace zm::platform
