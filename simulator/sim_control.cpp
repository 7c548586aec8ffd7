#include "simulator/sim_control.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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
    "ok commands: png ADDR FILE | key ADDR KEY | press ADDR KEY | release ADDR KEY | tick [N] | help;"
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
        for (long i = 0; i < n; ++i) simulator.tick_all();
        return "ok";
    }
    const bool png = command == "png";
    const bool key = command == "key" || command == "press" || command == "release";
    if (!png && !key) return "error: unknown command " + command + " (try help)";
    if (words.size() != 3) return png ? "error: usage: png ADDR FILE" : "error: usage: " + command + " ADDR KEY";
    long address = 0;
    if (!parse_count(words[1], 0, 255, &address)) return "error: bad device address " + words[1];
    SimDevice* device = simulator.device(static_cast<int>(address));
    if (device == nullptr) return "error: no device at address " + words[1];
    if (png) {
        std::string error;
        return device->write_display_png(words[2], &error) ? "ok " + words[2] : "error: " + error;
    }
    const int k = key_number(words[2]);
    if (k == 0) return "error: unknown key " + words[2] + " (f, down, up, enter, esc)";
    // While the devices tick on their own, a command returns once the device has seen the
    // key: the next line of a script is a new press, not part of this one.
    const std::uint64_t seen = device->ticks() + 2;
    bool done = true;
    if (command != "release") done = device->front_key(k, true);
    // A short press goes up at once: the device still sees it down for one tick.
    if (done && command != "press") done = device->front_key(k, false);
    if (!done) return "error: the device has no display";
    for (int n = 0; n < 200 && simulator.ticking() && device->ticks() < seen; ++n) {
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
    if (!runtime) return fail("no runtime folder for the control socket");
    const auto folder = *runtime / "zm84";
    if (!platform::ensure_private_folder(folder, &os_error)) return fail("cannot make " + folder.string());
    const std::string path = (folder / ("zm84sim." + std::to_string(::getpid()) + ".sock")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail("the control socket's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    ::unlink(path.c_str()); // one left by an earlier process of the same number
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        const std::string why = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    return std::unique_ptr<ControlSocket>(new ControlSocket(simulator, fd, path));
}

ControlSocket::ControlSocket(Simulator& simulator, int fd, std::string path)
    : simulator_(simulator), fd_(fd), path_(std::move(path)) {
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
    ::unlink(path_.c_str());
}

void ControlSocket::serve() {
    // Waits for the socket (or a client) to be readable; false when asked to stop.
    const auto wait = [this](int fd) {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int n = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 && (p[1].revents & POLLIN) == 0;
        }
    };
    while (wait(fd_)) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string pending;
        char buffer[512];
        while (wait(client)) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string answer = control_command(simulator_, pending.substr(0, end)) + "\n";
                pending.erase(0, end + 1);
                Simulator::write_all(client, reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
            }
        }
        ::close(client);
    }
}

void serve_standard_input(Simulator& simulator) {
    std::thread([&simulator] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.empty()) continue;
            const std::string answer = control_command(simulator, line);
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
        }
    }).detach();
}

} // namespace zm::sim
