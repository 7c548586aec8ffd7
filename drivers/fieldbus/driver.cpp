#include "drivers/fieldbus/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <unistd.h>

#include "drivers/common/sim_channel.h"
#include "drivers/fieldbus/transport.h"
#include "drivers/fieldbus/version.h"
#include "platform/ipc/per_process.h"
#include "platform/os/clock.h"
#include "platform/os/win_errors.h"

namespace zm::fieldbus {

namespace {

constexpr const char* table_name = platform::field_table_name;
constexpr char free_ip[] = "000.000.000.000";

void free_entry(EthernetEntry& e) {
    std::memcpy(e.ip, free_ip, sizeof free_ip);
    e.port = -1;
    e.framing = 0;
    e.connecting = 0;
}

void reset_table(void* payload) {
    auto* t = static_cast<SharedFieldTable*>(payload);
    std::memset(t, 0, sizeof *t);
    t->lock_wait_ms = static_cast<std::int16_t>(platform::port_lock_wait_ms);
    for (int h = 0; h < max_lines; ++h) {
        t->timeout_ms[h] = 100;
        t->retries[h] = 1;
        t->os_handle[h] = -1;
        t->inter_frame_ms[h] = 3;
        t->board_maker[h] = -1;
        t->h_line_of_line[h] = -1;
    }
    for (auto& e : t->ethernet) free_entry(e);
    std::memset(t->master_class, -1, sizeof t->master_class);
}

std::int16_t lower_count(std::int16_t* count, int by) {
    std::int16_t now = __atomic_load_n(count, __ATOMIC_SEQ_CST);
    std::int16_t after = 0;
    do {
        after = static_cast<std::int16_t>(std::max(now - by, 0));
    } while (!__atomic_compare_exchange_n(count, &now, after, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    return after;
}

// A process that died keeps nothing: its h_lines are freed and the use counts lowered. The
// Ethernet entries nobody uses any more are freed by the next open, which an open under way
// may be connecting to now.
void sweep_dead(void* payload, std::int32_t owner) {
    auto* t = static_cast<SharedFieldTable*>(payload);
    for (int h = 0; h < max_lines; ++h) {
        if (t->owner[h] != owner) continue;
        const int line = t->line_of[h] - 1;
        if (line >= 0 && line < max_lines) lower_count(&t->use_count[line], 1);
        t->line_of[h] = 0;
        t->owner[h] = 0;
        t->os_handle[h] = -1;
    }
    if (t->process_count > 0) --t->process_count;
}

// Set while this thread holds the open flag: a sweep it needs (a holder died under it
// in the middle of an open) is its own to make.
thread_local bool this_thread_opens = false;

Process& storage() {
    // Never destroyed: the library may be unloaded after the C++ statics are gone.
    static Process* p = new Process();
    return *p;
}

// The placeholder line registers the process without a device. The highest free number
// is taken, so crashed processes never push the numbers down into real lines.
void open_placeholder(Process& p) {
    if (!p.table->lock(p.shared->lock_wait_ms).held()) return;
    for (int line = max_lines - 1; line >= placeholder_first; --line) {
        bool held = false;
        for (int h = 0; h < max_lines && !held; ++h) held = p.shared->line_of[h] == line + 1;
        if (held) continue;
        for (int h = 0; h < max_lines; ++h) {
            if (p.shared->line_of[h] != 0) continue;
            p.shared->owner[h] = p.owner;
            p.shared->line_of[h] = static_cast<std::int16_t>(line + 1);
            __atomic_add_fetch(&p.shared->use_count[line], 1, __ATOMIC_SEQ_CST);
            break;
        }
        break;
    }
    p.table->unlock();
}

} // namespace

std::uint32_t now_ms() { return platform::current_clock().tick_ms(); }

Process* process() {
    return platform::attach_per_process(
        storage(),
        [](Process& p) {
            p.line_lock.fill(nullptr);
            for (auto& l : p.port_locks) l.reset();
            p.lock_users.reset();
            p.opening.store(false); // a parent's thread opening as it forked: its flag stays its own
            this_thread_opens = false;
        },
        [](Process& p) {
            p.socket.fill(-1);
            p.socket_users.fill(0);
            std::string error;
            int refused = general_failure;
            if (!p.lock_users) {
                p.lock_users = platform::join_lock_users(&error);
                if (!p.lock_users) refused = creation_failure(general_failure);
            }
            // What a killed simulator left of its channels goes with the next start.
            sim::sweep_dead_channels();
            if (p.lock_users) {
                p.table = platform::SharedTable::attach(table_name, sizeof(SharedFieldTable), reset_table, sweep_dead,
                                                        nullptr, &error);
                if (!p.table) refused = creation_failure(general_failure);
            }
            if (!p.table) {
                // Every export answers "table not ready" (the opens: why) until an attach
                // succeeds; the log says why, and nothing of the drivers stays for this process.
                if (p.lock_users) platform::leave_lock_users(*p.lock_users);
                p.lock_users.reset();
                p.refusal = refused;
                p.log.open(version_text);
                p.log.entry('M', ("cannot attach the line table: " + error).c_str(), nullptr, 0, 0, -1, -1);
                return false;
            }
            p.shared = static_cast<SharedFieldTable*>(p.table->payload());
            p.owner = p.table->owner();
            __atomic_add_fetch(&p.shared->process_count, 1, __ATOMIC_SEQ_CST);
            open_placeholder(p);
            p.log.open(version_text);
            return true;
        });
}

int attach_refusal() { return storage().refusal; }

int creation_failure(int otherwise) { return errno == ENOSPC ? no_room : otherwise; }

void detach_process() {
    Process& p = storage();
    if (p.shared == nullptr || p.pid != platform::current_pid()) return;
    p.detaching = true;
    for (int h = 0; h < max_lines; ++h) {
        if (p.shared->owner[h] != p.owner) continue;
        // Not one another thread is opening yet (line_being_opened): that open frees it.
        if (p.shared->line_of[h] > 0) {
            const int line = p.shared->line_of[h] - 1;
            if (line >= 0 && line < max_lines) {
                lower_count(&p.shared->use_count[line], std::max(p.opens[h] - 1, 0));
            }
            close_h_line(h); // frees it, owner and all
        }
        p.opens[h] = 0;
    }
    std::int32_t count = __atomic_load_n(&p.shared->process_count, __ATOMIC_SEQ_CST);
    while (count > 0 && !__atomic_compare_exchange_n(&p.shared->process_count, &count, count - 1, false,
                                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    p.log.close();
    p.table->detach();
    if (p.lock_users) platform::leave_lock_users(*p.lock_users);
    p.lock_users.reset();
    p.detaching = false;
}

void raise_use_count(int line) {
    __atomic_add_fetch(&process()->shared->use_count[line], 1, __ATOMIC_SEQ_CST);
}

int lower_use_count(int line, int by) { return lower_count(&process()->shared->use_count[line], by); }

int use_count(int line) { return __atomic_load_n(&process()->shared->use_count[line], __ATOMIC_SEQ_CST); }

int line_of(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines) return -1;
    const int held = p->shared->line_of[h_line];
    return held > 0 ? held - 1 : -1;
}

int claim_h_line(std::int16_t line_of) {
    Process* p = process();
    if (p == nullptr || !p->table->lock(p->shared->lock_wait_ms).held()) return -1;
    int taken = -1;
    for (int h = 0; h < max_lines && taken < 0; ++h) {
        if (p->shared->line_of[h] != 0) continue;
        // The owner first: a process killed in between leaves an h_line its sweep frees.
        p->shared->owner[h] = p->owner;
        p->shared->line_of[h] = line_of;
        taken = h;
    }
    p->table->unlock();
    return taken;
}

void free_h_line(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines) return;
    // Without the lock (it stays held for the whole wait) the owner goes last, so what
    // is left is at worst a free h_line with an owner, which a sweep of that owner frees.
    const bool locked = p->table->lock(p->shared->lock_wait_ms).held();
    p->shared->os_handle[h_line] = -1;
    p->shared->line_of[h_line] = 0;
    p->shared->owner[h_line] = 0;
    if (locked) p->table->unlock();
}

namespace {

// One try at the flag: one thread of this process, then one process. The flag is a lock
// on its byte of the table, which the system frees with a holder that dies. A process
// number would not do: it means another process, or none, in another PID namespace, or
// once reused.
bool try_open_flag(Process* p) {
    bool busy = false;
    if (!p->opening.compare_exchange_strong(busy, true)) return false;
    if (!p->table->try_lock_payload_byte(offsetof(SharedFieldTable, open_flag))) {
        p->opening.store(false);
        return false;
    }
    __atomic_store_n(&p->shared->open_flag, p->pid, __ATOMIC_SEQ_CST);
    this_thread_opens = true;
    return true;
}

// With the open flag held: no open connects to an entry now, so every entry no line uses
// is free for another address.
void free_unused_entries_flagged(SharedFieldTable* t) {
    for (int i = 0; i < 32; ++i) {
        if (__atomic_load_n(&t->use_count[ethernet_first + i], __ATOMIC_SEQ_CST) == 0) {
            free_entry(t->ethernet[i]);
        }
    }
}

} // namespace

void free_unused_entries() {
    Process* p = process();
    if (this_thread_opens) {
        free_unused_entries_flagged(p->shared);
    } else if (try_open_flag(p)) {
        free_unused_entries_flagged(p->shared);
        release_open_flag();
    }
}

int take_open_flag() {
    Process* p = process();
    const std::uint32_t deadline = now_ms() + 5000;
    for (;;) {
        if (try_open_flag(p)) {
            // An open decides on what other processes hold (a port's settings, an
            // Ethernet entry, a free h_line): what dead ones held goes first. A holder of
            // the flag that died has let its slot go with it.
            p->table->sweep(sweep_dead);
            free_unused_entries_flagged(p->shared);
            return ok;
        }
        if (platform::deadline_passed(now_ms(), deadline)) return open_flag_busy;
        platform::current_clock().sleep_ms(1);
    }
}

void release_open_flag() {
    Process* p = process();
    this_thread_opens = false;
    __atomic_store_n(&p->shared->open_flag, 0, __ATOMIC_SEQ_CST);
    p->table->unlock_payload_byte(offsetof(SharedFieldTable, open_flag));
    p->opening.store(false);
}

platform::NamedLock* port_lock(int line, int* code) {
    Process* p = process();
    if (p == nullptr || line < 0 || line >= max_lines) {
        *code = bad_line;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(p->mutex);
    if (!p->port_locks[line]) {
        std::string error;
        auto lock = platform::open_port_lock(line, &error);
        if (!lock) {
            *code = creation_failure(static_cast<int>(platform::win32_error_from_errno(EACCES)));
            return nullptr;
        }
        p->port_locks[line] = std::make_unique<platform::NamedLock>(std::move(*lock));
    }
    return p->port_locks[line].get();
}

int attach_line(int h_line, bool create) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || p->shared->line_of[h_line] <= 0) return bad_h_line;
    const int line = p->shared->line_of[h_line] - 1;
    if (p->line_lock[h_line] == nullptr) {
        if (!create && p->shared->owner[h_line] != p->owner) return bad_h_line;
        int code = ok;
        platform::NamedLock* lock = port_lock(line, &code);
        if (lock == nullptr) return code;
        p->line_lock[h_line] = lock;
    }
    const platform::LockOutcome outcome = p->line_lock[h_line]->lock(p->shared->lock_wait_ms);
    switch (outcome.result) {
    case platform::LockResult::obtained:
        p->shared->port_holder[line] = p->owner;
        return ok;
    case platform::LockResult::owner_died: {
        // The holder died mid-transaction: the lock is ours, and what it held is swept once
        // the system has freed its place in the table (a moment after the lock). A holder
        // of the line driver's keeps nothing here that matters now; the next open sweeps.
        log_text(h_line, 'M', "Semaphore abandoned: owner died");
        if (const std::int32_t dead = p->shared->port_holder[line]; dead != 0) {
            p->table->await_left(dead, p->shared->lock_wait_ms);
        }
        // The sweep frees the dead process's Ethernet entries too, which an open under way
        // in another process may have chosen: it runs under the open flag, or is left to
        // the next open, which sweeps first.
        if (this_thread_opens) {
            p->table->sweep(sweep_dead);
        } else if (try_open_flag(p)) {
            p->table->sweep(sweep_dead);
            release_open_flag();
        }
        p->shared->port_holder[line] = p->owner;
        return ok;
    }
    case platform::LockResult::timed_out:
        return lock_failed;
    default:
        return static_cast<int>(platform::win32_error_from_errno(outcome.error));
    }
}

int release_line(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || p->shared->line_of[h_line] == 0 ||
        p->line_lock[h_line] == nullptr) {
        return bad_h_line;
    }
    // Cleared while still held: the next holder writes its own.
    if (const int line = p->shared->line_of[h_line] - 1; line >= 0) p->shared->port_holder[line] = 0;
    const int rc = p->line_lock[h_line]->unlock();
    return rc == 0 ? ok : static_cast<int>(platform::win32_error_from_errno(rc));
}

void forget_line_lock(int h_line) {
    if (Process* p = process(); p != nullptr && h_line >= 0 && h_line < max_lines) p->line_lock[h_line] = nullptr;
}

void log_bytes(int h_line, char kind, const std::uint8_t* data, int count, double elapsed_ms) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    const int valid = h_line >= 0 && h_line < max_lines;
    p->log.entry(kind, nullptr, data, count, elapsed_ms, valid ? p->shared->line_of[h_line] - 1 : -1,
                 valid ? p->shared->os_handle[h_line] : -1);
}

void log_text(int h_line, char kind, const std::string& text, double elapsed_ms) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    const int valid = h_line >= 0 && h_line < max_lines;
    p->log.entry(kind, text.c_str(), nullptr, 0, elapsed_ms, valid ? p->shared->line_of[h_line] - 1 : -1,
                 valid ? p->shared->os_handle[h_line] : -1);
}

void log_error(int h_line, const char* prefix, int code) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    // Codes are Windows codes; there is no message table for them here, so the number stands
    // alone.
    char text[64];
    std::snprintf(text, sizeof text, "%s = %d", prefix, code);
    log_text(h_line, 'M', text);
}

void set_lock_wait_ms(int ms) {
    if (Process* p = process()) p->shared->lock_wait_ms = static_cast<std::int16_t>(ms);
}

} // namespace zm::fieldbus
