#pragma once
// The spine of the Modbus driver: the line table every process shares, the per-process
// state beside it, the open flag, the port locks (the same names as the line driver's, so
// both drivers take turns on a port) and the log helpers.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "drivers/fieldbus/codes.h"
#include "drivers/fieldbus/mbus_log.h"
#include "platform/ipc/port_locks.h"
#include "platform/ipc/shared_table.h"

namespace zm::fieldbus {

// Lives in shared memory: fixed widths only.
struct EthernetEntry {
    char ip[16];             // "000.000.000.000" = free
    std::int16_t port;       // -1 = free
    std::int16_t framing;    // 0 MBAP, 1 RTU frames over TCP
    std::int16_t connecting; // unused: every process connects its own socket
    std::int16_t reserved;
};

struct SharedFieldTable {
    std::int16_t line_of[max_lines]; // line number + 1 held by the h_line; 0 = free
    std::int32_t owner[max_lines]; // the holder's owner number (SharedTable::owner)
    std::int16_t lock_wait_ms;
    std::int16_t h_line_of_line[max_lines];
    std::int16_t use_count[max_lines]; // by line number, all processes
    std::int16_t timeout_ms[max_lines];
    std::int16_t retries[max_lines];
    std::int32_t os_handle[max_lines]; // -1 = none; a file descriptor of the owner process
    EthernetEntry ethernet[32];
    std::uint16_t transaction_id[max_lines];
    std::uint32_t last_byte_ms[max_lines];
    std::uint32_t inter_frame_ms[max_lines];
    std::int32_t process_count;
    std::int16_t board_count;
    std::int16_t board_maker[max_lines];
    // The flag itself is a lock on this field's first byte (see take_open_flag); the field
    // tells a reader of the table the opener's process number, 0 when none opens.
    std::int32_t open_flag;
    // Per CIF board and Profibus address 0..125: -1 unknown, 0 class-1, 1 class-2 master.
    std::int8_t master_class[4][126];
    // By line number: the owner number of this driver's process that holds the port's lock,
    // 0 when none does. One that takes the lock from a holder that died awaits that
    // holder's end here before it sweeps.
    std::int32_t port_holder[max_lines];
};

// line_of of an h_line taken for an open that has not ended yet: held, but no line.
inline constexpr std::int16_t line_being_opened = -1;

struct Process {
    std::mutex mutex; // guards the lazily made locks
    std::int32_t pid = 0;
    std::int32_t owner = 0; // what this process's entries in the table carry: the table's owner()
    std::optional<platform::SharedTable> table;
    std::optional<platform::SharedTable> lock_users; // joined before any port lock is opened
    SharedFieldTable* shared = nullptr;
    std::array<std::unique_ptr<platform::NamedLock>, max_lines> port_locks; // by line number
    std::array<platform::NamedLock*, max_lines> line_lock{};                // by h_line
    std::array<std::int16_t, 8> dtr_setting{};
    std::array<std::int16_t, 8> rts_setting{};
    // Sockets are never shared between processes: each has its own connection per entry.
    std::array<int, 32> socket{};
    std::array<int, 32> socket_users{};
    std::array<int, 32> reconnect_count{};
    // Opens of each h_line by this process not yet closed: a line opened twice needs two
    // closes before its h_line goes.
    std::array<int, max_lines> opens{};
    int sim_handles = 0;
    bool detaching = false;
    std::atomic<bool> opening{false}; // a thread of this process holds the open flag
    std::string demo_path = "\\QXS-ZVQX\\DEMODATA.QXS";
    ModbusLog log;
    // What the opens answer while the tables cannot be made: general_failure, or no_room.
    int refusal = general_failure;
};

// The process's state, attached to the shared table on first use (again in a child after
// fork). None when the shared table cannot be made; attach_refusal() then says why.
Process* process();
int attach_refusal();
// The code a lock or table that cannot be made answers: no_room for a full /dev/shm, else
// `otherwise`; from errno as the platform left it.
int creation_failure(int otherwise);
void detach_process();

// The line number an h_line holds, or -1 (also while it is being opened).
int line_of(int h_line);
// A line's use count over all processes, changed in one step each: the opens and closes
// of several processes change it side by side (a close waits for no open). Lowered never
// below 0; lower_use_count answers the count after.
void raise_use_count(int line);
int lower_use_count(int line, int by = 1);
int use_count(int line);
// Takes the first free h_line for this process with `line_of` as given, in one step under
// the table's lock, so neither a process that starts meanwhile nor a sweep takes it too.
// The h_line, or -1 when none is free (or the table stays locked).
int claim_h_line(std::int16_t line_of);
// Frees an h_line of this process (line 0, owner 0, handle -1) under the table's lock: a
// claim beside it never sees it free before its owner is cleared.
void free_h_line(int h_line);

// This process's lock of a port (by line number), made on first use; none, with the code,
// when it cannot be made.
platform::NamedLock* port_lock(int line, int* code);
int attach_line(int h_line, bool create);
int release_line(int h_line);

// The open flag, taken by one opener at a time across processes and threads, waiting up to
// 5 s (then open_flag_busy); one that died holding it does not keep it, and a living one
// keeps it whatever its process number means to the waiter.
int take_open_flag();
void release_open_flag();
// Frees the Ethernet entries that no line uses any more, unless an open of another thread
// or process is under way, which may be connecting to one of them: every open frees them
// first.
void free_unused_entries();

std::uint32_t now_ms();

// Log entries about a line; nothing when the log is off.
void log_bytes(int h_line, char kind, const std::uint8_t* data, int count, double elapsed_ms = 0);
void log_text(int h_line, char kind, const std::string& text, double elapsed_ms = 0);
// "Err = %d (%s)" or "Err = %d" (kind M); prefix "OpenErr" for opens.
void log_error(int h_line, const char* prefix, int code);

// For tests: the port lock wait (10000 ms in service).
void set_lock_wait_ms(int ms);

} // namespace zm::fieldbus

namespace zm::fieldbus {
// Frees an h_line after its line was closed (or when a process detaches): close by kind,
// then line 0, handle -1, lock forgotten. Returns the kind's close result.
int close_h_line(int h_line);
void forget_line_lock(int h_line);
} // namespace zm::fieldbus
