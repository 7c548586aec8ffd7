#pragma once
// A table shared by the processes of one user, with a list of the processes attached.
// The first process to attach after all others are gone (ended or killed) starts from
// a fresh table; entries of processes that died are swept, so a crash never leaves
// lines or counts behind for the living. Each process on the list holds a lock on the
// table's object for its place there: a process is alive while its lock is held, in
// whatever PID namespace it runs, where its number would name another process or none.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/ipc/robust_lock.h"
#include "platform/ipc/shared_memory.h"

namespace zm::platform {

// True while the process runs and is the same process (pid and start time), not a zombie;
// false only when this namespace's /proc says so (a /proc entry that cannot be read for
// another reason keeps it alive). Only for processes known to share our PID namespace.
bool process_alive(std::int32_t pid, std::uint64_t start_time);
// The start time of a process in clock ticks since boot; 0 when it does not exist.
std::uint64_t process_start_time(std::int32_t pid);

// Points of the last process's leaving, and of a removal of an abandoned table, at which a
// process killed there leaves the table in another state: `emptied` when what goes with the
// table went, `marked` when the table is marked removed, `unlinked` when its name is gone.
// A test kills its process at one of them; none in service. `name` is the table's.
enum class LeaveStep { emptied, marked, unlinked };
void set_leave_step_hook(void (*hook)(LeaveStep step, const std::string& name));

class SharedTable {
public:
    static constexpr int max_processes = 64;
    using Reset = std::function<void(void* payload)>;
    // `dead` is handed the owner number of each process that died (see owner()).
    using Dead = std::function<void(void* payload, std::int32_t owner)>;

    // Attaches the calling process. Under the table lock: entries of dead processes are
    // handed to `dead` and removed; when no other process is left, `reset` fills the payload
    // anew (`was_reset` tells). A table whose last process was killed as it removed it is
    // removed here and made anew. Fails when the object cannot be made (errno tells why) or
    // 64 processes are attached already.
    static std::optional<SharedTable> attach(std::string_view name, std::size_t payload_size, const Reset& reset,
                                             const Dead& dead, bool* was_reset = nullptr,
                                             std::string* error = nullptr);

    SharedTable(SharedTable&&) noexcept = default;
    SharedTable& operator=(SharedTable&&) noexcept = default;

    // Removes the calling process from the list (one entry: a process attached twice stays
    // on it once). The last living process removes the table's name as it leaves, after
    // `last_out` ran under the table lock, so nothing of a namespace outlives its processes;
    // one attaching meanwhile makes the table anew. True when the name was removed.
    bool detach(const std::function<void()>& last_out = {});
    // Removes the table `object` (its name as /dev/shm lists it, in any namespace of this
    // user) when none of its processes lives, running `last_out` under its lock first, as
    // the last process out would have. A process killed last cannot; this is how the next
    // start cleans up after it, also after one killed as it removed the table. True when
    // removed.
    static bool remove_abandoned(const std::string& object, const std::function<void()>& last_out);
    // Sweeps dead processes now (takes the table lock).
    void sweep(const Dead& dead);
    // Processes attached and alive, the caller included.
    int live_processes();

    void* payload() const;
    // The table's object as this process attached it (ipc_object_name's form, with its
    // place): the namespace it joined, whatever the environment says later.
    const std::string& object_name() const { return memory_.name(); }
    // The number this attachment's entries in the payload carry: its process number with
    // its place on the list above it, so two processes of one number in two PID namespaces
    // never share it, and no process number is ever one.
    std::int32_t owner() const { return owner_token(pid_, slot_); }
    // A byte of the payload as a lock of its own, taken without waiting through this
    // attachment's open file: it goes with a holder that dies, in whatever namespace. Two
    // threads of one attachment share it.
    bool try_lock_payload_byte(std::size_t offset);
    void unlock_payload_byte(std::size_t offset);
    // Waits at most timeout_ms until the process that carries `owner` in the payload has left
    // its place on the list (false when it stayed). A process killed holding a lock of its
    // own keeping hands the lock on a moment before the system frees its place here: a taker
    // that awaits this first knows that a sweep sees it dead.
    bool await_left(std::int32_t owner, int timeout_ms);
    // The table's own lock, under which the list changes and the sweeps run: short holds
    // only. Namespace-proof, and without a system call while nobody else wants it.
    LockOutcome lock(int timeout_ms);
    void unlock();

private:
    SharedTable(SharedMemory memory, std::string name);
    // Maps the table's object (made or found, with this payload size) without attaching.
    static std::optional<SharedTable> map(std::string_view name, std::size_t payload_size, std::string* error);
    struct Header;
    Header* header() const;
    int sweep_locked(const Dead& dead);
    // Whether a living process is attached, judged from the header and the locks seen
    // through `fd`; `own_slot` is the caller's, whose lock its own open file cannot see.
    static bool any_alive(Header* h, int fd, int own_slot);
    static bool in_use(Header* h, int fd);
    SharedMemory memory_;
    std::string name_;
    WordLock lock_;
    int slot_ = -1; // the place of this attachment on the list
    std::int32_t pid_ = 0;
    // Process numbers stay below 2^22 (the system's highest limit).
    static constexpr std::int32_t owner_token(std::int32_t pid, int slot) {
        return slot < 0 ? 0 : ((slot + 1) << 22) | (pid & ((1 << 22) - 1));
    }
};

} // namespace zm::platform
