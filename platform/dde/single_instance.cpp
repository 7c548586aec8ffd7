#include "platform/dde/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/dde/channel.h"
#include "platform/os/xdg.h"

namespace zm::platform::dde {

namespace {

// The answer a holder gives a knock of its own user.
constexpr char kRaised = 'r';

using Clock = std::chrono::steady_clock;

// Milliseconds left until `until`, 0 once it has passed.
int left_ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// A socket connected to the holder of the path, or -1 with errno. Never blocks: a holder that
// takes no knocks fills its queue, and a blocking connect would wait as long as it does. A
// full queue (EAGAIN) is tried again until `until`, so a holder that is only busy drains it.
int knock(const std::filesystem::path& path, Clock::time_point until) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!detail::socket_address(path, address, length)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return fd;
        const int code = errno;
        ::close(fd);
        // A full queue says nothing a socket could be waited on for: looked at again shortly.
        if ((code != EAGAIN && code != EINTR) || left_ms(until) == 0) {
            errno = code;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, left_ms(until))));
    }
}

// Waits until `until` for the holder's answer on `fd`.
Knock answer(int fd, Clock::time_point until) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, left_ms(until));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Knock::silent;
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Closed without the answer: the holder ended meanwhile, or would not have us.
        return got == 1 && byte == kRaised ? Knock::raised : Knock::nobody;
    }
}

std::string instance_name(std::string_view name) {
    return std::string(name) + ".instance";
}

} // namespace

SingleInstance::~SingleInstance() {
    stop_answering();
    if (fd_ >= 0) {
        ::close(fd_);
        lock_.release();
    }
}

bool SingleInstance::claim(std::string_view name, OsError* error) {
    fault_.clear();
    if (fd_ >= 0) {
        return false;
    }
    const auto path = endpoint_path(instance_name(name), error);
    if (!path) {
        const auto runtime = runtime_dir();
        fault_ = runtime ? *runtime / kEndpointFolder : std::filesystem::path();
        return false;
    }
    // The name's lock decides, not a knock: a holder between its bind and its listen
    // refuses a knock as a socket left by a process that ended does. Two starts at once:
    // the one that took the lock first holds the name.
    const int fd = lock_.bind(*path, SOCK_NONBLOCK | SOCK_CLOEXEC, error);
    if (fd < 0) {
        fault_ = lock_.fault();
        return false;
    }
    if (::listen(fd, 4) != 0) {
        fault_ = *path;
        report(error, make_os_error(errno, "cannot hold", *path));
        ::close(fd);
        lock_.release();
        return false;
    }
    fd_ = fd;
    return true;
}

bool SingleInstance::answer_aside() {
    if (fd_ < 0 || answering_.joinable())
        return false;
    if (::pipe2(requests_, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        stop_answering();
        return false;
    }
    // The process's signals stay with the threads that handle them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        answering_ = std::thread([this] {
            for (;;) {
                pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (::poll(p, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (p[1].revents != 0)
                    return;
                answer_knocks(requests_[1]);
            }
        });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!answering_.joinable()) {
        stop_answering();
        return false;
    }
    return true;
}

void SingleInstance::stop_answering() {
    if (stop_[1] >= 0)
        ::close(stop_[1]);
    stop_[1] = -1;
    if (answering_.joinable())
        answering_.join();
    for (int* fd : {&stop_[0], &stop_[1], &requests_[0], &requests_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool SingleInstance::take_raise_requests() {
    if (!answering_.joinable())
        return answer_knocks(-1);
    bool asked = false;
    char bytes[64];
    for (;;) {
        const ssize_t got = ::read(requests_[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return asked;
        asked = true;
    }
}

bool SingleInstance::answer_knocks(int pass_to) {
    bool asked = false;
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return asked;
        }
        const auto uid = detail::peer_uid(fd);
        const bool ours = uid && peer_check_(*uid);
        // Passed on before the answer, so that the loop has it once the one who knocked hears
        // it (one byte stands for any number: a full pipe is readable all the same); answered
        // at once, since the one who knocked waits for it. A fresh socket takes a byte.
        if (ours && pass_to >= 0)
            (void)!::write(pass_to, &kRaised, 1);
        if (ours)
            (void)!::send(fd, &kRaised, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        asked = asked || ours;
        ::close(fd);
    }
}

Knock raise_running_instance(std::string_view name, int answer_ms, const std::function<void()>& knocked) {
    const auto path = endpoint_path(instance_name(name));
    if (!path) {
        return Knock::nobody;
    }
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(answer_ms, 0));
    const int fd = knock(*path, until);
    if (fd < 0) {
        // A queue still full: the holder has not taken the knocks before ours.
        return errno == EAGAIN ? Knock::silent : Knock::nobody;
    }
    if (knocked)
        knocked();
    const auto uid = detail::peer_uid(fd);
    const Knock found = uid && same_user(*uid) ? answer(fd, until) : Knock::nobody;
    ::close(fd);
    return found;
}

} // namespace zm::platform::dde
