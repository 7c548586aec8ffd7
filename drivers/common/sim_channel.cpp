#include "drivers/common/sim_channel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/robust_event.h"
#include "platform/ipc/shared_memory.h"
#include "platform/ipc/shared_table.h"

namespace zm::sim {

namespace {

constexpr std::uint32_t ready_mark = 0x5A4D5349; // written last by the creator

struct Owner {
    std::atomic<std::uint32_t> mark;
    std::int32_t pid;
    std::uint64_t start_time;
};

struct EventBlock {
    Owner owner;
    platform::RobustEvent event;
};

// The text carries the number of the request it holds or answers: an answer that comes
// after its request was given up (a slow simulator, a retry) is not taken for the answer
// to the next one. The number is odd while the text is being written.
struct ShareBlock {
    Owner owner;
    std::atomic<std::uint32_t> sequence;
    char text[share_size];
};

std::string object_text(const char* kind, const char* direction, const std::string& channel) {
    return std::string(kind) + "::SimCom" + direction + "." + channel;
}

// Maps an object that must exist already (the client never creates objects): null when
// it is missing, another user's or open to others, or smaller than `size`. `keep_fd`
// takes the descriptor when given; it is closed otherwise.
void* map_existing(const std::string& text, std::size_t size, int* keep_fd = nullptr) {
    const std::string name = platform::ipc_object_name(text);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Another user's object, or one open to others, is never trusted.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        static_cast<std::size_t>(st.st_size) < size) {
        ::close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || keep_fd == nullptr) {
        ::close(fd);
    } else {
        *keep_fd = fd;
    }
    return p == MAP_FAILED ? nullptr : p;
}

// Ready, and its maker still holds it: the simulator's lock tells, not its process number,
// which means another process (or none) in a driver's other PID namespace.
bool served(const Owner* owner, int fd) {
    return owner->mark.load() == ready_mark && platform::owner_holds(fd);
}

// The four objects of a channel as a driver holds them. Mapping them anew for every
// exchange cost far more than the exchange itself, so they stay mapped while the line is
// open, and each exchange first checks cheaply that the simulator that made them still
// serves them: its mark is there, its name still leads to them (a simulator that ended
// or was replaced took its names along), and it still holds them.
class Mapped {
public:
    enum { request_event, request_share, response_event, response_share, count };

    static std::shared_ptr<const Mapped> open(const std::string& channel) {
        auto m = std::shared_ptr<Mapped>(new Mapped());
        for (int i = 0; i < count; ++i) {
            const bool event = i == request_event || i == response_event;
            m->size_[i] = event ? sizeof(EventBlock) : sizeof(ShareBlock);
            m->data_[i] = map_existing(object_text(event ? "Event" : "Share",
                                                   i < response_event ? "Request" : "Response", channel),
                                       m->size_[i], i == request_event ? &m->name_fd_ : nullptr);
            if (m->data_[i] == nullptr) return nullptr;
        }
        // All four of one living simulator: one that was being replaced while they were
        // opened may have left some of its own beside the new one's.
        const Owner* first = m->owner(request_event);
        for (int i = 0; i < count; ++i) {
            const Owner* o = m->owner(i);
            if (o->mark.load() != ready_mark || o->pid != first->pid || o->start_time != first->start_time) {
                return nullptr;
            }
        }
        if (!platform::owner_holds(m->name_fd_)) return nullptr;
        return m;
    }
    ~Mapped() {
        for (int i = 0; i < count; ++i) {
            if (data_[i] != nullptr) munmap(data_[i], size_[i]);
        }
        if (name_fd_ >= 0) ::close(name_fd_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    bool still_served() const {
        for (int i = 0; i < count; ++i) {
            if (owner(i)->mark.load() != ready_mark) return false;
        }
        struct stat st {};
        if (fstat(name_fd_, &st) != 0 || st.st_nlink == 0) return false;
        return platform::owner_holds(name_fd_);
    }
    EventBlock* event(int i) const { return static_cast<EventBlock*>(data_[i]); }
    ShareBlock* share(int i) const { return static_cast<ShareBlock*>(data_[i]); }

private:
    Mapped() = default;
    const Owner* owner(int i) const { return static_cast<const Owner*>(data_[i]); }
    void* data_[count] = {};
    std::size_t size_[count] = {};
    int name_fd_ = -1;
};

// The channels this process holds, by name. A forked child starts afresh: the lock may
// have been held by a thread it does not have.
struct Held {
    Held(pid_t pid, Held* parent) : pid(pid), parent(parent) {}
    const pid_t pid;
    Held* const parent; // what the parent held, left as it is: its lock may be taken
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Mapped>> channels;
};

std::atomic<Held*> held_now{nullptr};

Held& held() {
    Held* h = held_now.load();
    const pid_t self = getpid();
    if (h == nullptr || h->pid != self) {
        Held* fresh = new Held(self, h);
        if (held_now.compare_exchange_strong(h, fresh)) return *fresh;
        delete fresh;
    }
    return *h;
}

// The channel's objects while a living simulator serves them; mapped again when the
// simulator changed, none without one.
std::shared_ptr<const Mapped> channel_objects(const std::string& channel) {
    Held& h = held();
    std::shared_ptr<const Mapped> m;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        auto it = h.channels.find(channel);
        if (it != h.channels.end()) m = it->second;
    }
    if (m && m->still_served()) return m;
    m = Mapped::open(channel);
    std::lock_guard<std::mutex> lock(h.mutex);
    if (m) {
        h.channels[channel] = m;
    } else {
        h.channels.erase(channel);
    }
    return m;
}

// A mapping of an object that must exist already, for the simulator's own check.
class Existing {
public:
    static std::optional<Existing> open(const std::string& text, std::size_t size) {
        int fd = -1;
        void* p = map_existing(text, size, &fd);
        if (p == nullptr) return std::nullopt;
        const bool held = served(static_cast<const Owner*>(p), fd);
        ::close(fd);
        if (!held) {
            munmap(p, size);
            return std::nullopt;
        }
        return Existing(p, size);
    }
    Existing(Existing&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; }
    Existing& operator=(Existing&&) = delete;
    ~Existing() {
        if (data_ != nullptr) munmap(data_, size_);
    }

private:
    Existing(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

void write_text(ShareBlock* share, const std::string& text, std::uint32_t sequence) {
    share->sequence.store(sequence | 1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::size_t n = std::min(text.size(), share_size - 1);
    std::memcpy(share->text, text.data(), n);
    share->text[n] = '\0';
    std::atomic_thread_fence(std::memory_order_seq_cst);
    share->sequence.store(sequence & ~1u);
}

// A copy of the text whole, with its number; none while a writer is in the middle of it.
std::optional<std::uint32_t> read_text(const ShareBlock* share, char (&text)[share_size]) {
    const std::uint32_t before = share->sequence.load();
    if ((before & 1) != 0) return std::nullopt;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::memcpy(text, share->text, share_size);
    text[share_size - 1] = '\0';
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (share->sequence.load() != before) return std::nullopt;
    return before;
}

} // namespace

std::string encode_sim_text(const std::uint8_t* bytes, int length) {
    std::string text;
    if ((length & 0x8000) != 0) text += '#';
    length &= 0x7FFF;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>(48 + (bytes[i] >> 4));
        text += static_cast<char>(48 + (bytes[i] & 15));
    }
    return text;
}

int decode_sim_text(const char* text, std::size_t text_room, std::uint8_t* out, int room) {
    std::size_t length = strnlen(text, text_room);
    int flag = 0;
    if (length > 0 && text[0] == '#') {
        flag = 0x8000;
        ++text;
        --length;
    }
    const std::size_t count = length / 2;
    if (count > static_cast<std::size_t>(room)) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(16 * static_cast<unsigned char>(text[2 * i]) +
                                           (static_cast<unsigned char>(text[2 * i + 1]) - 48));
    }
    return static_cast<int>(count) | flag;
}

std::string channel_for_address(int address) {
    char text[16];
    std::snprintf(text, sizeof text, "Adr%02u", static_cast<unsigned>(address) % 100);
    return text;
}

std::string channel_for_slave(int slave) {
    char text[16];
    std::snprintf(text, sizeof text, "Adr%02u", static_cast<unsigned>(slave) & 0xFF);
    return text;
}

std::string channel_for_port(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "Com%02d", port % 100);
    return text;
}

int post_request(const std::string& channel, const std::uint8_t* bytes, int length, bool repeat) {
    const auto m = channel_objects(channel);
    if (!m) return -6;
    ShareBlock* share = m->share(Mapped::request_share);
    const std::uint32_t standing = share->sequence.load() & ~1u;
    // The answer of an earlier request must not be taken for this one; one to an earlier
    // try of this one may.
    if (!repeat) platform::reset_robust_event(&m->event(Mapped::response_event)->event);
    write_text(share, encode_sim_text(bytes, length & 0xFFFF), repeat ? standing : standing + 2);
    platform::set_robust_event(&m->event(Mapped::request_event)->event);
    return 0;
}

int poll_answer(const std::string& channel, std::uint8_t* answer, int room, int* length, int wait_ms) {
    *length = 0;
    const auto m = channel_objects(channel);
    if (!m) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!platform::wait_robust_event(&m->event(Mapped::response_event)->event,
                                         static_cast<int>(std::max<std::int64_t>(left, 0)))) {
            return 0;
        }
        char text[share_size];
        const auto answered = read_text(m->share(Mapped::response_share), text);
        // Only the answer to the request standing now is ours; a late one is passed over.
        if (!answered || *answered != m->share(Mapped::request_share)->sequence.load()) continue;
        const int n = decode_sim_text(text, share_size, answer, room);
        *length = n < 0 ? room + 1 : (n & 0x7FFF);
        return 1;
    }
}

void let_channels_go() {
    Held& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.channels.clear();
}

std::optional<std::uint32_t> requests_posted(const std::string& channel) {
    const auto m = channel_objects(channel);
    if (!m) return std::nullopt;
    return m->share(Mapped::request_share)->sequence.load() >> 1;
}

int sweep_dead_channels() {
    const std::string user = "zm84." + std::to_string(geteuid()) + ".";
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(user, 0) != 0) continue;
            for (const char* kind : {"Event::SimCom", "Share::SimCom"}) {
                if (name.find(kind, user.size()) != std::string::npos) found.push_back(name);
            }
        }
        closedir(dir);
    }
    int removed = 0;
    // Only what no simulator holds any more goes, whichever namespace it ran in.
    for (const std::string& name : found) removed += platform::remove_unowned(name) ? 1 : 0;
    return removed;
}

struct ChannelServer::Objects {
    std::optional<platform::SharedMemory> memory[4];
    EventBlock* request_event = nullptr;
    ShareBlock* request_share = nullptr;
    EventBlock* response_event = nullptr;
    ShareBlock* response_share = nullptr;
    std::string names[4];

    // Only the names of what this simulator made, also after a start that failed: another
    // simulator may have made the others.
    ~Objects() {
        for (int i = 0; i < 4; ++i) {
            if (memory[i]) memory[i]->unlink_own(names[i]);
        }
    }
};

ChannelServer::ChannelServer(std::string channel, std::unique_ptr<Objects> objects)
    : channel_(std::move(channel)), objects_(std::move(objects)) {}

ChannelServer::~ChannelServer() = default;

std::unique_ptr<ChannelServer> ChannelServer::create(const std::string& channel, std::string* error) {
    auto objects = std::make_unique<Objects>();
    objects->names[0] = object_text("Event", "Request", channel);
    objects->names[1] = object_text("Share", "Request", channel);
    objects->names[2] = object_text("Event", "Response", channel);
    objects->names[3] = object_text("Share", "Response", channel);
    sweep_dead_channels();
    if (Existing::open(objects->names[0], sizeof(EventBlock))) {
        if (error != nullptr) *error = "the channel " + channel + " is served by another simulator";
        return nullptr;
    }
    const std::int32_t pid = getpid();
    const std::uint64_t start = platform::process_start_time(pid);
    for (int i = 0; i < 4; ++i) {
        // What a dead simulator left is removed and made anew; held by this process while
        // it lives.
        const std::size_t size = i % 2 == 0 ? sizeof(EventBlock) : sizeof(ShareBlock);
        objects->memory[i] = platform::SharedMemory::take_owned(objects->names[i], size, error);
        if (!objects->memory[i]) {
            if (error != nullptr && error->empty()) *error = "cannot create " + objects->names[i];
            return nullptr;
        }
        auto* owner = static_cast<Owner*>(objects->memory[i]->data());
        // The process last: a sweep that sees it sees its start time too.
        owner->start_time = start;
        std::atomic_thread_fence(std::memory_order_release);
        owner->pid = pid;
        if (i % 2 == 0) {
            platform::init_robust_event(&static_cast<EventBlock*>(objects->memory[i]->data())->event);
        }
    }
    objects->request_event = static_cast<EventBlock*>(objects->memory[0]->data());
    objects->request_share = static_cast<ShareBlock*>(objects->memory[1]->data());
    objects->response_event = static_cast<EventBlock*>(objects->memory[2]->data());
    objects->response_share = static_cast<ShareBlock*>(objects->memory[3]->data());
    // Marked ready last: a driver never sees half-made objects.
    for (auto& m : objects->memory) static_cast<Owner*>(m->data())->mark.store(ready_mark);
    return std::unique_ptr<ChannelServer>(new ChannelServer(channel, std::move(objects)));
}

bool ChannelServer::wait_request(std::vector<std::uint8_t>* request, int timeout_ms, bool* binary) {
    if (!platform::wait_robust_event(&objects_->request_event->event, timeout_ms)) return false;
    char text[share_size];
    std::optional<std::uint32_t> sequence;
    // A driver in the middle of writing sets the event again when it is done.
    while (!(sequence = read_text(objects_->request_share, text))) {
        if (!platform::wait_robust_event(&objects_->request_event->event, timeout_ms)) return false;
    }
    answering_ = *sequence;
    std::uint8_t bytes[share_size / 2];
    const int n = decode_sim_text(text, share_size, bytes, sizeof bytes);
    request->assign(bytes, bytes + (n < 0 ? 0 : (n & 0x7FFF)));
    if (binary != nullptr) *binary = n >= 0 && (n & 0x8000) != 0;
    return true;
}

void ChannelServer::answer(const std::uint8_t* bytes, int length) {
    write_text(objects_->response_share, encode_sim_text(bytes, length & 0xFFFF), answering_);
    platform::set_robust_event(&objects_->response_event->event);
}

} // namespace zm::sim
