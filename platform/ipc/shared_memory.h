#pragma once
// Named shared memory for one user. A name keeps its text and gets a per-user prefix,
// so two users never share or hijack an object; every object is created 0600 and an
// object found with another owner or open to others is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm::platform {

// "/zm84.<uid>.<text>" ("/zm84.<uid>.<namespace>.<text>" when ZM84_IPC_NAMESPACE is set,
// which lets test runs keep apart). Characters that a POSIX name cannot hold become '_'.
std::string ipc_object_name(std::string_view text);

class SharedMemory {
public:
    // Opens the object of that name, creating it when missing. The first creator fills it
    // with zeros; an opener waits until the creator has decided on it. `created` says which
    // happened. What is not this user's own under the name sends the object aside to
    // another place of the name, and every process of the user meets at one of them
    // (object_places.h); this user's own object open to others is refused, with its name
    // and mode. On failure errno tells why (ENOSPC: /dev/shm has no room for it).
    static std::optional<SharedMemory> open(std::string_view text, std::size_t size, bool* created = nullptr,
                                            std::string* error = nullptr);
    // Makes the object anew (fails when the name is taken) for this process alone: its open
    // file locks the object's first byte before it sizes it and keeps the lock for the
    // object's life, so an object whose byte is free, sized or not, has lost its maker, in
    // whatever PID namespace that ran. One removed so before this process locked it is made
    // again.
    static std::optional<SharedMemory> make_owned(std::string_view text, std::size_t size,
                                                  std::string* error = nullptr);
    // The same; `taken` tells a failure because something stood under the name already.
    static std::optional<SharedMemory> make_owned(std::string_view text, std::size_t size, std::string* error,
                                                  bool* taken);
    // The same, first removing what a maker that is gone left under the name; fails while a
    // living maker holds it. `taken` tells a failure because something that was not left by
    // a dead maker of this user stands under the name.
    static std::optional<SharedMemory> take_owned(std::string_view text, std::size_t size,
                                                  std::string* error = nullptr, bool* taken = nullptr);
    // Maps the object of that name when it exists, is this user's alone and has at least
    // `size` bytes; never makes one.
    static std::optional<SharedMemory> open_existing(std::string_view text, std::size_t size);
    // Removes this user's objects of that name, at whatever place; mappings that exist
    // stay valid.
    static bool unlink(std::string_view text);
    // Removes the name this object was opened or made at, while it still names it.
    bool remove_name() const;
    // Removes the name only while it names this object: never another's made under it since.
    bool unlink_own(std::string_view text) const;

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The object's open file, kept while mapped: the locks that tell who holds it go
    // through it.
    int fd() const { return fd_; }
    // The name it was opened or made at, as ipc_object_name gives it (with its place).
    const std::string& name() const { return name_; }

private:
    SharedMemory(void* data, std::size_t size, int fd, std::string name, std::size_t head = 0)
        : data_(data), size_(size), fd_(fd), name_(std::move(name)), head_(head) {}
    static std::optional<SharedMemory> size_new(int fd, const std::string& name, std::size_t size,
                                                std::string* error);
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;
    std::string name_;
    std::size_t head_ = 0; // mapped in front of the data: the head of an object at a place
};

// Gives an object just made through `fd` its `size` with every page reserved: a full
// /dev/shm refuses it here, where an object only sized would take its pages at the first
// write and kill the writer then (SIGBUS). 0, or the errno, which errno keeps too; `error`
// says that /dev/shm has no room, with the object's name (`name`, as ipc_object_name gives it).
int reserve_object(int fd, std::size_t size, const std::string& name, std::string* error);

// Opens the object `name` (as ipc_object_name gives it) only when a plain object of this
// user stands there: another user's object, a link, a folder or a device is never opened,
// not even to look at it. -1 with errno otherwise (ENOENT: none there).
int open_own_object(const std::string& name, int flags);

// Whether the maker of an owned object still holds it, seen through `fd`, an open file of
// the object other than the maker's; a lock the system cannot tell counts as held.
bool owner_holds(int fd);
// Removes the owned object `object` (its name as /dev/shm lists it, in any namespace of
// this user) when its maker holds it no longer, whatever its size (a maker killed before it
// sized it leaves it empty); true when removed.
bool remove_unowned(const std::string& object);

} // namespace zm::platform
