// The exported functions of the Modbus driver. No exception leaves them: every entry
// checks its arguments and answers with a result code.
#include "include/zfield32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sched.h>

#include "drivers/fieldbus/boards.h"
#include "drivers/fieldbus/controller.h"
#include "drivers/fieldbus/dpv1.h"
#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "drivers/fieldbus/version.h"

using namespace zm::fieldbus;

namespace {

// An h_line belongs to the process that opened it: its handle means nothing elsewhere.
bool own(Process* p, int h_line) {
    // Index range comes first, since h_line comes straight from the caller. Above 0 leaves out
    // both a free h_line (0) and one still being opened (-1).
    return h_line >= 0 && h_line < max_lines && p->shared->line_of[h_line] > 0 && p->shared->owner[h_line] == p->owner;
}

// Placeholder lines of this process make way for its first real line; a line it holds
// already is handed out again with its use count raised.
bool reuse_own_line(Process* p, int line, std::int16_t* h_line) {
    // The caller holds the open flag here. dll_mbus_close does not take that flag, so closing a
    // placeholder in the middle of an open cannot wait on itself.
    for (int h = 0; h < max_lines; ++h) {
        if (p->shared->owner[h] != p->owner || p->shared->line_of[h] <= 0) continue;
        const int held = p->shared->line_of[h] - 1;
        if (is_placeholder(held)) {
            dll_mbus_close(static_cast<std::int16_t>(h));
        } else if (held == line) {
            *h_line = static_cast<std::int16_t>(h);
            // The two counts go up together: the use count covers all processes, opens only this
            // one. close_own_line takes both down again, one step per close.
            raise_use_count(line);
            ++p->opens[h];
            return true;
        }
    }
    // No h_line of this process holds the line; its placeholders are closed by now, so their
    // h_lines can be claimed for the real open.
    return false;
}

// Steps 4 to 9 of an open: take an h_line, open the line, register its lock.
int open_on_free_h_line(Process* p, int line, const OpenArgs& args, int retries, std::int16_t* out) {
    // Taken at once: the open of the line may take a while, and a process that starts
    // meanwhile takes a free h_line for its placeholder without the open flag.
    const int h = claim_h_line(line_being_opened);
    // Nothing has been claimed yet, so there is nothing to give back; later failures have to go
    // through free_h_line.
    if (h < 0) return no_free_h_line;
    *out = static_cast<std::int16_t>(h);
    // The h_line is handed out before the open has succeeded because the caller logs a failed open
    // under it.
    int rc = check_board_library(line);
    if (rc == ok) {
        rc = mbus_line_open(line, args, retries, h);
        if (rc != ok) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "***dll_mbus_open:: Leitung Com%d: kann nicht geoeffnet werden, Fehler %d", line + 1, rc);
            log_text(h, 'M', text);
        }
    }
    if (rc != ok) {
        // Without this the entry would stay at line_being_opened: held by this process, yet
        // refused by own(), so no close could ever give it back. It comes after the log entry that
        // still names h.
        free_h_line(h);
        return rc;
    }
    char text[96];
    std::snprintf(text, sizeof text, "dll_mbus_open:: Leitung Com%d: wurde h_line=%d zugewiesen", line + 1, h);
    log_text(h, 'M', text);
    // Taking the port lock once with create set makes it now rather than at the first request, and
    // it is let go at once. A failure here does not undo the open, which still answers ok.
    if (attach_line(h, true) == ok) release_line(h);
    // One entry per line for all processes: when several hold the same line, the one that opened
    // it last stands here.
    p->shared->h_line_of_line[line] = static_cast<std::int16_t>(h);
    // Set, not raised: the h_line was claimed afresh, so this is its first open. Later ones are
    // counted in reuse_own_line.
    p->opens[h] = 1;
    return ok;
}

// The frame every request export shares: lock, transaction, log, release.
template <class Run> std::int16_t run_request(int h_line, bool log_answer, Run run) {
    // Taken before the port lock, so the logged time includes the wait for other users of the
    // port.
    const std::uint32_t started = now_ms();
    Process* p = process();
    if (p == nullptr) return general_failure;
    if (h_line < 0 || h_line >= max_lines) return bad_h_line;
    // Only an h_line that another process holds is turned away here. A free one passes with
    // line_of 0, and the checks below decide on line -1.
    if (p->shared->line_of[h_line] != 0 && p->shared->owner[h_line] != p->owner) return not_open;
    const int line = line_of(h_line);
    if (const int rc = check_board_library(line); rc != ok) return static_cast<std::int16_t>(rc);
    // From here to release_line the port is held, so no path in between may return early; a failed
    // run goes on to the release too.
    if (const int rc = attach_line(h_line, false); rc != ok) {
        log_error(h_line, "Err", rc);
        return static_cast<std::int16_t>(rc);
    }
    const std::uint8_t* answer = nullptr;
    int length = 0;
    // run points answer and length at what should be logged. A caller that passes log_answer as
    // false may leave both untouched.
    const int rc = run(&answer, &length);
    if (rc != ok) {
        log_error(h_line, "Err", rc);
    } else if (log_answer) {
        log_bytes(h_line, 'R', answer, length, now_ms() - started);
    }
    // Released after logging, so the answer is logged while other users of the port still wait.
    release_line(h_line);
    return static_cast<std::int16_t>(rc);
}

// Only pointers to answer and data go into the transaction, so both buffers must stay valid until
// it has ended.
Transaction make_transaction(int slave, int function, std::uint16_t start, std::uint16_t count, int answer_size,
                             std::uint8_t* answer, const std::uint8_t* data) {
    Transaction tx;
    // The caller's slave number carries two values: 0x0205 gives slave 5 and selector 2. A plain
    // address up to 255 has selector 0.
    tx.request.slave = static_cast<std::uint8_t>(slave & 0xFF);
    tx.selector = static_cast<std::uint8_t>((slave >> 8) & 0xFF);
    tx.request.function = static_cast<std::uint8_t>(function);
    tx.request.start = start;
    tx.request.count = count;
    tx.request.data = data;
    tx.answer = answer;
    tx.answer_size = answer_size;
    return tx;
}

} // namespace

extern "C" {

// Opens a line or hands out the one this process already holds. The open flag is held from the
// search to the end, so two threads cannot both find the line missing and open it twice; every
// path after taking it runs through the release.
std::int16_t dll_mbus_open(std::int16_t line_number, std::int32_t baud, std::int16_t data_bits, std::int16_t parity,
                           std::int16_t stop_bits, std::int16_t retries, std::int16_t timeout_ms,
                           std::int32_t /*reserved*/, std::int16_t* h_line) {
    if (h_line == nullptr) return null_out;
    Process* p = process();
    if (p == nullptr) return static_cast<std::int16_t>(attach_refusal());
    if (const int rc = take_open_flag(); rc != ok) return static_cast<std::int16_t>(rc);
    int rc = ok;
    // A line already held keeps the settings of its first open: baud rate, parity, retries and
    // time-out of this call are not applied.
    if (!reuse_own_line(p, line_number, h_line)) {
        const OpenArgs args{baud, data_bits, parity, stop_bits, timeout_ms};
        rc = open_on_free_h_line(p, line_number, args, retries, h_line);
        if (rc != ok) log_error(*h_line, "OpenErr", rc);
    }
    release_open_flag();
    return static_cast<std::int16_t>(rc);
}

// Finds or fills the table entry for an address, then opens the line that belongs to it: entry i
// is line ethernet_first + i. Search and fill both happen under the open flag, so two openers
// cannot choose the same free entry for different addresses.
std::int16_t dll_mbus_openEthernet(const char* ip, std::int16_t port, std::int16_t retries, std::int16_t timeout_ms,
                                   std::int16_t framing, std::int16_t* h_line) {
    if (h_line == nullptr || ip == nullptr) return null_out;
    Process* p = process();
    if (p == nullptr) return static_cast<std::int16_t>(attach_refusal());
    if (const int rc = take_open_flag(); rc != ok) return static_cast<std::int16_t>(rc);
    SharedFieldTable* t = p->shared;
    // Zeroed, and filled with at most 15 characters, so it stays terminated; a longer text is cut.
    char address[16] = {};
    std::strncpy(address, ip, 15);
    // Modbus TCP's own port when none is given.
    const std::int16_t wanted_port = framing == 0 && port == 0 ? 502 : port;
    // The search ends at a match but goes on past a free entry, since the address may stand
    // further back. The first free entry is kept for the case that it does not.
    int candidate = -1, match = -1;
    for (int i = 0; i < 32 && match < 0; ++i) {
        const EthernetEntry& e = t->ethernet[i];
        // Both must hold: an entry without users that still carries an address is not taken until
        // it has been freed.
        if (candidate < 0 && use_count(ethernet_first + i) == 0 &&
            std::strcmp(e.ip, "000.000.000.000") == 0) {
            candidate = i;
        }
        // Framing is left out of the comparison so that a conflict can be reported below. With
        // framing 0, port 0 was turned into 502 above, so opens with 0 and with 502 share one
        // entry.
        if (std::strncmp(e.ip, address, 16) == 0 && e.port == wanted_port) match = i;
    }
    int rc = ok;
    // An entry has one framing for all its users, so a second open cannot change it.
    if (match >= 0 && t->ethernet[match].framing != framing) {
        rc = framing_in_use;
    } else if (match < 0 && candidate < 0) {
        // A full table is reported before a bad framing. The framing range matters only for a new
        // entry; a match has just been found equal to a stored one.
        rc = no_free_ethernet;
    } else if (match < 0 && (framing > 1 || framing < 0)) {
        rc = bad_framing;
    } else {
        const int i = match >= 0 ? match : candidate;
        // The address must be in the table before the open, because connect_entry reads it from
        // there.
        if (match < 0) {
            EthernetEntry& e = t->ethernet[i];
            std::memcpy(e.ip, address, 16);
            e.port = wanted_port;
            e.framing = framing;
        }
        const int line = ethernet_first + i;
        if (!reuse_own_line(p, line, h_line)) {
            // The serial values only fill the structure; ethernet_open reads nothing but the
            // time-out.
            const OpenArgs args{19200, 8, 0, 1, timeout_ms};
            rc = open_on_free_h_line(p, line, args, retries, h_line);
            if (rc != ok) {
                log_error(*h_line, "OpenErr", rc);
                // A matched entry may be in use by another line, whose address must stay. With no
                // user left, the entry gets back the text and port that mark it free; framing is
                // overwritten at the next fill.
                if (use_count(line) == 0) {
                    std::memcpy(t->ethernet[i].ip, "000.000.000.000", 16);
                    t->ethernet[i].port = -1;
                }
            }
        }
    }
    release_open_flag();
    return static_cast<std::int16_t>(rc);
}

namespace {

// Only the last close of this process closes the line. Opened twice, opens is 2: the first close
// makes it 1 and keeps the h_line valid, the second goes on to close_h_line.
int close_own_line(Process* p, std::int16_t h_line) {
    if (p->opens[h_line] > 1) {
        // Another open of this process still uses the line.
        --p->opens[h_line];
        // Takes back the raise made by reuse_own_line when the line was handed out again.
        lower_use_count(line_of(h_line));
        return ok;
    }
    // Cleared whether or not the close succeeds, so no count of this open is left on the h_line.
    p->opens[h_line] = 0;
    const int rc = close_h_line(h_line);
    char text[128];
    if (rc != ok) {
        std::snprintf(text, sizeof text,
                      "***dll_mbus_close:: Leitung kann nicht geschlossen werden,(h_line=%d) Fehler %d", h_line, rc);
    } else {
        std::snprintf(text, sizeof text, "dll_mbus_close:: Prozess(h_line=%d) hat seine Leitung freigegeben", h_line);
    }
    log_text(h_line, 'M', text);
    return rc;
}

} // namespace

std::int16_t dll_mbus_close(std::int16_t h_line) {
    Process* p = process();
    if (p == nullptr) return general_failure;
    if (h_line < 0 || h_line >= max_lines) return bad_h_line;
    // Also the answer to one close too many: after the last close the h_line no longer belongs to
    // the process.
    if (!own(p, h_line)) return not_open;
    if (const int rc = check_board_library(line_of(h_line)); rc != ok) return static_cast<std::int16_t>(rc);
    // Without the open flag: an open of another process may hold it for as long as it
    // connects. What the close changes beside it (a use count, an Ethernet entry no line
    // uses any more) is safe beside an open (see ethernet_close).
    return static_cast<std::int16_t>(close_own_line(p, h_line));
}

// Counts as one close like any other: a line opened twice is still open afterwards.
std::int16_t dll_mbus_abort(std::int16_t h_line) { return dll_mbus_close(h_line); }

// Writes a log entry and closes nothing; lines still open stay so until they are closed or the
// process detaches.
std::int16_t dll_mbus_exit(void) {
    if (Process* p = process()) p->log.entry('M', "dll_mbus_exit() erfolgreich beendet", nullptr, 0, 0, -1, -1);
    return ok;
}

const char* OPC_GetVersion(void) { return opc_version_text; }

const char* dll_mbus_GetVersion(void) { return version_text; }

std::int16_t dll_mbus_GetVersionString(char* buffer, std::int16_t size) {
    // A size of 0 or less must be refused here, as size - 1 would become a huge unsigned length
    // below. A size of 5 gives 4 characters and the terminator, and the answer is 4.
    if (buffer == nullptr || size <= 0) return nothing_to_share;
    // Cut to the caller's buffer, always terminated.
    const std::size_t length = std::min<std::size_t>(std::strlen(version_text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, version_text, length);
    buffer[length] = 0;
    return static_cast<std::int16_t>(length);
}

// Takes a line number, not an h_line, so no line has to be open for the call.
std::int16_t dll_mbus_set_DTR_RTS(std::int16_t line_number, std::int16_t dtr, std::int16_t rts) {
    if (process() == nullptr) return general_failure;
    return static_cast<std::int16_t>(serial_set_dtr_rts(line_number, dtr, rts));
}

std::int16_t dll_mbus_setDemoPath(const char* path) {
    // A null path leaves the current one as it is; the longest path accepted has 255 characters.
    if (path == nullptr) return ok;
    if (std::strlen(path) >= 256) return demo_path_too_long;
    if (Process* p = process()) p->demo_path = path;
    return ok;
}

std::int16_t dll_mbus_DataRequest(std::int16_t h_line, std::int16_t slave, std::int16_t function,
                                  std::uint16_t start, std::uint16_t count, std::int16_t answer_size,
                                  std::uint8_t* answer) {
    return dll_mbus_ReadWrite(h_line, slave, function, start, count, answer_size, answer, nullptr);
}

std::int16_t dll_mbus_ReadWrite(std::int16_t h_line, std::int16_t slave, std::int16_t function, std::uint16_t start,
                                std::uint16_t count, std::int16_t answer_size, std::uint8_t* answer,
                                const std::uint8_t* data) {
    // A null answer is allowed when the caller expects no bytes. The check comes before
    // run_request, so a refused call never waits for the port.
    if (answer == nullptr && answer_size > 0) return invalid_parameter;
    // The lambda may capture by reference because run_request calls it before returning.
    return run_request(h_line, true, [&](const std::uint8_t** shown, int* length) {
        Transaction tx = make_transaction(slave, function, start, count, answer_size, answer, data);
        const int rc = modbus_transaction(h_line, tx);
        *shown = answer;
        *length = tx.out_length;
        return rc;
    });
}

std::int16_t dll_mbus_BlockReadWrite(std::int16_t h_line, std::int16_t slave, std::int16_t function,
                                     std::uint16_t read_start, std::uint16_t read_count, std::uint16_t write_start,
                                     std::uint16_t write_count, std::int16_t answer_size, std::uint8_t* answer,
                                     std::uint8_t* byte_count, const std::uint8_t* write_data) {
    if (answer == nullptr && answer_size > 0) return invalid_parameter;
    // Set before anything can fail, so a call refused by run_request leaves 0 and not an old
    // count.
    if (byte_count != nullptr) *byte_count = 0;
    return run_request(h_line, true, [&](const std::uint8_t** shown, int* length) {
        Transaction tx = make_transaction(slave, function, read_start, read_count, answer_size, answer, write_data);
        // Marks the request as carrying two ranges: read_start and read_count went in as start and
        // count, the write range follows here.
        tx.request.block = true;
        tx.request.write_start = write_start;
        tx.request.write_count = write_count;
        const int rc = modbus_transaction(h_line, tx);
        if (byte_count != nullptr) *byte_count = static_cast<std::uint8_t>(tx.out_length);
        *shown = answer;
        *length = tx.out_length;
        return rc;
    });
}

std::int16_t dll_mbus_CheckActivity(std::int16_t h_line, std::uint32_t limit_low, std::uint32_t limit_high,
                                    std::int32_t /*ignored*/) {
    Process* p = process();
    if (p == nullptr) return general_failure;
    // Unlike the request exports, this answers lock_failed for a bad or foreign h_line as well as
    // for a lock it cannot get.
    if (!own(p, h_line)) return lock_failed;
    if (attach_line(h_line, false) != ok) return lock_failed;
    // Widened before the shift, which would otherwise lose the high half: high 1 and low 0 give
    // 4294967296.
    const std::int64_t limit = static_cast<std::int64_t>(static_cast<std::uint64_t>(limit_high) << 32 | limit_low);
    const int rc = serial_check_activity(h_line, limit);
    release_line(h_line);
    return static_cast<std::int16_t>(rc);
}

std::int16_t dll_mbus_ZM8xProg(std::int16_t h_line, zfd_program_record* record) {
    if (record == nullptr) return invalid_parameter;
    // Taken outside run_request and handed on, so the transfer can count its time from the call,
    // the wait for the port included. With log_answer false the frame logs only errors.
    const std::uint32_t started = now_ms();
    return run_request(h_line, false, [&](const std::uint8_t**, int*) {
        return transfer_program(h_line, *record, started);
    });
}

std::int16_t dll_mbus_ReadWriteZM8xValue(std::int16_t h_line, std::int16_t slave, std::int16_t write,
                                         std::uint16_t reg, std::int16_t kind, float value, float* out_value) {
    const std::uint32_t started = now_ms();
    return run_request(h_line, false, [&](const std::uint8_t**, int*) {
        // The slave number goes on with all 16 bits, not split into slave and selector as in
        // make_transaction.
        return transfer_value(h_line, static_cast<std::uint16_t>(slave), write != 0, reg, kind, value, out_value,
                              started);
    });
}

std::int16_t dll_mbus_ReadFileRecord(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t, std::int32_t) {
    return not_provided;
}

std::int16_t dll_mbus_WriteFileRecord(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t) {
    return not_provided;
}

// Builds a message in the caller's buffer without sending it, so no port lock is taken. Null data
// makes it a read (function 3), otherwise a write (function 16). On success the answer is the
// access mode, not ok.
std::int16_t dll_BuildDPV1Telegram(std::uint8_t* message, std::int16_t slave, std::int16_t, std::uint16_t reg,
                                   std::int16_t count, const std::uint8_t* data, std::int16_t format,
                                   std::int16_t h_line) {
    Process* p = process();
    if (p == nullptr) return general_failure;
    const int line = line_of(h_line);
    if (check_board_library(line) != ok) return board_library_missing;
    if (message == nullptr || count < 0 || count > dpv1_max_registers) return bad_line;
    Request r;
    r.slave = static_cast<std::uint8_t>(slave);
    r.function = data != nullptr ? 16 : 3;
    r.start = reg;
    r.count = static_cast<std::uint16_t>(count);
    r.data = data;
    const Dpv1Access a = dpv1_access(r, 0, format);
    // The order guards the table access: the board check keeps the first index valid, the slave
    // limit the second. An unknown master class (-1) is treated like class-1 and gets 17.
    const bool class2 = is_board(line) && r.slave <= max_profibus_slave &&
                        p->shared->master_class[line - board_first][r.slave] == 1;
    BoardState& s = board_state();
    // Runs from 1 to 255 and then starts again at 1; 0 is never used.
    s.sequence = static_cast<std::uint8_t>(s.sequence >= 255 ? 1 : s.sequence + 1);
    build_dpv1_message(message, s.sequence, class2 ? 33 : 17, r.slave, a.slot, a.index, data != nullptr ? a.data : nullptr,
                       data != nullptr ? a.length : 0, data != nullptr ? 2 : 1);
    // A read passes length 0 to the builder as it has no data to copy, so the number of bytes
    // wanted is put in afterwards.
    if (data == nullptr) message[13] = a.length;
    return static_cast<std::int16_t>(a.mode);
}

// Copies what is stored for the board and asks the device nothing. The buffer must hold
// dpv1_message_size bytes, and the answer is the stored result of that message.
std::int16_t dll_GetLastDPV1Message(std::int16_t h_line, std::uint8_t* buffer) {
    Process* p = process();
    if (p == nullptr) return general_failure;
    const int line = line_of(h_line);
    if (check_board_library(line) != ok) return board_library_missing;
    // Must come before the board arrays are indexed with line - board_first.
    if (!is_board(line)) return bad_line;
    if (p->shared->os_handle[h_line] < 0 || buffer == nullptr) return not_open;
    const BoardState& s = board_state();
    std::memcpy(buffer, s.last_message[line - board_first].data(), dpv1_message_size);
    return s.last_result[line - board_first];
}

} // extern "C"

// Runs when the library is unloaded or the process ends normally, so lines the program left open
// are given back to the shared table.
__attribute__((destructor)) static void zfield32_unload() { detach_process(); }
