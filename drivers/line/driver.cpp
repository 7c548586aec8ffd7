#include "drivers/line/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "drivers/common/sim_channel.h"
#include "drivers/line/transport.h"
#include "drivers/line/version.h"
#include "platform/ipc/per_process.h"
#include "platform/os/win_errors.h"
#include "platform/os/numbers.h"

namespace zm::line {

namespace {

constexpr const char* table_name = platform::line_table_name;
constexpr char free_ip[] = "000.000.000.000";
// The open lock's place in `lock_holder`, behind the ports'.
constexpr int open_lock_holder = max_lines;

void reset_table(void* payload) {
    auto* t = static_cast<SharedLineTable*>(payload);
    std::memset(t, 0, sizeof *t);
    for (int h = 0; h < max_lines; ++h) {
        t->parameters[h].line_number = -1;
        t->last_h_line[h] = -1;
        t->transfer[h].service_tag = static_cast<std::int16_t>(h + 1);
    }
    for (auto& e : t->ethernet) {
        std::memcpy(e.ip, free_ip, sizeof free_ip);
        e.port = -1;
        e.socket = -1;
    }
    for (auto& slot : t->ethernet_slot) {
        std::memcpy(slot.ip, free_ip, sizeof free_ip);
        slot.port = -1;
    }
    t->lock_wait_ms = static_cast<std::int16_t>(platform::port_lock_wait_ms);
}

// A process that died keeps nothing: its lines are freed and the port counts lowered,
// so the living are not refused a line or a port.
void sweep_dead(void* payload, std::int32_t owner) {
    auto* t = static_cast<SharedLineTable*>(payload);
    for (int h = 0; h < max_lines; ++h) {
        if (t->owner_pid[h] != owner) continue;
        const int number = t->stored_line[h] - 1;
        if (number >= 0 && t->parameters[h].line_number >= 0 && t->kind_use_count[number] > 0) {
            --t->kind_use_count[number];
        }
        if (number >= ethernet_first && number <= ethernet_last) {
            auto& e = t->ethernet[number - ethernet_first];
            std::memcpy(e.ip, free_ip, sizeof free_ip);
            e.port = -1;
            e.socket = -1;
            e.connecting = 0; // a connect the dead process ran ended with it
        }
        t->parameters[h].line_number = -1;
        t->parameters[h].sent = 0;
        t->records[h].in_use = 0;
        t->records[h].use_count = 0;
        t->stored_line[h] = 0;
        t->owner_pid[h] = 0;
    }
}

// Line command 259: free records get their EOT pair and an empty answer; lines in use by
// other processes are not touched.
void initialise_table(SharedLineTable* t) {
    t->line_count = max_lines;
    t->request_count = max_lines;
    for (auto& r : t->records) {
        if (r.in_use != 0) continue;
        r.in_use = 0;
        r.request[0] = EOT;
        r.request[1] = EOT;
        r.request[2] = 0;
        r.answer[0] = 0;
    }
}

void open_placeholder(Process& p) {
    // The highest placeholder number no living process holds: numbers never drift down
    // into real line numbers, however many processes crashed before.
    for (int number = max_lines - 1; number >= placeholder_first; --number) {
        if (p.shared->stored_line[number] != 0) continue;
        std::int16_t h = -1;
        if (open_command(number, 19200, 7, 0, 0, &h) == ok) {
            p.shared->stored_line[h] = static_cast<std::int16_t>(number + 1);
            p.shared->owner_pid[h] = p.owner;
        }
        return;
    }
}

Process& process_storage() {
    // Never destroyed: the library may be unloaded after the C++ statics are gone.
    static Process* p = new Process();
    return *p;
}

} // namespace

Process* process() {
    return platform::attach_per_process(
        process_storage(),
        [](Process& p) {
            p.line_lock.fill(nullptr);
            for (auto& l : p.port_locks) l.reset();
            p.open_lock.reset();
            p.lock_users.reset();
            p.log = CommLog();
            p.fieldbus_log = FieldbusLog();
        },
        [](Process& p) {
            p.line_fd.fill(-1);
            std::string error;
            int refused = table_not_ready;
            if (!p.lock_users) {
                p.lock_users = platform::join_lock_users(&error);
                if (!p.lock_users) refused = creation_failure(table_not_ready);
            }
            // What a killed simulator left of its channels goes with the next start.
            sim::sweep_dead_channels();
            if (p.lock_users) {
                p.table = platform::SharedTable::attach(table_name, sizeof(SharedLineTable), reset_table, sweep_dead,
                                                        nullptr, &error);
                if (!p.table) refused = creation_failure(table_not_ready);
            }
            if (!p.table) {
                // Every export answers "table not ready" (the opens: why) until an attach
                // succeeds; the reason stays, and nothing of the drivers stays for this process.
                if (p.lock_users) platform::leave_lock_users(*p.lock_users);
                p.lock_users.reset();
                p.refusal = static_cast<std::int16_t>(refused);
                report_refusal(-1, -1, error);
                return false;
            }
            p.shared = static_cast<SharedLineTable*>(p.table->payload());
            p.owner = p.table->owner();
            p.shared->attached_count = p.table->live_processes();
            initialise_table(p.shared);
            read_ethernet_slots();
            open_placeholder(p);
            return true;
        });
}

std::int16_t attach_refusal() { return process_storage().refusal; }

int creation_failure(int otherwise) {
    return errno == ENOSPC ? static_cast<int>(platform::win32_error_from_errno(ENOSPC)) : otherwise;
}

void detach_process() {
    Process& p = process_storage();
    if (p.shared == nullptr || p.pid != platform::current_pid()) return;
    for (int h = 0; h < max_lines; ++h) {
        if (p.shared->owner_pid[h] != p.owner) continue;
        if (p.shared->stored_line[h] != 0) {
            if (close_command(h) == ok) {
                p.line_lock[h] = nullptr;
                p.shared->stored_line[h] = 0;
            }
        }
    }
    // Lines whose close failed (a request of another thread still ran) go as a dead
    // process's would: nobody is left to close them.
    sweep_dead(p.shared, p.owner);
    p.table->detach();
    p.shared->attached_count = p.table->live_processes();
    if (p.lock_users) platform::leave_lock_users(*p.lock_users);
    p.lock_users.reset();
}

void log_numbers(int h_line, const char* format, long a, long b, long c) {
    Process* p = process();
    if (p == nullptr || !p->log.is_open()) return;
    char text[512];
    platform::snprintf_c(text, sizeof text, format, a, b, c);
    const int number = h_line >= 0 && h_line < max_lines ? p->shared->stored_line[h_line] - 1 : -1;
    p->log.write_text('X', text, number, h_line);
}

int log_error_code(int code, int line_number, int h_line) {
    if (code == 0) return 0;
    Process* p = process();
    if (p != nullptr && p->log.is_open()) {
        char text[32];
        std::snprintf(text, sizeof text, "Err = %04d", code);
        p->log.write_text('E', text, line_number, h_line);
    }
    return code;
}

namespace {

struct LastErrors {
    std::mutex mutex;
    std::array<std::string, max_lines + 1> text; // by line number + 1; [0] the driver's own
};

LastErrors& last_errors() {
    static auto* errors = new LastErrors(); // read and written until the process ends
    return *errors;
}

} // namespace

void set_last_error(int line_number, const std::string& text) {
    if (line_number < -1 || line_number >= max_lines) return;
    LastErrors& e = last_errors();
    std::lock_guard<std::mutex> guard(e.mutex);
    e.text[static_cast<std::size_t>(line_number + 1)] = text;
}

std::string last_error(int line_number) {
    if (line_number < -1 || line_number >= max_lines) return {};
    LastErrors& e = last_errors();
    std::lock_guard<std::mutex> guard(e.mutex);
    return e.text[static_cast<std::size_t>(line_number + 1)];
}

void report_refusal(int line_number, int h_line, const std::string& text) {
    set_last_error(line_number, text);
    Process& p = process_storage();
    p.log.open(p.shared != nullptr ? p.shared->attached_count : 0, version_text);
    p.log.write_text('X', text, line_number, h_line);
}

void set_lock_wait_ms(int ms) {
    if (Process* p = process()) p->shared->lock_wait_ms = static_cast<std::int16_t>(ms);
}

int line_kind(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines) return -1;
    return p->shared->stored_line[h_line] - 1;
}

namespace {

platform::NamedLock* current_line_lock(Process* p, int h_line) {
    std::lock_guard<std::mutex> guard(p->lines_mutex);
    return p->line_lock[h_line];
}

// The port a lock of this process is for: its line number, or -1.
int port_of_lock(Process* p, const platform::NamedLock* lock) {
    std::lock_guard<std::mutex> guard(p->mutex);
    for (int n = 0; n < max_lines; ++n) {
        if (p->port_locks[n].get() == lock) return n;
    }
    return -1;
}

// A named lock just taken (`which`: its place in lock_holder) from a holder that died, or
// the open lock any time: the processes that died keep nothing from here on. A dead
// holder's place in the table goes a moment after it handed the lock on, so that is awaited
// first; a dead holder of the Modbus driver's left nothing here that matters now.
void took_lock(Process* p, int which, bool holder_died) {
    if (const std::int32_t dead = p->shared->lock_holder[which]; holder_died && dead != 0) {
        p->table->await_left(dead, p->shared->lock_wait_ms);
    }
    p->table->sweep(sweep_dead);
    p->shared->lock_holder[which] = p->owner;
}

int take_line_lock(int h_line, bool create, platform::NamedLock** taken) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || p->shared->stored_line[h_line] == 0) return bad_h_line;
    const int number = p->shared->stored_line[h_line] - 1;
    if (current_line_lock(p, h_line) == nullptr) {
        if (!create) return static_cast<int>(platform::win32_error_from_errno(EBADF));
        std::lock_guard<std::mutex> guard(p->mutex);
        if (!p->port_locks[number]) {
            std::string error;
            auto lock = platform::open_port_lock(number, &error);
            if (!lock) {
                const int code = creation_failure(static_cast<int>(platform::win32_error_from_errno(EACCES)));
                log_numbers(h_line, "***attach_line:: Prozess(h_line=%ld) CreateSem failed with %ld", h_line,
                            code);
                report_refusal(number, h_line, error);
                return code;
            }
            p->port_locks[number] = std::make_unique<platform::NamedLock>(std::move(*lock));
        }
        std::lock_guard<std::mutex> lines_guard(p->lines_mutex);
        p->line_lock[h_line] = p->port_locks[number].get();
    }
    // The lock object itself lives as long as the process: a close that forgets the line's
    // pointer meanwhile never frees it.
    platform::NamedLock* lock = current_line_lock(p, h_line);
    if (lock == nullptr) return static_cast<int>(platform::win32_error_from_errno(EBADF));
    if (taken != nullptr) *taken = lock;
    const platform::LockOutcome outcome = lock->lock(p->shared->lock_wait_ms);
    switch (outcome.result) {
    case platform::LockResult::obtained:
        p->shared->lock_holder[number] = p->owner;
        log_numbers(h_line, "+++attach_line: Prozess(h_line=%ld,sem=%ld) hat Semaphore erhalten", h_line, number + 1);
        return ok;
    case platform::LockResult::owner_died:
        // The holder died while it held the port; the lock is ours now and the port's
        // shared state is swept of the dead process.
        log_numbers(h_line, "!!!attach_line: Prozess(h_line=%ld,sem=%ld) Semaphore Owner died", h_line, number + 1);
        took_lock(p, number, true);
        return ok;
    case platform::LockResult::timed_out:
        log_numbers(h_line, "!!!attach_line: Prozess(h_line=%ld,sem=%ld) Semaphore timeout", h_line, number + 1);
        return lock_failed;
    default:
        log_numbers(h_line, "!!!attach_line: Prozess(h_line=%ld,sem=%ld) Semaphore error=%ld", h_line, number + 1,
                    outcome.error);
        return lock_failed;
    }
}

int unlock_line(int h_line, int number, platform::NamedLock* lock) {
    Process* p = process();
    // Cleared while still held: the next holder writes its own.
    if (const int port = port_of_lock(p, lock); port >= 0) p->shared->lock_holder[port] = 0;
    const int rc = lock->unlock();
    if (rc != 0) {
        const auto code = platform::win32_error_from_errno(rc);
        log_numbers(h_line, "---release_line: Prozess(h_line=%ld,sem=%ld) SemReleaseFailed=%ld", h_line, number + 1,
                    code);
        return static_cast<int>(code);
    }
    log_numbers(h_line, "+++release_line: Prozess(h_line=%ld,sem=%ld) Sem released", h_line, number + 1);
    return ok;
}

void drop_own_line(Process* p, int h); // below, with the close-all

} // namespace

int attach_line(int h_line, bool create) { return take_line_lock(h_line, create, nullptr); }

int release_line(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || p->shared->stored_line[h_line] == 0 ||
        p->line_lock[h_line] == nullptr) {
        return bad_h_line;
    }
    return unlock_line(h_line, p->shared->stored_line[h_line] - 1, p->line_lock[h_line]);
}

int hold_line(int h_line, platform::NamedLock** held) {
    *held = nullptr;
    platform::NamedLock* lock = nullptr;
    if (const int rc = take_line_lock(h_line, false, &lock); rc != ok) return rc;
    Process* p = process();
    bool gone = false;
    {
        std::lock_guard<std::mutex> guard(p->lines_mutex);
        // Closed (and perhaps opened anew with another lock) while this thread waited.
        gone = p->shared->stored_line[h_line] == 0 || p->close_pending[h_line] || p->line_lock[h_line] != lock;
        if (!gone) ++p->holding[h_line];
    }
    if (gone) {
        unlock_line(h_line, -1, lock);
        return line_unusable;
    }
    *held = lock;
    return ok;
}

int let_go_line(int h_line, platform::NamedLock* held) {
    Process* p = process();
    if (p == nullptr || held == nullptr || h_line < 0 || h_line >= max_lines) return bad_h_line;
    const int number = p->shared->stored_line[h_line] - 1;
    bool close_now = false;
    {
        std::lock_guard<std::mutex> guard(p->lines_mutex);
        if (p->holding[h_line] > 0) --p->holding[h_line];
        close_now = p->close_pending[h_line] && p->holding[h_line] == 0;
        if (close_now) {
            p->close_pending[h_line] = false;
            drop_own_line(p, h_line);
        }
    }
    return unlock_line(h_line, number, held);
}

int attach_open_lock(int line_number) {
    Process* p = process();
    if (p == nullptr) return table_not_ready;
    {
        std::lock_guard<std::mutex> guard(p->mutex);
        if (!p->open_lock) {
            std::string error;
            auto lock = platform::NamedLock::open(platform::open_lock_name, &error);
            if (!lock) {
                const int code = creation_failure(static_cast<int>(platform::win32_error_from_errno(EACCES)));
                log_numbers(line_number, ">>>AttachOpenSemaphore:: Prozess(h_line=%ld) CreateSem failed with %ld",
                            line_number, code);
                report_refusal(-1, -1, error);
                return code;
            }
            p->open_lock = std::make_unique<platform::NamedLock>(std::move(*lock));
        }
    }
    const platform::LockOutcome outcome = p->open_lock->lock(p->shared->lock_wait_ms);
    switch (outcome.result) {
    case platform::LockResult::obtained:
        // Every open decides on what other processes hold (a port's settings, an Ethernet
        // entry, a free line): what dead ones held goes first.
        took_lock(p, open_lock_holder, false);
        return ok;
    case platform::LockResult::owner_died:
        log_numbers(line_number, "!!!AttachOpenSemaphore: Prozess(h_line=%ld,sem=%ld) Semaphore Owner died",
                    line_number, 0);
        took_lock(p, open_lock_holder, true);
        return ok;
    case platform::LockResult::timed_out:
        log_numbers(line_number, "!!!AttachOpenSemaphore: Prozess(h_line=%ld,sem=%ld) Semaphore timeout", line_number,
                    0);
        return lock_failed;
    default:
        log_numbers(line_number, "!!!AttachOpenSemaphore: Prozess(h_line=%ld,sem=%ld) Semaphore error=%ld",
                    line_number, 0, outcome.error);
        return lock_failed;
    }
}

int release_open_lock(int /*line_number*/) {
    Process* p = process();
    if (p == nullptr || !p->open_lock) return ok;
    p->shared->lock_holder[open_lock_holder] = 0;
    const int rc = p->open_lock->unlock();
    return rc == 0 ? ok : static_cast<int>(platform::win32_error_from_errno(rc));
}

namespace {

// `set_line_parameters`: the transport opens the line.
int set_line_parameters(int line_number, int baud, int data_bits, int retries, int timeout_ms, int h_line) {
    static constexpr int bauds[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};
    bool known = false;
    for (int b : bauds) known = known || b == baud;
    if (!known) baud = 9600;
    if (data_bits != 8) data_bits = 7;
    if (h_line < 0 || h_line >= max_lines) return bad_line;
    int link_mode = 0;
    if (timeout_ms == 32000) {
        link_mode = 32000;
        timeout_ms = 10;
    }
    Process* p = process();
    LineParameters& lp = p->shared->parameters[h_line];
    const int rc = line_open(h_line, line_number, baud, data_bits, link_mode, timeout_ms);
    if (rc != ok) {
        lp.line_number = -1;
        return rc;
    }
    lp.line_number = static_cast<std::int16_t>(line_number);
    lp.timeout_ms = static_cast<std::int16_t>(timeout_ms);
    lp.retries = static_cast<std::int16_t>(retries);
    lp.sent = 0;
    return ok;
}

int close_line_parameters(int h_line) {
    if (h_line < 0 || h_line >= max_lines) return bad_line;
    LineParameters& lp = process()->shared->parameters[h_line];
    if (lp.line_number == -1) return ok;
    const int rc = line_close(h_line);
    lp.line_number = -1;
    return rc;
}

} // namespace

int open_command(int line_number, int baud, int data_bits, int retries, int timeout_ms, std::int16_t* h_out) {
    Process* p = process();
    if (p == nullptr || p->shared->line_count < 1) return table_not_ready;
    SharedLineTable* t = p->shared;
    int h = -1;
    if (line_number >= placeholder_first && line_number < max_lines) {
        h = line_number;
    } else {
        // A placeholder's record is never taken for a real line, though it counts as free.
        for (int i = 0; i < t->line_count && h < 0; ++i) {
            if (t->records[i].in_use == 0 && t->stored_line[i] == 0) h = i;
        }
        if (h < 0) return no_free_line;
        t->records[h].in_use = 1;
        t->records[h].use_count = 0;
    }
    *h_out = static_cast<std::int16_t>(h);
    // The owner before the line: a process killed from here on leaves a line that the sweep
    // of its owner frees.
    t->owner_pid[h] = p->owner;
    t->stored_line[h] = static_cast<std::int16_t>(line_number + 1);
    const int lock = attach_line(h, true);
    if (lock != ok) {
        if (h < placeholder_first) t->records[h].in_use = 0;
        t->stored_line[h] = 0;
        t->owner_pid[h] = 0;
        return lock;
    }
    t->last_h_line[line_number] = static_cast<std::int16_t>(h);
    const int rc = set_line_parameters(line_number, baud, data_bits, retries, timeout_ms, h);
    if (rc != ok) {
        if (h < placeholder_first) t->records[h].in_use = 0;
        release_line(h);
        t->stored_line[h] = 0;
        t->owner_pid[h] = 0;
        return rc;
    }
    t->records[h].data_bits = static_cast<std::int16_t>(data_bits == 8 ? 8 : 7);
    t->records[h].parameter_index = static_cast<std::int16_t>(h);
    release_line(h);
    return ok;
}

int close_command(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || h_line >= p->shared->line_count) return line_unusable;
    SharedLineTable* t = p->shared;
    if (t->records[h_line].use_count > 0) return line_busy;
    const int lock = attach_line(h_line, false);
    if (lock != ok) return lock;
    const int number = t->stored_line[h_line] - 1;
    if (number >= 0) t->last_h_line[number] = static_cast<std::int16_t>(h_line);
    const int rc = close_line_parameters(h_line);
    if (rc == ok) t->records[h_line].in_use = 0;
    release_line(h_line);
    return rc;
}

int drop_command(int h_line) {
    Process* p = process();
    if (p == nullptr || h_line < 0 || h_line >= max_lines || h_line >= p->shared->line_count) return line_unusable;
    SharedLineTable* t = p->shared;
    if (t->records[h_line].use_count > 0) {
        for (auto& r : p->requests) {
            if (r.h_line == h_line) r.h_line = -1;
        }
    }
    const int rc = close_line_parameters(h_line);
    t->records[h_line].in_use = 0;
    return rc;
}

namespace {

// Called with `lines_mutex` held.
void drop_own_line(Process* p, int h) {
    SharedLineTable* t = p->shared;
    if (t->records[h].in_use == 1 || h >= placeholder_first) drop_command(h);
    p->line_lock[h] = nullptr;
    t->stored_line[h] = 0;
    t->owner_pid[h] = 0;
}

} // namespace

int close_all_command() {
    // Only the calling process's lines: others keep theirs, and the table stays usable. The
    // tool and the trend program share the table; one of them ending must neither cut the
    // other's line nor refuse every later open until some program loads the driver again.
    Process* p = process();
    if (p == nullptr || p->shared->line_count == 0) return table_not_ready;
    SharedLineTable* t = p->shared;
    std::lock_guard<std::mutex> guard(p->lines_mutex);
    for (int h = 0; h < max_lines; ++h) {
        if (t->owner_pid[h] != p->owner || t->stored_line[h] == 0) continue;
        // A request of another thread holds the line: only that thread can let the port lock
        // go, so it closes the line as it ends.
        if (p->holding[h] > 0) {
            p->close_pending[h] = true;
            continue;
        }
        drop_own_line(p, h);
    }
    return ok;
}

RequestRecord* get_request_record(int h_line) {
    Process* p = process();
    if (p == nullptr) return nullptr;
    if (p->shared->line_count == 0 && p->shared->request_count == 0) {
        p->spare = RequestRecord{};
        p->spare.h_line = -1;
        return &p->spare;
    }
    if (h_line < 0 || h_line >= p->shared->line_count) return nullptr;
    platform::NamedLock* held = nullptr;
    if (hold_line(h_line, &held) != ok) return nullptr;
    const int number = p->shared->stored_line[h_line] - 1;
    if (number >= 0) p->shared->last_h_line[number] = static_cast<std::int16_t>(h_line);
    RequestRecord& r = p->requests[h_line];
    r = RequestRecord{};
    r.index = static_cast<std::int16_t>(h_line);
    r.h_line = static_cast<std::int16_t>(h_line);
    r.held_lock = held;
    return &r;
}

int execute_service(RequestRecord* record); // services.cpp

int run_request(RequestRecord* record, bool request_data_present) {
    const int h = record->index;
    int rc = request_data_present ? execute_service(record) : static_cast<int>(missing_data);
    if (h >= 0) {
        const int released = let_go_line(h, record->held_lock);
        record->held_lock = nullptr;
        if (released != ok) rc = released;
    }
    record->result = static_cast<std::int16_t>(rc);
    return rc;
}

int start_request(RequestRecord* record) {
    Process* p = process();
    if (p == nullptr || p->shared->line_count <= 0) return table_not_ready;
    if (record->h_line < 0 || record->h_line >= p->shared->line_count) return line_unusable;
    ++p->shared->records[record->h_line].use_count;
    return ok;
}

void end_request(RequestRecord* record) {
    Process* p = process();
    const int h = record->index;
    if (p != nullptr && h >= 0 && h < max_lines && p->shared->records[h].use_count > 0) {
        --p->shared->records[h].use_count;
    }
}

int send_request(int h_line, FrameKind kind, int size_hint, int tag) {
    Process* p = process();
    LineParameters& lp = p->shared->parameters[h_line];
    if (lp.line_number < 0) return not_open;
    LineRecord& record = p->shared->records[h_line];
    Frame frame;
    const int built = build_frame(record.request, kind, &frame);
    if (built != ok) return built;
    lp.attempts = 0;
    lp.frame_start = static_cast<std::int16_t>(frame.start);
    lp.frame_length = static_cast<std::int16_t>(frame.length);
    lp.prefix_flag = frame.prefix_flag;
    lp.negative_code = frame.negative_code;
    lp.size_flag = size_hint == 23 ? 1 : 0;
    lp.size_hint = static_cast<std::int16_t>(size_hint);
    lp.service_tag = static_cast<std::int16_t>(tag);
    const int rc = line_send(h_line, record.request + frame.start, frame.length, lp.timeout_ms, tag);
    lp.sent = 1;
    return rc;
}

int transact(int h_line, int* text_length) {
    Process* p = process();
    LineParameters& lp = p->shared->parameters[h_line];
    LineRecord& record = p->shared->records[h_line];
    *text_length = 0;
    if (lp.sent == 0) return no_frame;
    for (;;) {
        int received = 0;
        int rc = line_receive(h_line, record.answer, &received);
        ++lp.attempts;
        if (rc == ok) rc = check_answer(record.answer, received, lp.prefix_flag, lp.negative_code, text_length);
        if (rc == ok || lp.attempts > lp.retries) return rc;
        *text_length = 0;
        line_send(h_line, record.request + lp.frame_start, lp.frame_length, lp.timeout_ms, lp.service_tag);
    }
}

} // namespace zm::line
