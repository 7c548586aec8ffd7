#include "devlibserver/channel_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_objects.h"
#include "devlibserver/channel_sweep.h"
#include "platform/ipc/shared_memory.h"
#include "platform/ipc/shared_table.h"

extern char** environ;

namespace zm::devlib {

namespace {

// A mapping of an object the server made; the client never makes one.
class Mapping {
public:
    static std::unique_ptr<Mapping> open(const std::string& text, std::size_t size, std::string* error) {
        const std::string name = platform::ipc_object_name(text);
        // Another user's object, a link or a folder under the name is not even opened.
        const int fd = platform::open_own_object(name, O_RDWR);
        if (fd < 0) {
            if (error != nullptr) *error = errno == ENOENT ? "no " + text : text + " is not a private object of this user";
            return nullptr;
        }
        struct stat st {};
        // One open to others is never trusted.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
            static_cast<std::size_t>(st.st_size) < size) {
            ::close(fd);
            if (error != nullptr) *error = text + " is not a private object of this user";
            return nullptr;
        }
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            if (error != nullptr) *error = "cannot map " + text;
            return nullptr;
        }
        return std::unique_ptr<Mapping>(new Mapping(p, size, fd));
    }
    ~Mapping() {
        munmap(data_, size_);
        ::close(fd_);
    }
    template <class T> T* as() const { return static_cast<T*>(data_); }
    int fd() const { return fd_; }
    // Whether the server that made the object still holds it, in whatever PID namespace.
    bool held() const { return platform::owner_holds(fd_); }

private:
    Mapping(void* data, std::size_t size, int fd) : data_(data), size_(size), fd_(fd) {}
    void* data_;
    std::size_t size_;
    int fd_;
};

// Made by the server of that start, and serving.
bool ready(const ServerMark& mark, std::uint64_t start_token, const Mapping& object) {
    return mark.mark.load() == kReadyMark && mark.start_token == start_token && object.held();
}

// A number for one start alone, never 0.
std::uint64_t new_start_token() {
    std::uint64_t token = 0;
    while (token == 0) {
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token)) {
            token = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(getpid()) << 40);
        }
    }
    return token;
}

// Starts the server with its own standard files: the tool's output is the tool's, and a
// reader of it (a pipe) sees its end when the tool ends, whatever the server still does.
// Nothing else of the tool's open files goes with it either, but for the read end of a
// pipe whose write end this process alone keeps (`client_end`, close-on-exec): the server
// ends once it reads the pipe's end, so a client killed at any point of the server's start
// takes the server along. -1 when it did not start.
pid_t spawn_server(const std::string& path, std::uint64_t start_token, int* client_end) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    // Above the descriptors the file actions set, so no action overwrites it before it is
    // handed on.
    const int read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, kClientEndDescriptor + 1);
    ::close(ends[0]);
    if (read_end < 0) {
        ::close(ends[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        ::close(read_end);
        ::close(ends[1]);
        return -1;
    }
    bool ok = true;
    for (const int fd : {0, 1, 2}) {
        ok = ok && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                                    0) == 0;
    }
    ok = ok && posix_spawn_file_actions_adddup2(&actions, read_end, kClientEndDescriptor) == 0;
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, kClientEndDescriptor + 1) == 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // The environment with the start's number and the pipe's descriptor in place of any
    // it had.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(start_token));
    const std::string token_prefix = std::string(kStartTokenVariable) + "=";
    const std::string end_prefix = std::string(kClientEndVariable) + "=";
    const std::string given_token = token_prefix + hex;
    const std::string given_end = end_prefix + std::to_string(kClientEndDescriptor);
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, token_prefix.c_str(), token_prefix.size()) != 0 &&
            std::strncmp(*e, end_prefix.c_str(), end_prefix.size()) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back(const_cast<char*>(given_token.c_str()));
    env.push_back(const_cast<char*>(given_end.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (!ok || posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(read_end);
    if (pid <= 0) {
        ::close(ends[1]);
        return -1;
    }
    *client_end = ends[1];
    return pid;
}

} // namespace

void ConnectAbort::abort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
    }
    cv_.notify_all();
}

void ConnectAbort::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = false;
}

bool ConnectAbort::aborted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborted_;
}

bool ConnectAbort::wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return aborted_; });
}

// The started server, reaped by a thread of its own whenever it ends, so that it never
// stays behind as a zombie; the client waits on its end through this.
struct ChannelClient::Started {
    Started(pid_t p, int end) : pid(p), client_end(end) {}
    // The pipe's end goes once the server is reaped (or with this process).
    ~Started() {
        if (client_end >= 0) ::close(client_end);
    }
    const pid_t pid;
    const int client_end;
    std::mutex mutex;
    std::condition_variable cv;
    bool reaped = false;

    static std::shared_ptr<Started> reap_in_background(pid_t pid, int client_end) {
        auto started = std::make_shared<Started>(pid, client_end);
        std::thread([started] {
            // Waited for first and reaped under the lock, so that a signal sent under the
            // lock never reaches another process that got the number meanwhile.
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(started->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            {
                std::lock_guard<std::mutex> lock(started->mutex);
                while (waitpid(started->pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                started->reaped = true;
            }
            started->cv.notify_all();
        }).detach();
        return started;
    }
    bool await(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [this] { return reaped; });
    }
    void signal(int number) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reaped) kill(pid, number);
    }
    // Sends `number` and waits for the end, killing it after `grace`.
    void end(int number, std::chrono::milliseconds grace) {
        signal(number);
        if (number != SIGKILL && !await(grace))
            signal(SIGKILL);
        await(std::chrono::seconds(5));
    }
};

struct ChannelClient::Objects {
    std::unique_ptr<Mapping> request;
    std::unique_ptr<Mapping> ack;
    std::unique_ptr<Mapping> access;
    std::unique_ptr<Mapping> memory;
    // This client's hand on the access lock, through its own open file of the object.
    std::optional<platform::WordLock> turn;
    // The data area as this client's caller writes and reads it: it goes into the block
    // with the request and comes back with the answer, while the client has its turn.
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(DEVLIB_DATA_SIZE);
    ChannelEvent* request_event() const { return request->as<ChannelEvent>(); }
    ChannelEvent* ack_event() const { return ack->as<ChannelEvent>(); }
    ipc_request_block* block() const { return memory->as<ipc_request_block>(); }
};

ChannelClient::ChannelClient(std::unique_ptr<Objects> objects) : objects_(std::move(objects)) {}

ChannelClient::~ChannelClient() = default;

std::unique_ptr<ChannelClient> ChannelClient::open(std::uint32_t process_number, std::string* error,
                                                   std::uint64_t start_token) {
    auto client = open_base(channel_base(process_number), start_token, error);
    if (client || start_token == 0)
        return client;
    // Beside it: the base with the start's number, which nobody else knows.
    const std::string beside = channel_base(process_number, start_token);
    std::string why;
    client = open_base(beside, start_token, &why);
    // A fresh base after that only where something stands there: a look through all of
    // /dev/shm, which another user may fill with names, is not made at every look.
    struct stat st {};
    if (client || ::lstat(("/dev/shm" + platform::ipc_object_name(request_name(beside))).c_str(), &st) != 0) {
        if (!client && error != nullptr)
            *error = why;
        return client;
    }
    for (const std::string& base : channel_bases_beginning(beside)) {
        if (base != beside && (client = open_base(base, start_token, &why)))
            return client;
    }
    if (error != nullptr)
        *error = why;
    return nullptr;
}

std::unique_ptr<ChannelClient> ChannelClient::open_base(const std::string& base, std::uint64_t start_token,
                                                        std::string* error) {
    auto o = std::make_unique<Objects>();
    o->request = Mapping::open(request_name(base), sizeof(ChannelEvent), error);
    if (!o->request) return nullptr;
    if (!ready(o->request_event()->server, start_token, *o->request)) {
        if (error != nullptr) *error = base + " is not served";
        return nullptr;
    }
    // Where the server made the other three, as its request event says.
    const std::uint32_t* aside = o->request_event()->aside;
    o->ack = Mapping::open(ack_name(aside_base(base, aside[0])), sizeof(ChannelEvent), error);
    o->access = o->ack ? Mapping::open(access_name(aside_base(base, aside[1])), sizeof(ChannelAccess), error)
                       : nullptr;
    o->memory = o->access ? Mapping::open(memory_name(aside_base(base, aside[2])), DEVLIB_BLOCK_SIZE, error) : nullptr;
    if (!o->memory) return nullptr;
    if (!ready(o->ack_event()->server, start_token, *o->ack) ||
        !ready(o->access->as<ChannelAccess>()->server, start_token, *o->access)) {
        if (error != nullptr)
            *error = base + " is not served";
        return nullptr;
    }
    o->turn.emplace(&o->access->as<ChannelAccess>()->lock, o->access->fd());
    std::unique_ptr<ChannelClient> client(new ChannelClient(std::move(o)));
    client->data_size_ = client->request(DEVLIB_REQ_DATA_SIZE);
    if (client->failure_ != ClientFailure::none) {
        if (error != nullptr) *error = base + " does not answer";
        return nullptr;
    }
    return client;
}

std::unique_ptr<ChannelClient> ChannelClient::connect(const std::filesystem::path& program, int start_timeout_ms,
                                                      std::string* error, ConnectAbort* abort) {
    using namespace std::chrono;
    const auto begun = steady_clock::now();
    const auto give_up = begun + milliseconds(start_timeout_ms);
    // Channels that killed servers of this namespace left go before one is looked for or
    // started, in a quarter of the start's time at most: /dev/shm may hold many names of
    // other users, and what is left goes at a next start.
    sweep_dead_channels_until(begun + milliseconds(start_timeout_ms / 4));
    if (auto by_hand = open(0, nullptr)) {
        by_hand->set_ack_timeout(-1);
        return by_hand;
    }
    const std::string path = program.string();
    if (abort != nullptr && abort->aborted()) {
        if (error != nullptr) *error = path + " was not started: the start was ended";
        return nullptr;
    }
    const std::uint64_t start_token = new_start_token();
    int client_end = -1;
    const pid_t pid = spawn_server(path, start_token, &client_end);
    if (pid <= 0) {
        if (error != nullptr)
            *error = "cannot start " + path;
        return nullptr;
    }
    auto started = Started::reap_in_background(pid, client_end);
    std::unique_ptr<ChannelClient> client;
    enum class Outcome { serving, aborted, timed_out, ended } outcome = Outcome::timed_out;
    std::string why;
    // The server serves within some milliseconds of its start, and the tool's start waits
    // for it: look often at first, then every 100 ms.
    for (auto pause = milliseconds(2);; pause = std::min(pause * 2, milliseconds(100))) {
        const auto left = duration_cast<milliseconds>(give_up - steady_clock::now());
        const auto wait = std::clamp(left, milliseconds(0), pause);
        if (abort != nullptr ? abort->wait(wait) : (std::this_thread::sleep_for(wait), false)) {
            outcome = Outcome::aborted;
            break;
        }
        if ((client = open(static_cast<std::uint32_t>(pid), &why, start_token))) {
            outcome = Outcome::serving;
            break;
        }
        if (started->await(milliseconds(0))) {
            outcome = Outcome::ended;
            break;
        }
        if (steady_clock::now() >= give_up)
            break;
    }
    if (!client) {
        // What the last look found tells only why a server that ended did not serve; at the
        // time-out it is no reason, and may name what another user put there.
        if (error != nullptr) {
            switch (outcome) {
            case Outcome::aborted:
                *error = path + " was ended before it served";
                break;
            case Outcome::ended:
                *error = path + " ended without serving (" + why + ")";
                break;
            default:
                *error = path + " did not start serving within " + std::to_string(start_timeout_ms) +
                         " ms: the start timed out";
                break;
            }
        }
        // Its signal ends it through its channel, which removes the channel's names.
        started->end(SIGTERM, seconds(2));
        return nullptr;
    }
    client->started_ = std::move(started);
    client->request(DEVLIB_REQ_WATCH_CLIENT, static_cast<std::int32_t>(getpid()));
    return client;
}

pid_t ChannelClient::started_server() const {
    return started_ ? started_->pid : -1;
}

bool ChannelClient::await_server_end(int timeout_ms) {
    if (!started_)
        return true;
    const bool ended = started_->await(std::chrono::milliseconds(timeout_ms));
    if (!ended)
        started_->end(SIGKILL, {});
    started_.reset();
    return ended;
}

std::uint8_t* ChannelClient::data() const {
    return objects_->data.data();
}

std::int32_t ChannelClient::server_pid() const { return objects_->request_event()->server.pid; }

bool ChannelClient::server_alive() const { return objects_->request->held(); }

bool ChannelClient::acknowledged(std::uint32_t sequence) const {
    // Requests are served in their order: a later number acknowledged means this one was.
    const std::uint32_t acked = objects_->ack_event()->sequence.load(std::memory_order_acquire);
    return static_cast<std::int32_t>(acked - sequence) >= 0;
}

ClientFailure ChannelClient::await(std::uint32_t sequence, const Deadline& until) {
    using namespace std::chrono;
    ChannelEvent* ack = objects_->ack_event();
    for (;;) {
        if (acknowledged(sequence)) return ClientFailure::none;
        int slice = 100;
        if (until) {
            const auto left = duration_cast<milliseconds>(*until - steady_clock::now()).count();
            if (left <= 0)
                return ClientFailure::timed_out;
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        // A signal for an earlier request only wakes us; the number decides.
        if (platform::wait_robust_event(&ack->event, slice)) continue;
        if (acknowledged(sequence)) return ClientFailure::none;
        if (!server_alive()) return ClientFailure::server_gone;
    }
}

std::int32_t ChannelClient::request(std::int32_t code, std::int32_t argument) {
    if (!objects_) {
        failure_ = ClientFailure::not_connected;
        return DEVLIB_NO_ANSWER;
    }
    // One time-out for the whole request: the turn, an earlier request still in the
    // server's hands, and this one's acknowledgement.
    Deadline until;
    if (ack_timeout_ms_ >= 0)
        until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ack_timeout_ms_);
    const platform::LockOutcome turn = objects_->turn->lock(ack_timeout_ms_);
    if (!turn.held()) {
        // Another client's request keeps the server (or its turn) longer than this one waits.
        failure_ = ClientFailure::busy;
        return DEVLIB_NO_ANSWER;
    }
    failure_ = exchange(code, argument, turn.result == platform::LockResult::owner_died, until);
    const std::int32_t result =
        failure_ == ClientFailure::none ? objects_->block()->result : DEVLIB_NO_ANSWER;
    objects_->turn->unlock();
    return result;
}

// Under the turn.
ClientFailure ChannelClient::exchange(std::int32_t code, std::int32_t argument, bool holder_died,
                                      const Deadline& until) {
    ChannelEvent* request = objects_->request_event();
    ipc_request_block* block = objects_->block();
    // Whether the server still runs is asked only while an acknowledgement is awaited: a dead
    // server fails the request within one wait slice.
    // A request that timed out (this client's or another's) may still be in the server's
    // hands: the block is its own until it acknowledges, so nothing is written before that.
    const std::uint32_t last = request->sequence.load(std::memory_order_acquire);
    if (!acknowledged(last)) {
        // A client killed in its turn may have numbered its request and not woken the
        // server: woken once more, it serves that request, or ignores the wake-up when it
        // served it already.
        if (holder_died)
            platform::set_robust_event(&request->event);
        const ClientFailure earlier = await(last, until);
        if (earlier != ClientFailure::none)
            return earlier == ClientFailure::timed_out ? ClientFailure::busy : earlier;
    }
    std::memcpy(block->data, objects_->data.data(), DEVLIB_DATA_SIZE);
    block->code = code;
    block->argument = argument;
    block->result = DEVLIB_NO_ANSWER;
    // Numbered from the channel's own count, which every client of the server shares; after
    // the block is written, so a server that sees the number sees the whole request.
    std::uint32_t sequence = request->sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (sequence == 0)
        sequence = request->sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
    platform::set_robust_event(&request->event);
    const ClientFailure failure = await(sequence, until);
    if (failure == ClientFailure::none)
        std::memcpy(objects_->data.data(), block->data, DEVLIB_DATA_SIZE);
    return failure;
}

} // namespace zm::devlib
