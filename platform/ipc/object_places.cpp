#include "platform/ipc/object_places.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#include "platform/ipc/shared_memory.h"
#include "platform/os/os_error.h"
#include "platform/os/owner_lock.h"

namespace zm::platform {

namespace {

// Far more than any squatter makes, and few enough that a maker looks at every one of them
// at once, and that a name whose places are all taken is told at once.
constexpr unsigned kPlaces = 64;

std::string path_of(const std::string& name) { return "/dev/shm" + name; }

// The place `entry` stands at for `stem`, or -1.
long place_of(const std::string& entry, const std::string& stem) {
    if (entry == stem) return 0;
    if (entry.size() <= stem.size() + 1 || entry.compare(0, stem.size(), stem) != 0 || entry[stem.size()] != '~')
        return -1;
    const std::string digits = entry.substr(stem.size() + 1);
    if (digits.size() > 3 || digits[0] == '0') return -1;
    long place = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        place = place * 10 + (c - '0');
    }
    return place;
}

bool ours(Standing s) { return s == Standing::own || s == Standing::open_to_others; }

void set_error(std::string* error, std::string_view what, const std::string& name, int code) {
    if (error != nullptr) *error = std::string(what) + " " + name + ": " + error_text(code);
    errno = code; // what the caller tells its own callers
}

// The head of an object at a place; zero-filled as made: undecided.
struct Head {
    std::atomic<std::uint32_t> decision;
};
static_assert(sizeof(Head) <= place_head_size && std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");
constexpr std::uint32_t kept = 0x5A4D4B50;     // "ZMKP"
constexpr std::uint32_t given_up = 0x5A4D4755; // "ZMGU"

// Held by the maker from before it sizes its object until it has decided, so an undecided
// object whose byte is free has lost its maker. Far behind the data and behind the bytes
// that the object's users lock.
constexpr off_t deciding_byte = off_t{1} << 39;

// A maker decides within one look at every place: only one that is stopped keeps another
// waiting this long.
constexpr auto decision_wait = std::chrono::seconds(10);
// A maker that is killed wakes nobody: a waiter looks at least this often.
constexpr int dead_maker_look_ms = 10;

std::atomic<void (*)(PlaceStep)> step_hook{nullptr};

void step(PlaceStep at) {
    if (auto hook = step_hook.load(std::memory_order_relaxed)) hook(at);
}

// Not private: the word lies in memory that other processes map.
void sleep_while(std::atomic<std::uint32_t>* word, std::uint32_t seen, int timeout_ms) {
    const timespec slice{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

void wake_all(std::atomic<std::uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// One of this user's objects at a place: open, and mapped from its head on once it is sized.
class Object {
public:
    Object() = default;
    Object(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    Object(Object&& other) noexcept { *this = std::move(other); }
    Object& operator=(Object&& other) noexcept {
        if (this != &other) {
            close_all();
            fd_ = std::exchange(other.fd_, -1);
            map_ = std::exchange(other.map_, nullptr);
            mapped_ = std::exchange(other.mapped_, 0);
            name_ = std::move(other.name_);
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { close_all(); }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    bool mapped() const { return map_ != nullptr; }
    // Maps its first `length` bytes; false when it is shorter (errno EINVAL) or they cannot be mapped.
    bool map(std::size_t length) {
        if (mapped_ >= length) return true;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return false;
        if (static_cast<std::size_t>(st.st_size) < length) {
            errno = EINVAL;
            return false;
        }
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) return false;
        if (map_ != nullptr) munmap(map_, mapped_);
        map_ = p;
        mapped_ = length;
        return true;
    }
    std::atomic<std::uint32_t>* decision() const { return &static_cast<Head*>(map_)->decision; }
    bool still_named() const { return zm::platform::still_named(fd_, path_of(name_).c_str()); }
    PlacedObject hand_over(bool made) {
        PlacedObject placed{fd_, map_, mapped_, std::move(name_), made};
        fd_ = -1;
        map_ = nullptr;
        mapped_ = 0;
        return placed;
    }

private:
    void close_all() {
        if (map_ != nullptr) munmap(map_, mapped_);
        if (fd_ >= 0) ::close(fd_);
        map_ = nullptr;
        mapped_ = 0;
        fd_ = -1;
    }
    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
    std::string name_;
};

enum class Seen {
    none,           // free
    not_ours,       // what this user cannot use: the object goes past it
    open_to_others, // this user's, refused
    undecided,      // its maker is deciding (or has not sized it yet)
    kept,
    given_up,
    other_layout, // this user's, but not made here: gone past as well
};

struct Look {
    Seen seen = Seen::none;
    Object object; // open for the three of this user's own made here
    struct stat st {};
};

// What stands at `name`, through `dir` (/dev/shm): one look at a free place, a short one at
// what is not ours.
Look look_at(int dir, const std::string& name) {
    Look look;
    if (::fstatat(dir, name.c_str() + 1, &look.st, AT_SYMLINK_NOFOLLOW) != 0) {
        look.seen = errno == ENOENT ? Seen::none : Seen::not_ours;
        return look;
    }
    if (!S_ISREG(look.st.st_mode) || look.st.st_uid != geteuid()) {
        look.seen = Seen::not_ours;
        return look;
    }
    look.seen = Seen::open_to_others;
    if ((look.st.st_mode & 077) != 0) return look;
    const int fd = open_own_object(name, O_RDWR);
    if (fd < 0) {
        // Gone or replaced since the look: as it stands now.
        look.seen = errno == ENOENT ? Seen::none : Seen::not_ours;
        return look;
    }
    look.object = Object(fd, name);
    if (::fstat(fd, &look.st) != 0 || (look.st.st_mode & 077) != 0) return look;
    if (look.st.st_size == 0) {
        look.seen = Seen::undecided;
        return look;
    }
    if (!look.object.map(place_head_size)) {
        look.seen = Seen::other_layout;
        return look;
    }
    switch (look.object.decision()->load(std::memory_order_acquire)) {
    case 0: look.seen = Seen::undecided; break;
    case kept: look.seen = Seen::kept; break;
    case given_up: look.seen = Seen::given_up; break;
    default: look.seen = Seen::other_layout; break;
    }
    return look;
}

void refuse(const Look& look, const std::string& name, std::string* error) {
    char why[96];
    std::snprintf(why, sizeof why, "refusing foreign or open object (owner uid %u, mode %04o)",
                  static_cast<unsigned>(look.st.st_uid), static_cast<unsigned>(look.st.st_mode & 07777));
    set_error(error, why, name, EACCES);
}

// Removes an undecided object whose maker is gone: killed, or one that has not held it yet,
// which then finds its name gone and makes it anew.
void remove_undecided(Object& object) {
    if (!lock_owner_byte(object.fd(), deciding_byte, false)) return; // its maker holds it after all
    if (object.still_named()) {
        if (!object.mapped() && !object.map(place_head_size)) {
            shm_unlink(object.name().c_str());
        } else if (object.decision()->load(std::memory_order_acquire) == 0) {
            object.decision()->store(given_up, std::memory_order_release);
            shm_unlink(object.name().c_str());
            wake_all(object.decision());
        }
    }
    unlock_owner_byte(object.fd(), deciding_byte);
}

// Waits until the maker of the undecided `object` has decided, or removes the object when
// its maker is gone. False when the maker stays undecided past the wait.
bool await_decision(Object& object, const std::string& place, std::string* error) {
    using namespace std::chrono;
    const auto give_up = steady_clock::now() + decision_wait;
    for (;;) {
        const bool sized = object.mapped() || object.map(place_head_size);
        if (sized && object.decision()->load(std::memory_order_acquire) != 0) return true;
        if (owner_of_byte(object.fd(), deciding_byte) == ByteOwner::none) {
            remove_undecided(object);
            return true;
        }
        if (steady_clock::now() > give_up) {
            set_error(error, "undecided by its maker:", place, ETIMEDOUT);
            return false;
        }
        if (sized) {
            sleep_while(object.decision(), 0, dead_maker_look_ms);
        } else {
            // Its maker sizes it right after it holds it.
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
}

enum class Made { made, again, failed };

// Makes an undecided object at `name`, held for deciding and sized; `again` when the place
// was taken meanwhile, or the object removed as a dead maker's before it was held.
Made make_at(const std::string& name, std::size_t length, Object* made, std::string* error) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Made::again;
        set_error(error, "cannot create", name, errno);
        return Made::failed;
    }
    Object object(fd, name);
    step(PlaceStep::made);
    if (!lock_owner_byte(fd, deciding_byte, true) || !lock_owner_byte(fd, making_byte, true)) {
        const int code = errno;
        if (object.still_named()) shm_unlink(name.c_str());
        set_error(error, "cannot hold", name, code);
        return Made::failed;
    }
    if (!object.still_named()) return Made::again;
    step(PlaceStep::held);
    const bool sized = reserve_object(fd, length, name, error) == 0;
    if (!sized || !object.map(length)) {
        const int code = errno;
        if (object.still_named()) shm_unlink(name.c_str());
        if (sized) set_error(error, "cannot map", name, code);
        errno = code;
        return Made::failed;
    }
    step(PlaceStep::sized);
    *made = std::move(object);
    return Made::made;
}

void give_up_own(Object& own) {
    own.decision()->store(given_up, std::memory_order_release);
    if (own.still_named()) shm_unlink(own.name().c_str());
    unlock_owner_byte(own.fd(), deciding_byte);
    wake_all(own.decision());
    own = Object();
}

enum class Decided { kept, other_kept, again, failed };

// Looks at every other place of `base` before it keeps `own`, undecided at `own_place`:
// gives it up for an object kept already (handed out in `other`), or for an undecided one at
// a lower place (`again`: that one is waited for); waits for the decision of one at a higher
// place, whose maker gives its own up for this one.
Decided decide(int dir, const std::string& base, unsigned own_place, Object& own, Object* other,
               std::string* error) {
    for (unsigned place = 0; place < kPlaces;) {
        if (place == own_place) {
            ++place;
            continue;
        }
        const std::string at = place_name(base, place);
        Look look = look_at(dir, at);
        switch (look.seen) {
        case Seen::none:
        case Seen::not_ours:
        case Seen::given_up:
        case Seen::other_layout: break;
        case Seen::open_to_others:
            give_up_own(own);
            refuse(look, at, error);
            return Decided::failed;
        case Seen::kept:
            give_up_own(own);
            *other = std::move(look.object);
            return Decided::other_kept;
        case Seen::undecided:
            if (place < own_place) {
                give_up_own(own);
                return Decided::again;
            }
            if (!await_decision(look.object, at, error)) {
                give_up_own(own);
                return Decided::failed;
            }
            continue; // looked at again
        }
        ++place;
    }
    own.decision()->store(kept, std::memory_order_release);
    step(PlaceStep::kept);
    unlock_owner_byte(own.fd(), deciding_byte);
    wake_all(own.decision());
    return Decided::kept;
}

std::optional<PlacedObject> use(Object& object, std::size_t length, bool made, std::string* error) {
    if (!object.map(length)) {
        set_error(error, errno == EINVAL ? "object has another size:" : "cannot map", object.name(), errno);
        return std::nullopt;
    }
    return object.hand_over(made);
}

} // namespace

Standing standing_at(const std::string& name, struct stat* st) {
    struct stat seen {};
    if (::lstat(path_of(name).c_str(), &seen) != 0) return errno == ENOENT ? Standing::none : Standing::not_ours;
    if (st != nullptr) *st = seen;
    if (!S_ISREG(seen.st_mode) || seen.st_uid != geteuid()) return Standing::not_ours;
    return (seen.st_mode & 077) != 0 ? Standing::open_to_others : Standing::own;
}

std::string describe_standing(const std::string& name) {
    struct stat st {};
    char text[128];
    switch (standing_at(name, &st)) {
    case Standing::none: return "nothing";
    case Standing::own: return "this user's own object";
    case Standing::open_to_others:
        std::snprintf(text, sizeof text, "this user's object open to others (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        return text;
    case Standing::not_ours: break;
    }
    if (st.st_mode == 0) return "something that cannot be looked at";
    const char* what = S_ISLNK(st.st_mode)    ? "a link"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISREG(st.st_mode)  ? "an object"
                                              : "a special file";
    std::snprintf(text, sizeof text, "%s of another user (owner uid %u)", what, static_cast<unsigned>(st.st_uid));
    if (st.st_uid == geteuid()) std::snprintf(text, sizeof text, "%s, not a plain object", what);
    return text;
}

std::string place_name(const std::string& name, unsigned place) {
    return place == 0 ? name : name + "~" + std::to_string(place);
}

bool is_place_of(const std::string& entry, const std::string& stem) { return place_of(entry, stem) >= 0; }

std::optional<PlacedObject> open_placed(const std::string& base, std::size_t size, std::string* error) {
    const std::size_t length = place_head_size + size;
    const int dir = ::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        set_error(error, "cannot look into", "/dev/shm", errno);
        return std::nullopt;
    }
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{dir};
    // A round ends without an object only when a place changed under it (made, removed or
    // squatted meanwhile), or its object was given up for another's; a name that keeps
    // changing is given up.
    for (int round = 0; round < 10000; ++round) {
        // The kept object, wherever it stands; else the first free place.
        long free_place = -1;
        for (unsigned place = 0; place < kPlaces;) {
            const std::string at = place_name(base, place);
            Look look = look_at(dir, at);
            switch (look.seen) {
            case Seen::none:
                if (free_place < 0) free_place = place;
                break;
            case Seen::not_ours:
            case Seen::given_up:
            case Seen::other_layout: break;
            case Seen::open_to_others: refuse(look, at, error); return std::nullopt;
            case Seen::undecided:
                if (!await_decision(look.object, at, error)) return std::nullopt;
                continue; // looked at again
            case Seen::kept: return use(look.object, length, false, error);
            }
            ++place;
        }
        if (free_place < 0) {
            if (error != nullptr)
                *error = "every place of " + base + " is taken by what is not this user's own";
            errno = EEXIST;
            return std::nullopt;
        }
        Object own;
        switch (make_at(place_name(base, static_cast<unsigned>(free_place)), length, &own, error)) {
        case Made::again: continue;
        case Made::failed: return std::nullopt;
        case Made::made: break;
        }
        Object other;
        switch (decide(dir, base, static_cast<unsigned>(free_place), own, &other, error)) {
        case Decided::kept: return own.hand_over(true);
        case Decided::other_kept: return use(other, length, false, error);
        case Decided::again: continue;
        case Decided::failed: return std::nullopt;
        }
    }
    if (error != nullptr) *error = base + " keeps changing under its name";
    errno = EAGAIN;
    return std::nullopt;
}

bool kept_at_place(const void* head) {
    return static_cast<const Head*>(head)->decision.load(std::memory_order_acquire) == kept;
}

bool unlink_places(const std::vector<std::string>& names) {
    std::unordered_set<std::string> stems;
    for (const std::string& name : names) stems.insert(name.substr(1));
    // One look through /dev/shm for all of them, however many entries others piled up there.
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string entry = e->d_name;
            const std::size_t tilde = entry.rfind('~');
            const bool beside = tilde != std::string::npos && stems.count(entry.substr(0, tilde)) != 0 &&
                                place_of(entry, entry.substr(0, tilde)) > 0;
            if (beside || stems.count(entry) != 0) found.push_back("/" + entry);
        }
        closedir(dir);
    }
    bool removed = false;
    for (const std::string& at : found) {
        if (ours(standing_at(at)) && shm_unlink(at.c_str()) == 0) removed = true;
    }
    return removed;
}

bool unlink_places(const std::string& name) { return unlink_places(std::vector<std::string>{name}); }

void set_place_step_hook(void (*hook)(PlaceStep)) { step_hook.store(hook); }

} // namespace zm::platform
