#include "platform/ipc/shared_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/ipc/object_places.h"
#include "platform/os/owner_lock.h"

namespace zm::platform {

struct SharedTable::Header {
    std::atomic<std::uint32_t> ready;
    std::uint32_t payload_size;
    // Where older builds kept a mutex that knew its holder by thread number alone: two
    // processes of one number in two PID namespaces took each other for the holder.
    unsigned char retired_mutex[40];
    struct Process {
        std::int32_t pid; // the owner number (0: a free place); a process number in older builds
        std::uint64_t start_time;
    } processes[max_processes];
    // Set by the last process as it removes the name; an opener that mapped the object just
    // before sees it under the lock and opens again. Last, in the padding before the payload,
    // so tables of builds without it keep their layout (and read 0 here).
    std::uint32_t removed;
    // The lock of the list and of what its users keep in the payload under it; `layout`
    // says that the table's makers take it (tables of older builds read 0 here).
    LockWord lock;
    std::uint32_t layout;
};

namespace {
constexpr std::uint32_t word_lock_layout = 0x5A4D574C; // "ZMWL"

std::atomic<void (*)(LeaveStep, const std::string&)> leave_hook{nullptr};

void step(LeaveStep at, const std::string& name) {
    if (auto hook = leave_hook.load(std::memory_order_relaxed)) hook(at, name);
}
} // namespace

void set_leave_step_hook(void (*hook)(LeaveStep, const std::string&)) { leave_hook.store(hook); }

namespace {

constexpr std::size_t payload_offset(std::size_t header_size) { return (header_size + 63) / 64 * 64; }

enum class Stat { read, missing, unknown };

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat; the name in field 2 may hold
// blanks and parentheses, so parsing starts behind its last ')'. Missing only when the
// system says there is no such process; a file that cannot be opened for another reason
// (no descriptor left, /proc mounted with hidepid) or read says nothing.
Stat read_stat(std::int32_t pid, char* state, std::uint64_t* start) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return errno == ENOENT || errno == ESRCH ? Stat::missing : Stat::unknown;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    const char* p = std::strrchr(buffer, ')');
    if (p == nullptr) return n == 0 ? Stat::missing : Stat::unknown; // empty: it ended as we read
    unsigned long long value = 0;
    char s = '?';
    // After ")": state, then fields 4..21 (18 numbers), then the start time.
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &s,
                    &value) != 2) {
        return Stat::unknown;
    }
    *state = s;
    *start = value;
    return Stat::read;
}

// Slot i of the process list is held by a lock on byte i of the table's object, taken by
// the process in the slot through its own open file: alive is what holds its lock, in any
// PID namespace; a slot whose process died is freed by the system with its descriptors.
bool slot_held(int fd, int slot, int own_slot) {
    return slot == own_slot || owner_of_byte(fd, slot) != ByteOwner::none;
}

} // namespace

std::uint64_t process_start_time(std::int32_t pid) {
    char state = 0;
    std::uint64_t start = 0;
    return read_stat(pid, &state, &start) == Stat::read ? start : 0;
}

bool process_alive(std::int32_t pid, std::uint64_t start_time) {
    if (pid <= 0) return false;
    char state = 0;
    std::uint64_t start = 0;
    switch (read_stat(pid, &state, &start)) {
    case Stat::missing: return false;
    case Stat::unknown: return true; // not known dead: kept
    case Stat::read: break;
    }
    return state != 'Z' && state != 'X' && start == start_time;
}

bool SharedTable::any_alive(Header* h, int fd, int own_slot) {
    for (int i = 0; i < max_processes; ++i) {
        if (h->processes[i].pid != 0 && slot_held(fd, i, own_slot)) return true;
    }
    return false;
}

// The payload may have another layout; the list is the same in every build. A table of an
// older build is read without its lock, which this build does not take.
bool SharedTable::in_use(Header* h, int fd) {
    if (h->layout != word_lock_layout) return any_alive(h, fd, -1);
    WordLock lock(&h->lock, fd);
    if (!lock.lock(10000).held()) return true;
    const bool alive = any_alive(h, fd, -1);
    lock.unlock();
    return alive;
}

SharedTable::SharedTable(SharedMemory memory, std::string name)
    : memory_(std::move(memory)), name_(std::move(name)),
      lock_(&static_cast<Header*>(memory_.data())->lock, memory_.fd()) {}

std::optional<SharedTable> SharedTable::map(std::string_view name, std::size_t payload_size, std::string* error) {
    const std::size_t total = payload_offset(sizeof(Header)) + payload_size;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = false;
        auto memory = SharedMemory::open(name, total, &created, error);
        if (!memory) {
            // Anything but a table of another size: as it failed (errno tells why).
            if (errno != EINVAL) return std::nullopt;
            const int code = errno;
            // A smaller table under this name, left by an older build: look at its header alone.
            bool head_created = false;
            auto head = SharedMemory::open(name, sizeof(Header), &head_created, nullptr);
            if (head && (head_created || !in_use(static_cast<Header*>(head->data()), head->fd()))) {
                head->remove_name();
                continue;
            }
            errno = code;
            return std::nullopt;
        }
        auto* h = static_cast<Header*>(memory->data());
        const Settled settled = settle_shared_object(*memory, created, [h, payload_size] {
            h->payload_size = static_cast<std::uint32_t>(payload_size);
            h->layout = word_lock_layout; // the lock itself: zero-filled, free
        });
        if (settled == Settled::maker_gone) {
            memory->remove_name();
            continue;
        }
        if (settled == Settled::maker_busy) {
            if (error != nullptr) *error = "table " + std::string(name) + " is made by a stopped process";
            errno = EBUSY;
            return std::nullopt;
        }
        if (h->payload_size != payload_size || h->layout != word_lock_layout) {
            // Left by an older build that nobody uses any more: start it anew.
            if (!in_use(h, memory->fd())) {
                memory->remove_name();
                continue;
            }
            if (error != nullptr) *error = "table " + std::string(name) + " has another layout";
            errno = EINVAL;
            return std::nullopt;
        }
        return SharedTable(std::move(*memory), std::string(name));
    }
    if (error != nullptr) *error = "table " + std::string(name) + " never became ready";
    errno = EAGAIN;
    return std::nullopt;
}

std::optional<SharedTable> SharedTable::attach(std::string_view name, std::size_t payload_size, const Reset& reset,
                                               const Dead& dead, bool* was_reset, std::string* error) {
    // A table whose last process removed it as we mapped it is left for a fresh one; that
    // happens again only while processes keep leaving as we come, so a few rounds do.
    for (int round = 0; round < 8; ++round) {
        std::optional<SharedTable> table = map(name, payload_size, error);
        if (!table) return std::nullopt;
        Header* h = table->header();
        if (!table->lock_.lock(10000).held()) {
            if (error != nullptr) *error = "table " + std::string(name) + " stays locked";
            errno = EBUSY;
            return std::nullopt;
        }
        if (h->removed != 0) {
            // Marked by a last process: one that was killed before it removed the name
            // leaves it to be removed here (only while it names this table), and the next
            // round makes the table anew.
            table->memory_.remove_name();
            table->lock_.unlock();
            continue;
        }
        const int others = table->sweep_locked(dead);
        if (was_reset != nullptr) *was_reset = (others == 0);
        if (others == 0) reset(table->payload());
        const std::int32_t self = getpid();
        for (int i = 0; i < max_processes && table->slot_ < 0; ++i) {
            auto& p = h->processes[i];
            // Held before it is filled in: whoever sees the process sees its lock.
            if (p.pid == 0 && lock_owner_byte(table->memory_.fd(), i, false)) {
                table->pid_ = self;
                p.pid = owner_token(self, i);
                p.start_time = process_start_time(self);
                table->slot_ = i;
            }
        }
        table->lock_.unlock();
        if (table->slot_ < 0) {
            if (error != nullptr) *error = "table " + std::string(name) + " has no room for another process";
            errno = EUSERS;
            return std::nullopt;
        }
        return table;
    }
    if (error != nullptr) *error = "table " + std::string(name) + " keeps being removed";
    errno = EAGAIN;
    return std::nullopt;
}

int SharedTable::sweep_locked(const Dead& dead) {
    Header* h = header();
    int alive = 0;
    for (int i = 0; i < max_processes; ++i) {
        auto& p = h->processes[i];
        if (p.pid == 0) continue;
        if (slot_held(memory_.fd(), i, slot_)) {
            ++alive;
            continue;
        }
        // The owner number holds the slot: no living process of any namespace shares it.
        const std::int32_t owner = p.pid;
        p.pid = 0;
        p.start_time = 0;
        if (dead) dead(payload(), owner);
    }
    return alive;
}

bool SharedTable::detach(const std::function<void()>& last_out) {
    Header* h = header();
    const LockOutcome outcome = lock_.lock(10000);
    if (slot_ >= 0) {
        h->processes[slot_].pid = 0;
        h->processes[slot_].start_time = 0;
        unlock_owner_byte(memory_.fd(), slot_);
        slot_ = -1;
    }
    if (!outcome.held()) return false;
    const bool alive = any_alive(h, memory_.fd(), -1);
    const bool last = !alive && h->removed == 0;
    if (last) {
        if (last_out) last_out();
        step(LeaveStep::emptied, name_);
        h->removed = 1;
        step(LeaveStep::marked, name_);
        memory_.remove_name();
        step(LeaveStep::unlinked, name_);
    }
    lock_.unlock();
    return last;
}

bool SharedTable::remove_abandoned(const std::string& object, const std::function<void()>& last_out) {
    const std::string name = "/" + object;
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    void* p = MAP_FAILED;
    std::size_t mapped = 0;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        static_cast<std::size_t>(st.st_size) >= sizeof(Header)) {
        mapped = std::min(static_cast<std::size_t>(st.st_size), place_head_size + sizeof(Header));
        p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (p == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The kept table of its name has its header behind the head; one of an older build at
    // the start. Any other (one given up, or still undecided) is never ready there.
    auto* h = static_cast<Header*>(p);
    if (mapped == place_head_size + sizeof(Header) && kept_at_place(p)) {
        h = reinterpret_cast<Header*>(static_cast<char*>(p) + place_head_size);
    }
    bool removed = false;
    const std::string path = "/dev/shm" + name;
    if (shared_object_ready(h) && h->layout == word_lock_layout) {
        WordLock lock(&h->lock, fd);
        if (lock.lock(1000).held()) {
            if (!any_alive(h, fd, -1)) {
                // Marked already: by one that was killed before it removed the name, which
                // goes here (a name that names another table since stays).
                if (h->removed == 0) {
                    if (last_out) last_out();
                    step(LeaveStep::emptied, object);
                    h->removed = 1;
                    step(LeaveStep::marked, object);
                }
                removed = still_named(fd, path.c_str()) && shm_unlink(name.c_str()) == 0;
                if (removed) step(LeaveStep::unlinked, object);
            }
            lock.unlock();
        }
    } else if (shared_object_ready(h) && !any_alive(h, fd, -1)) {
        // An older build's, which this one cannot lock: its processes are all gone.
        if (last_out) last_out();
        removed = shm_unlink(name.c_str()) == 0;
    }
    munmap(p, mapped);
    ::close(fd);
    return removed;
}

void SharedTable::sweep(const Dead& dead) {
    if (!lock_.lock(10000).held()) return;
    sweep_locked(dead);
    lock_.unlock();
}

int SharedTable::live_processes() {
    Header* h = header();
    const LockOutcome outcome = lock_.lock(10000);
    int alive = 0;
    for (int i = 0; i < max_processes; ++i) {
        if (h->processes[i].pid != 0 && slot_held(memory_.fd(), i, slot_)) ++alive;
    }
    if (outcome.held()) lock_.unlock();
    return alive;
}

void* SharedTable::payload() const {
    static_assert(payload_offset(sizeof(Header)) == payload_offset(offsetof(Header, removed)),
                  "the payload stays where builds without the removal mark put it");
    return static_cast<char*>(memory_.data()) + payload_offset(sizeof(Header));
}

// The payload starts behind the process list's bytes, so these never meet a slot's lock.
bool SharedTable::try_lock_payload_byte(std::size_t offset) {
    static_assert(payload_offset(sizeof(Header)) >= max_processes);
    return lock_owner_byte(memory_.fd(), static_cast<off_t>(payload_offset(sizeof(Header)) + offset), false);
}

void SharedTable::unlock_payload_byte(std::size_t offset) {
    unlock_owner_byte(memory_.fd(), static_cast<off_t>(payload_offset(sizeof(Header)) + offset));
}

bool SharedTable::await_left(std::int32_t owner, int timeout_ms) {
    const int slot = (owner >> 22) - 1;
    if (slot < 0 || slot >= max_processes || slot == slot_) return true;
    // Polled: the system frees a dead process's place with its files, a moment after it
    // handed on what it held elsewhere, and wakes nobody for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (__atomic_load_n(&header()->processes[slot].pid, __ATOMIC_ACQUIRE) == owner &&
           slot_held(memory_.fd(), slot, slot_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

LockOutcome SharedTable::lock(int timeout_ms) { return lock_.lock(timeout_ms); }
void SharedTable::unlock() { lock_.unlock(); }

SharedTable::Header* SharedTable::header() const { return static_cast<Header*>(memory_.data()); }

} // namespace zm::platform
