#include "devlibserver/server_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

#include "devlibserver/channel_objects.h"
#include "devlibserver/channel_sweep.h"
#include "platform/ipc/process_end.h"
#include "platform/ipc/shared_memory.h"
#include "platform/ipc/shared_table.h"

namespace zm::devlib {

std::string channel_base(std::uint32_t process_number) {
    char text[64];
    std::snprintf(text, sizeof text, DEVLIB_BASE_FORMAT, DEVLIB_SERVICE, static_cast<unsigned long>(process_number));
    return text;
}

std::string channel_base(std::uint32_t process_number, std::uint64_t start_token) {
    char text[24];
    std::snprintf(text, sizeof text, ".%016llX", static_cast<unsigned long long>(start_token));
    return channel_base(process_number) + text;
}

namespace {

// A number nobody can know before it is used, never 0.
std::uint32_t unknown_number() {
    std::uint32_t number = 0;
    while (number == 0) {
        if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
            number = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }
    return number;
}

} // namespace

std::string fresh_channel_base(std::uint32_t process_number, std::uint64_t start_token) {
    char text[16];
    std::snprintf(text, sizeof text, ".%08X", static_cast<unsigned>(unknown_number()));
    return channel_base(process_number, start_token) + text;
}

std::string aside_base(const std::string& base, std::uint32_t aside) {
    if (aside == 0) return base;
    char text[16];
    std::snprintf(text, sizeof text, "~%08X", static_cast<unsigned>(aside));
    return base + text;
}

struct ServerChannel::Objects {
    std::string base;
    std::optional<platform::SharedMemory> request;
    std::optional<platform::SharedMemory> ack;
    std::optional<platform::SharedMemory> access;
    std::optional<platform::SharedMemory> memory;
    // The names they were made under.
    std::string names[4];
    ChannelEvent* request_event = nullptr;
    ChannelEvent* ack_event = nullptr;
    ChannelAccess* access_lock = nullptr;
    ipc_request_block* block = nullptr;

    ~Objects() {
        // Only what this server made: a start that lost to another server at once must not
        // take the winner's names.
        const std::optional<platform::SharedMemory>* made[] = {&request, &ack, &access, &memory};
        for (int i = 0; i < 4; ++i) {
            if (*made[i]) (*made[i])->unlink_own(names[i]);
        }
    }
};

namespace {

// The server that made the request event of `base`, when it still runs.
std::int32_t living_server(const std::string& base) {
    // Looked at, never made: a name made here for the look and removed again could be a
    // server's starting meanwhile.
    auto found = platform::SharedMemory::open_existing(request_name(base), sizeof(ChannelEvent));
    if (!found) return 0;
    // Its lock tells, not its number: a server of another PID namespace has a number that
    // means another process here, or none.
    const auto* mark = static_cast<const ServerMark*>(found->data());
    return platform::owner_holds(found->fd()) ? std::max(mark->pid, 1) : 0;
}

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

} // namespace

// The four objects of `base`, made anew and marked as this server's. Whether a name is
// free is told by making it, never by a look before: a name another made meanwhile fails
// the make, and what stands there is left as it stands. `reclaim`: a name that a dead
// server left is removed and made again.
//
// The request event is made first, and the base is this server's once it is: `taken` says
// that its name was not free. Each of the other three is made under its own name where that
// is free, else under a name that nobody can know before it is made (`aside_base`), which the
// request event records. So another user who watches /dev/shm and takes a base's other names
// the moment its request event appears stops no start, however the start is scheduled: no
// name after the first has to be won in a race.
std::unique_ptr<ServerChannel::Objects> ServerChannel::make_objects(const std::string& base,
                                                                    std::uint64_t start_token, bool reclaim,
                                                                    std::string* error, bool* taken) {
    auto o = std::make_unique<Objects>();
    o->base = base;
    const auto make = [&](const std::string& name, std::size_t size, bool* standing) {
        return reclaim ? platform::SharedMemory::take_owned(name, size, error, standing)
                       : platform::SharedMemory::make_owned(name, size, error, standing);
    };
    o->names[0] = request_name(base);
    o->request = make(o->names[0], sizeof(ChannelEvent), taken);
    if (!o->request) return nullptr;
    *taken = false;
    o->request_event = static_cast<ChannelEvent*>(o->request->data());
    const struct {
        std::string (*name)(const std::string&);
        std::size_t size;
        std::optional<platform::SharedMemory>* object;
    } others[] = {{ack_name, sizeof(ChannelEvent), &o->ack},
                  {access_name, sizeof(ChannelAccess), &o->access},
                  {memory_name, DEVLIB_BLOCK_SIZE, &o->memory}};
    for (int i = 0; i < 3; ++i) {
        std::uint32_t aside = 0;
        bool standing = false;
        for (int round = 0; round <= kAsideTries; ++round) {
            o->names[i + 1] = others[i].name(aside_base(base, aside));
            *others[i].object = make(o->names[i + 1], others[i].size, &standing);
            if (*others[i].object || !standing) break;
            aside = unknown_number();
        }
        // What was made goes again with `o`.
        if (!*others[i].object) return nullptr;
        o->request_event->aside[i] = aside;
    }
    const std::int32_t pid = getpid();
    const std::uint64_t start_time = platform::process_start_time(pid);
    o->ack_event = static_cast<ChannelEvent*>(o->ack->data());
    o->access_lock = static_cast<ChannelAccess*>(o->access->data());
    o->block = static_cast<ipc_request_block*>(o->memory->data());
    for (ServerMark* mark : {&o->request_event->server, &o->ack_event->server, &o->access_lock->server}) {
        mark->pid = pid;
        mark->start_time = start_time;
        mark->start_token = start_token;
    }
    platform::init_robust_event(&o->request_event->event);
    platform::init_robust_event(&o->ack_event->event);
    // The access lock is free as made: zero-filled.
    // Marked ready last: a client never sees half-made objects.
    o->ack_event->server.mark.store(kReadyMark);
    o->access_lock->server.mark.store(kReadyMark);
    o->request_event->server.mark.store(kReadyMark);
    return o;
}

std::unique_ptr<ServerChannel> ServerChannel::start(std::uint32_t process_number, RequestHandler handler,
                                                    std::string* error, std::uint64_t start_token) {
    // What killed servers of this namespace left goes before a server started by hand
    // starts; a client that starts a server has swept just before.
    if (start_token == 0)
        sweep_dead_channels();
    const std::string base = channel_base(process_number);
    std::unique_ptr<Objects> o;
    if (start_token == 0) {
        // Nowhere else to go: a second server on the same base would compete for the
        // requests of the first.
        if (const std::int32_t other = living_server(base); other != 0) {
            set_error(error, base + " is served by process " + std::to_string(other));
            return nullptr;
        }
        bool taken = false;
        o = make_objects(base, 0, true, error, &taken);
    } else {
        // A client that started this server looks for it on its process number's base and
        // then beside it: a request event there that is not this server's (a server of the
        // same number in another PID namespace, another user's object, a link, a folder,
        // what a server left) sends it aside. Beside it first the base with the start's
        // number, which nobody but the client knows before it is made, then fresh bases.
        bool taken = false;
        o = make_objects(base, start_token, false, error, &taken);
        for (int round = 0; !o && taken && round < kFreshBases; ++round) {
            const std::string beside = round == 0 ? channel_base(process_number, start_token)
                                                  : fresh_channel_base(process_number, start_token);
            o = make_objects(beside, start_token, false, error, &taken);
        }
    }
    if (!o) return nullptr;

    std::unique_ptr<ServerChannel> channel(new ServerChannel(std::move(o), std::move(handler)));
    channel->worker_ = std::thread([c = channel.get()] { c->worker(); });
    return channel;
}

ServerChannel::ServerChannel(std::unique_ptr<Objects> objects, RequestHandler handler)
    : objects_(std::move(objects)), handler_(std::move(handler)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServerChannel::~ServerChannel() {
    stop();
    if (worker_.joinable())
        worker_.join();
    if (watchdog_.joinable())
        watchdog_.join();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

void ServerChannel::wake_watchdog() {
    if (wake_fd_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

const std::string& ServerChannel::base() const { return objects_->base; }

void ServerChannel::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The worker sees the flag when it wakes.
    platform::set_robust_event(&objects_->request_event->event);
    finished_cv_.notify_all();
    wake_watchdog();
}

void ServerChannel::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    finished_cv_.notify_all();
    wake_watchdog();
}

bool ServerChannel::wait_finished(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout_ms < 0) {
        finished_cv_.wait(lock, [this] { return finished_; });
        return true;
    }
    return finished_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return finished_; });
}

void ServerChannel::worker() {
    ChannelEvent* request = objects_->request_event;
    ChannelEvent* ack = objects_->ack_event;
    ipc_request_block* block = objects_->block;
    // The number of the request served last: a client that took the access from a client
    // killed in a request wakes the server once more, since it cannot tell whether the other
    // did; a request served already is not served twice.
    std::uint32_t served = 0;
    for (;;) {
        const bool taken = platform::wait_robust_event(&request->event, 1000);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
        if (!taken) continue;
        const std::uint32_t sequence = request->sequence.load(std::memory_order_acquire);
        if (sequence == served)
            continue;
        served = sequence;
        const std::int32_t code = block->code;
        const std::int32_t argument = block->argument;
        bool end = false;
        switch (code) {
        case DEVLIB_REQ_SHUTDOWN:
            // Written before the acknowledgement, so the client reads 0, never its own preset.
            block->result = 0;
            end = true;
            break;
        case DEVLIB_REQ_DATA_SIZE:
            block->result = DEVLIB_DATA_SIZE;
            break;
        case DEVLIB_REQ_WATCH_CLIENT: {
            // The client is known by its process and that process's start time, so a new
            // process that got the same number is not taken for it.
            const std::uint64_t start_time = platform::process_start_time(argument);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!watchdog_.joinable()) {
                watchdog_ = std::thread([this, argument, start_time] { watch(argument, start_time); });
            }
            block->result = 0;
            break;
        }
        default:
            if (handler_) block->result = handler_(code, argument, block->data);
            break;
        }
        ack->sequence.store(sequence, std::memory_order_release);
        platform::set_robust_event(&ack->event);
        if (end) break;
    }
    finish();
}

void ServerChannel::watch(std::int32_t pid, std::uint64_t start_time) {
    // The kernel tells of the client's end at once; a client that ends without request -1
    // (killed, or ended before it could send it) ends serving right then.
    if (const int process = platform::open_process_end(pid, start_time); process >= 0) {
        const platform::ProcessWait how =
            wake_fd_ >= 0 ? platform::wait_process_end(process, wake_fd_) : platform::ProcessWait::failed;
        ::close(process);
        if (how == platform::ProcessWait::ended)
            stop();
        if (how != platform::ProcessWait::failed)
            return;
    }
    // Without a process descriptor: a look now and then.
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (finished_cv_.wait_for(lock, std::chrono::milliseconds(kWatchPeriodMs),
                                  [this] { return finished_ || stopping_; })) {
            return;
        }
        if (start_time == 0 || !platform::process_alive(pid, start_time)) break;
    }
    lock.unlock();
    stop();
}

} // namespace zm::devlib
