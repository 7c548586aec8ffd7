#include "simulator/sim_control.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/dde/endpoint.h"
#include "platform/os/atomic_file.h"
#include "platform/os/os_error.h"
#include "platform/os/xdg.h"
#include "simulator/simulator.h"

namespace zm::sim {

namespace {

// The key's number 1..5, 0 for an unknown name.
int key_number(const std::string& name) {
    static const char* const names[] = {"f", "down", "up", "enter", "esc"};
    for (int n = 0; n < 5; ++n) {
        if (name == names[n] || name == std::to_string(n + 1)) return n + 1;
    }
    return 0;
}

bool parse_count(const std::string& text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

const char kHelp[] =
    "ok commands: png ADDR FILE | key ADDR KEY | press ADDR KEY | release ADDR KEY | tick [N] |"
    " refuse ADDR BLOCK|offline | accept ADDR BLOCK|offline | lose ADDR offline | refuse-read ADDR BLOCK |"
    " accept-read ADDR BLOCK | help;"
    " KEY: f down up enter esc";

} // namespace

std::string control_command(Simulator& simulator, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "error: empty command";
    const std::string& command = words[0];
    if (command == "help") return kHelp;
    if (command == "tick") {
        long n = 1;
        if (words.size() > 2 || (words.size() == 2 && !parse_count(words[1], 1, 100000, &n))) {
            return "error: usage: tick [N]";
        }
        for (long i = 0; i < n; ++i) {
            if (simulator.ending())
                return "error: the simulator is ending";
            simulator.tick_all();
        }
        return "ok";
    }
    const bool png = command == "png";
    const bool key = command == "key" || command == "press" || command == "release";
    const bool reads = command == "refuse-read" || command == "accept-read";
    const bool records = reads || command == "refuse" || command == "accept" || command == "lose";
    if (!png && !key && !records) return "error: unknown command " + command + " (try help)";
    if (words.size() != 3) {
        if (png) return "error: usage: png ADDR FILE";
        return "error: usage: " + command + " ADDR " +
               (reads ? "BLOCK" : command == "lose" ? "offline" : records ? "BLOCK|offline" : "KEY");
    }
    long address = 0;
    if (!parse_count(words[1], 0, 255, &address)) return "error: bad device address " + words[1];
    SimDevice* device = simulator.device(static_cast<int>(address));
    if (device == nullptr) return "error: no device at address " + words[1];
    if (records && !reads && words[2] == "offline") {
        // Accepted is answered too: neither refused nor lost.
        device->refuse_offline(command == "refuse");
        device->lose_offline_answers(command == "lose");
        return "ok";
    }
    if (command == "lose") return "error: usage: lose ADDR offline";
    if (records) {
        long block = 0;
        if (!parse_count(words[2], 1, 9999, &block)) return "error: bad block number " + words[2];
        if (reads) {
            device->refuse_record_reads(static_cast<int>(block), command == "refuse-read");
        } else {
            device->refuse_records(static_cast<int>(block), command == "refuse");
        }
        return "ok";
    }
    if (png) {
        // The folder is looked up once: what is checked is where the file is written, even
        // when a folder on the path is swapped for a link meanwhile.
        platform::OsError os_error;
        const std::optional<platform::SaveTarget> target = platform::SaveTarget::open(words[2], &os_error);
        if (!target)
            return "error: " + os_error.message;
        if (simulator.own_file(*target))
            return "error: " + words[2] + " is one of the simulator's own files";
        std::string error;
        return device->write_display_png(*target, &error) ? "ok " + words[2] : "error: " + error;
    }
    const int k = key_number(words[2]);
    if (k == 0)
        return "error: unknown key " + words[2] + " (f, down, up, enter, esc)";
    const int keys = device->front_keys();
    if (keys == 0)
        return "error: the device has no display";
    if (k > keys)
        return "error: the device has no key " + words[2] + " (its keys: f, down, up, enter)";
    // While the devices tick on their own, a command returns once the device has seen the
    // key: the next line of a script is a new press, not part of this one.
    const std::uint64_t seen = device->ticks() + 2;
    bool done = true;
    if (command != "release") done = device->front_key(k, true);
    // A short press goes up at once: the device still sees it down for one tick.
    if (done && command != "press") done = device->front_key(k, false);
    if (!done) return "error: the device has no display";
    for (int n = 0; n < 200 && simulator.ticking() && !simulator.ending() && device->ticks() < seen; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "ok";
}

std::unique_ptr<ControlSocket> ControlSocket::open(Simulator& simulator, std::string* error) {
    platform::OsError os_error;
    const auto runtime = platform::runtime_dir(&os_error);
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!runtime)
        return fail("no runtime folder for the control socket: " + os_error.message);
    const auto folder = *runtime / "zm84";
    if (!platform::ensure_private_folder(folder, &os_error))
        return fail("no folder for the control socket: " + os_error.message);
    const std::string path = (folder / ("zm84sim." + std::to_string(::getpid()) + ".sock")).string();
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return fail("the control socket's path is too long: " + path);
    // One left by an earlier process of the same number is taken over; one of a running
    // process of the same number in another namespace is not.
    auto lock = std::make_unique<platform::dde::EndpointLock>();
    const int fd = lock->bind(path, SOCK_CLOEXEC, &os_error);
    if (fd < 0)
        return fail("cannot listen on " + path + ": " + os_error.message); // names the entry in the way
    if (::listen(fd, 4) != 0) {
        const std::string why = "cannot listen on " + path + ": " + platform::error_text(errno);
        ::close(fd);
        return fail(why);
    }
    // The lock file beside it as well: written over, it would let a second simulator of the
    // same process number (another namespace) take this one's live socket.
    simulator.add_own_file(path);
    simulator.add_own_file(path + ".lock");
    return std::unique_ptr<ControlSocket>(new ControlSocket(simulator, fd, path, std::move(lock)));
}

ControlSocket::ControlSocket(Simulator& simulator, int fd, std::string path,
                             std::unique_ptr<platform::dde::EndpointLock> lock)
    : simulator_(simulator), fd_(fd), path_(std::move(path)), lock_(std::move(lock)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { serve(); });
}

ControlSocket::~ControlSocket() {
    if (wake_[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {fd_, wake_[0], wake_[1]}) {
        if (fd >= 0) ::close(fd);
    }
    lock_->release(); // the socket and its lock file
}

LineSplitter::Next LineSplitter::next(std::string* line) {
    const std::size_t end = pending_.find('\n', scanned_);
    if (end == std::string::npos) {
        scanned_ = pending_.size();
        if (pending_.size() <= kMaxControlLine)
            return Next::kNone;
        pending_.clear();
        scanned_ = 0;
        discarding_ = true; // the rest of the line, up to its newline
        return Next::kTooLong;
    }
    const bool too_long = end > kMaxControlLine;
    if (!too_long)
        line->assign(pending_, 0, end);
    pending_.erase(0, end + 1);
    scanned_ = 0;
    return too_long ? Next::kTooLong : Next::kLine;
}

void LineSplitter::add(const char* bytes, std::size_t n) {
    if (discarding_) {
        const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', n));
        if (newline == nullptr)
            return;
        discarding_ = false;
        n -= static_cast<std::size_t>(newline + 1 - bytes);
        bytes = newline + 1;
    }
    pending_.append(bytes, n);
}

namespace {

// Waits until `fd` can be read (or written); false when `wake` says stop first.
bool wait_for(int fd, short events, int wake) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(p, wake >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (p[1].revents & POLLIN) == 0;
    }
}

// Writes the whole answer; false when the client is gone or the socket is stopping. A client
// that reads nothing holds up only its own thread.
bool send_line(int fd, const std::string& text, int wake) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, wake))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads `fd` to its end while `more` says so, handing `take` each line, or null for one
// over the bound; `take` returns false to stop.
template <class More, class Take> void read_lines(int fd, More more, Take take) {
    LineSplitter lines;
    char buffer[4096];
    while (more()) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        lines.add(buffer, static_cast<std::size_t>(n));
        std::string line;
        for (LineSplitter::Next next; (next = lines.next(&line)) != LineSplitter::Next::kNone;) {
            if (!take(next == LineSplitter::Next::kLine ? &line : nullptr)) return;
        }
    }
}

} // namespace

void ControlSocket::serve() {
    struct Client {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Client> clients;
    while (wait_for(fd_, POLLIN, wake_[0])) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        for (auto it = clients.begin(); it != clients.end();) {
            if (*it->ended) {
                it->thread.join();
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        if (clients.size() >= kMaxControlClients) {
            send_line(client, "error: too many clients\n", wake_[0]);
            ::close(client);
            continue;
        }
        // Each client on a thread of its own: one that idles or reads slowly holds up no other.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        clients.push_back({std::thread([this, client, ended] {
                               serve_client(client);
                               ::close(client);
                               *ended = true;
                           }),
                           ended});
    }
    for (Client& c : clients)
        c.thread.join();
}

void ControlSocket::serve_client(int client) {
    read_lines(
        client, [&] { return wait_for(client, POLLIN, wake_[0]); },
        [&](const std::string* line) {
            if (line == nullptr) {
                send_line(client, "error: line too long\n", wake_[0]);
                return false; // what follows is no command of the client's
            }
            return send_line(client, control_command(simulator_, *line) + "\n", wake_[0]);
        });
}

namespace {

// Breaks a wait of the standard input's thread in the system: it has no other effect.
constexpr int kBreakWait = SIGURG;
void break_wait(int) {}

} // namespace

StandardInputCommands::StandardInputCommands(Simulator& simulator) : simulator_(simulator) {
    // Without SA_RESTART, so that a read or write it breaks returns.
    struct sigaction action {};
    action.sa_handler = break_wait;
    sigemptyset(&action.sa_mask);
    ::sigaction(kBreakWait, &action, nullptr);
    thread_ = std::thread([this] { serve(); });
}

StandardInputCommands::~StandardInputCommands() {
    stopping_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    // A read of a terminal or pipe, or a write to an output nobody reads, waits with no end:
    // the signal breaks it. Sent again until the thread ends, for one that came just before
    // the thread began to wait.
    while (!ended_) {
        ::pthread_kill(thread_.native_handle(), kBreakWait);
        ended_signal_.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    thread_.join();
}

void StandardInputCommands::serve() {
    read_lines(
        STDIN_FILENO, [this] { return !stopping_; },
        [this](const std::string* line) {
            if (line != nullptr && line->empty())
                return true;
            return print(line != nullptr ? control_command(simulator_, *line) : "error: line too long");
        });
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    ended_signal_.notify_all();
}

bool StandardInputCommands::print(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size() && !stopping_) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return done == text.size();
}

} // namespace zm::sim
