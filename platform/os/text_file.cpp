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
    struct stat st {};
    TextFile file;
    const auto too_large = [&] { return faulty(FileFault::too_large, path.string() + " is too large"); };
    if (::fstat(fd, &st) != 0) {
        file = failed(errno, "cannot open", path);
    } else if (S_ISDIR(st.st_mode)) {
        file = faulty(FileFault::folder, path.string() + " is a folder");
    } else if (!S_ISREG(st.st_mode)) {
        file = faulty(FileFault::unreadable, path.string() + " is not a plain file");
    } else if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
        file = too_large();
    } else {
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
                file = failed(errno, "cannot read", path);
                break;
            }
            if (got == 0) {
                break;
            }
            if (static_cast<std::size_t>(got) > room) {
                file = too_large();
                break;
            }
            file.text.append(buf, static_cast<std::size_t>(got));
        }
        if (file.fault == FileFault::none && file.text.empty()) {
            file = faulty(FileFault::empty, path.string() + " is empty");
        } else if (file.fault == FileFault::none && !is_text(file.text)) {
            file.fault = FileFault::not_text;
            file.problem = path.string() + " is not a text file";
        }
    }
    ::close(fd);
    return file;
}

std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
    // The links on the way followed as a save follows them: none of another user's in a folder
    // open to all, whatever the system's own setting.
    const std::optional<SaveTarget> target = SaveTarget::open(path, nullptr, LinkRule::kFollow);
    const int fd = target ? ::openat(target->folder(), target->name().c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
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
