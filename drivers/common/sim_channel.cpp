#include "drivers/common/sim_channel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// A mapping of an object that must exist already: the client never creates objects.
class Existing {
public:
    static std::optional<Existing> open(const std::string& text, std::size_t size) {
        const std::string name = platform::ipc_object_name(text);
        const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        // Another user's object, or one open to others, is never trusted.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
            static_cast<std::size_t>(st.st_size) < size) {
            ::close(fd);
            return std::nullopt;
        }
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return std::nullopt;
        auto* owner = static_cast<Owner*>(p);
        if (owner->mark.load() != ready_mark || !platform::process_alive(owner->pid, owner->start_time)) {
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
    template <class T> T* as() const { return static_cast<T*>(data_); }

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
    auto request_event = Existing::open(object_text("Event", "Request", channel), sizeof(EventBlock));
    auto request_share = Existing::open(object_text("Share", "Request", channel), sizeof(ShareBlock));
    auto response_event = Existing::open(object_text("Event", "Response", channel), sizeof(EventBlock));
    if (!request_event || !request_share || !response_event) return -6;
    ShareBlock* share = request_share->as<ShareBlock>();
    const std::uint32_t standing = share->sequence.load() & ~1u;
    // The answer of an earlier request must not be taken for this one; one to an earlier
    // try of this one may.
    if (!repeat) platform::reset_robust_event(&response_event->as<EventBlock>()->event);
    write_text(share, encode_sim_text(bytes, length & 0xFFFF), repeat ? standing : standing + 2);
    platform::set_robust_event(&request_event->as<EventBlock>()->event);
    return 0;
}

int poll_answer(const std::string& channel, std::uint8_t* answer, int room, int* length, int wait_ms) {
    *length = 0;
    auto event = Existing::open(object_text("Event", "Response", channel), sizeof(EventBlock));
    auto share = Existing::open(object_text("Share", "Response", channel), sizeof(ShareBlock));
    auto request = Existing::open(object_text("Share", "Request", channel), sizeof(ShareBlock));
    if (!event || !share || !request) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!platform::wait_robust_event(&event->as<EventBlock>()->event, static_cast<int>(std::max<std::int64_t>(left, 0)))) {
            return 0;
        }
        char text[share_size];
        const auto answered = read_text(share->as<ShareBlock>(), text);
        // Only the answer to the request standing now is ours; a late one is passed over.
        if (!answered || *answered != request->as<ShareBlock>()->sequence.load()) continue;
        const int n = decode_sim_text(text, share_size, answer, room);
        *length = n < 0 ? room + 1 : (n & 0x7FFF);
        return 1;
    }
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
    for (const std::string& name : found) {
        const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat st {};
        bool dead = false;
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && static_cast<std::size_t>(st.st_size) >= sizeof(Owner)) {
            void* p = mmap(nullptr, sizeof(Owner), PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                // The maker writes its process before it marks the objects ready, so one
                // killed in between is known as well.
                const auto* owner = static_cast<const Owner*>(p);
                const std::int32_t pid = owner->pid;
                std::atomic_thread_fence(std::memory_order_acquire);
                dead = pid > 0 && !platform::process_alive(pid, owner->start_time);
                munmap(p, sizeof(Owner));
            }
        }
        ::close(fd);
        if (dead && shm_unlink(("/" + name).c_str()) == 0) ++removed;
    }
    return removed;
}

struct ChannelServer::Objects {
    std::optional<platform::SharedMemory> memory[4];
    EventBlock* request_event = nullptr;
    ShareBlock* request_share = nullptr;
    EventBlock* response_event = nullptr;
    ShareBlock* response_share = nullptr;
    std::string names[4];
};

ChannelServer::ChannelServer(std::string channel, std::unique_ptr<Objects> objects)
    : channel_(std::move(channel)), objects_(std::move(objects)) {}

ChannelServer::~ChannelServer() {
    for (auto& name : objects_->names) platform::SharedMemory::unlink(name);
}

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
        // What a dead simulator left is removed and made anew.
        platform::SharedMemory::unlink(objects->names[i]);
        const std::size_t size = i % 2 == 0 ? sizeof(EventBlock) : sizeof(ShareBlock);
        bool created = false;
        objects->memory[i] = platform::SharedMemory::open(objects->names[i], size, &created, error);
        if (!objects->memory[i] || !created) {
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
