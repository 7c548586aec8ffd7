#include "devlibserver/channel_client.h"

#include <algorithm>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
        const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (error != nullptr) *error = "no " + text;
            return nullptr;
        }
        struct stat st {};
        // Another user's object, or one open to others, is never trusted.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
            static_cast<std::size_t>(st.st_size) < size) {
            ::close(fd);
            if (error != nullptr) *error = text + " is not a private object of this user";
            return nullptr;
        }
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            if (error != nullptr) *error = "cannot map " + text;
            return nullptr;
        }
        return std::unique_ptr<Mapping>(new Mapping(p, size));
    }
    ~Mapping() { munmap(data_, size_); }
    template <class T> T* as() const { return static_cast<T*>(data_); }

private:
    Mapping(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

bool ready(const ServerMark& mark) {
    return mark.mark.load() == kReadyMark && platform::process_alive(mark.pid, mark.start_time);
}

// Reaps a started server whenever it ends, so that it never stays behind as a zombie.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

struct ChannelClient::Objects {
    std::unique_ptr<Mapping> request;
    std::unique_ptr<Mapping> ack;
    std::unique_ptr<Mapping> access;
    std::unique_ptr<Mapping> memory;
    ChannelEvent* request_event() const { return request->as<ChannelEvent>(); }
    ChannelEvent* ack_event() const { return ack->as<ChannelEvent>(); }
    ipc_request_block* block() const { return memory->as<ipc_request_block>(); }
};

ChannelClient::ChannelClient(std::unique_ptr<Objects> objects) : objects_(std::move(objects)) {}

ChannelClient::~ChannelClient() = default;

std::unique_ptr<ChannelClient> ChannelClient::open(std::uint32_t process_number, std::string* error) {
    const std::string base = channel_base(process_number);
    auto o = std::make_unique<Objects>();
    o->request = Mapping::open(request_name(base), sizeof(ChannelEvent), error);
    if (!o->request) return nullptr;
    if (!ready(o->request_event()->server)) {
        if (error != nullptr) *error = base + " is not served";
        return nullptr;
    }
    o->ack = Mapping::open(ack_name(base), sizeof(ChannelEvent), error);
    o->access = o->ack ? Mapping::open(access_name(base), sizeof(ChannelSemaphore), error) : nullptr;
    o->memory = o->access ? Mapping::open(memory_name(base), DEVLIB_BLOCK_SIZE, error) : nullptr;
    if (!o->memory) return nullptr;
    if (!ready(o->ack_event()->server) || !ready(o->access->as<ChannelSemaphore>()->server)) {
        if (error != nullptr) *error = base + " is not served";
        return nullptr;
    }
    std::unique_ptr<ChannelClient> client(new ChannelClient(std::move(o)));
    client->data_size_ = client->request(DEVLIB_REQ_DATA_SIZE);
    if (client->failure_ != ClientFailure::none) {
        if (error != nullptr) *error = base + " does not answer";
        return nullptr;
    }
    return client;
}

std::unique_ptr<ChannelClient> ChannelClient::connect(const std::filesystem::path& program, int start_timeout_ms,
                                                      std::string* error) {
    // Channels of killed servers are removed before one is looked for or started.
    sweep_dead_channels();
    if (auto by_hand = open(0, nullptr)) {
        by_hand->set_ack_timeout(-1);
        return by_hand;
    }
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        if (error != nullptr) *error = "cannot start " + path;
        return nullptr;
    }
    reap_in_background(pid);
    using namespace std::chrono;
    const auto give_up = steady_clock::now() + milliseconds(start_timeout_ms);
    std::unique_ptr<ChannelClient> client;
    // The server serves within some milliseconds of its start, and the tool's start waits
    // for it: look often at first, then every 100 ms.
    for (auto pause = milliseconds(2);; pause = std::min(pause * 2, milliseconds(100))) {
        std::this_thread::sleep_for(pause);
        client = open(static_cast<std::uint32_t>(pid), error);
        if (client || steady_clock::now() >= give_up) break;
        if (kill(pid, 0) != 0) break; // ended (and reaped) without serving
    }
    if (!client) {
        if (error != nullptr && error->empty()) *error = path + " did not start serving";
        kill(pid, SIGTERM);
        return nullptr;
    }
    client->started_ = pid;
    client->request(DEVLIB_REQ_WATCH_CLIENT, static_cast<std::int32_t>(getpid()));
    return client;
}

bool ChannelClient::await_server_end(int timeout_ms) {
    if (started_ <= 0) return true;
    using namespace std::chrono;
    // The background reaper takes the ended server; until then it answers to kill(0).
    auto gone = [this](milliseconds wait) {
        const auto give_up = steady_clock::now() + wait;
        while (kill(started_, 0) == 0) {
            if (steady_clock::now() >= give_up) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    };
    const bool ended = gone(milliseconds(timeout_ms));
    if (!ended) {
        kill(started_, SIGKILL);
        gone(seconds(5));
    }
    started_ = -1;
    return ended;
}

std::uint8_t* ChannelClient::data() const { return objects_->block()->data; }

std::int32_t ChannelClient::server_pid() const { return objects_->request_event()->server.pid; }

bool ChannelClient::server_alive() const {
    const ServerMark& mark = objects_->request_event()->server;
    return platform::process_alive(mark.pid, mark.start_time);
}

bool ChannelClient::acknowledged(std::uint32_t sequence) const {
    // Requests are served in their order: a later number acknowledged means this one was.
    const std::uint32_t acked = objects_->ack_event()->sequence.load(std::memory_order_acquire);
    return static_cast<std::int32_t>(acked - sequence) >= 0;
}

ClientFailure ChannelClient::await(std::uint32_t sequence) {
    using namespace std::chrono;
    ChannelEvent* ack = objects_->ack_event();
    const auto start = steady_clock::now();
    for (;;) {
        if (acknowledged(sequence)) return ClientFailure::none;
        int slice = 100;
        if (ack_timeout_ms_ >= 0) {
            const auto left = ack_timeout_ms_ - duration_cast<milliseconds>(steady_clock::now() - start).count();
            if (left <= 0) return ClientFailure::timed_out;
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
    // Whether the server still runs is asked only while an acknowledgement is awaited:
    // a dead server fails the request within one wait slice.
    // A request that timed out may still be in the server's hands: the block is its own
    // until it acknowledges, so nothing is written before that.
    if (sent_ != 0 && !acknowledged(sent_)) {
        const ClientFailure earlier = await(sent_);
        if (earlier != ClientFailure::none) {
            failure_ = earlier == ClientFailure::timed_out ? ClientFailure::busy : earlier;
            return DEVLIB_NO_ANSWER;
        }
    }
    ipc_request_block* block = objects_->block();
    block->code = code;
    block->argument = argument;
    block->result = DEVLIB_NO_ANSWER;
    // Numbered from the channel's own count, which every client of the server shares.
    ChannelEvent* request = objects_->request_event();
    std::uint32_t sequence = request->sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (sequence == 0) sequence = request->sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
    sent_ = sequence;
    platform::set_robust_event(&request->event);
    failure_ = await(sequence);
    return failure_ == ClientFailure::none ? block->result : DEVLIB_NO_ANSWER;
}

} // namespace zm::devlib
