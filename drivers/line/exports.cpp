// The exported functions of the line driver. No exception leaves them: every entry
// checks its arguments and answers with a result code.
#include "include/zlink32.h"
#include "drivers/line/zlink32_diagnostics.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/ethernet.h"
#include "drivers/line/services.h"
#include "drivers/line/transport.h"
#include "drivers/line/version.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/clock.h"

using namespace zm::line;

namespace {

// A Profibus line needs the CIF boards of the fieldbus plug-in.
bool is_board(int line_number) { return line_number >= 40 && line_number <= 43; }
bool board_missing(int line_number) { return is_board(line_number) && zm::platform::cif_boards() == nullptr; }

// Placeholder lines of this process (93 and up) make way for its first real line. Its own
// Ethernet line 91 is a real line and stays.
void close_own_placeholders(Process* p) {
    for (int h = 0; h < max_lines; ++h) {
        // stored_line holds the line number plus one, and 0 marks a free handle. A free slot
        // therefore gives -1 here and falls below placeholder_first.
        if (p->shared->owner_pid[h] == p->owner && p->shared->stored_line[h] - 1 >= placeholder_first) {
            // Going through the export clears the descriptor, the lock pointer and the table slot
            // together. A refused close is ignored: that slot stays taken and the loop goes on.
            dll_vexo_close(static_cast<std::int16_t>(h));
        }
    }
}

// An Ethernet entry that keeps an address only to be found again by it: no socket, no
// connect under way, no line of any process. With every entry taken, a new address takes
// one of these, so a session reaches any number of devices one after another.
bool entry_kept_only(const SharedLineTable* t, int i) {
    const int kind = ethernet_first + i;
    const EthernetEntry& e = t->ethernet[i];
    // The entry's own state is tested before the handle table. The scan below is still needed,
    // because a handle may name this line while its use count is zero.
    if (e.socket != -1 || e.connecting > 0 || t->kind_use_count[kind] > 0) return false;
    for (int h = 0; h < max_lines; ++h) {
        if (t->stored_line[h] == kind + 1) return false;
    }
    return true;
}

// Shared tail of both open exports: it records the handle on success or clears its slot on
// failure, logs, and gives up the open lock last. A caller that gets here must not release the
// lock itself.
int finish_open(Process* p, int line_number, int rc, std::int16_t h, int retries, int timeout_ms) {
    if (rc != ok) {
        log_numbers(h, "***dll_vexo_open:: Leitung Com%ld: kann nicht geoeffnet werden, Fehler %ld", line_number + 1,
                    rc);
        // After a failure h may still be -1, when no handle was assigned, or may name a slot that
        // was already reserved. Only a real slot is cleared; without the range test, -1 would
        // index before the arrays.
        if (h >= 0 && h < max_lines) {
            p->shared->stored_line[h] = 0;
            p->shared->owner_pid[h] = 0;
            p->line_lock[h] = nullptr;
        }
    } else {
        // Clears the text kept for this line, so that dll_GetLastOsErrorText does not report an
        // earlier failure after a successful open.
        set_last_error(line_number, {});
        p->shared->stored_line[h] = static_cast<std::int16_t>(line_number + 1);
        p->shared->owner_pid[h] = p->owner;
        log_numbers(h, "dll_vexo_open:: Leitung Com%ld: wurde h_line=%ld zugewiesen", line_number + 1, h);
    }
    log_numbers(h, "Open: Timeout=%ld ms; Retries=%ld", timeout_ms, retries);
    log_error_code(rc, line_number, h);
    release_open_lock(line_number);
    return rc;
}

// The service behind a function-block selector, and the mode it runs with; -1 = refused.
struct FbService {
    int service;
    int mode;
};

// The selector picks a pair of services and the write flag picks one of the two: 178 reads through
// service 5 and writes through 12. Selectors 176, 186, 187 and 191 can only be read, so a write
// gives -1. 207 is not listed here; both callers turn it into 198 first.
FbService fb_service(int selector, bool write) {
    switch (selector) {
    case 176: case 186: case 187: return {write ? -1 : 6, -1};
    case 178: case 179: return {write ? 12 : 5, -1};
    case 191: return {write ? -1 : 23, -1};
    case 193: case 194: case 195: return {write ? 25 : 24, -2};
    case 196: case 197: return {write ? 27 : 26, -2};
    // Same services as 193 to 195, but with mode 0 instead of -2, so the two cases cannot be
    // merged.
    case 177: case 180: case 198: case 199: return {write ? 25 : 24, 0};
    default: return {-1, 0};
    }
}

// The frame every service export shares.
// The item a telegram names: device prefix, address and function code.
void address_item(RequestRecord& r, std::int16_t prefix, std::int16_t address, std::int16_t function) {
    r.prefix = prefix;
    r.address = address;
    r.function = function;
}

// Checks the handle, the board and the record in that order, then lets fill put in what is
// particular to the export and runs the request. The handle must be checked first because
// line_kind and get_request_record take it as it is. Missing caller data is not answered here but
// passed to run_request as data_present.
template <class Fill> std::int16_t run_service(int h_line, int service, bool data_present, Fill fill) {
    if (h_line < 0 || h_line >= max_lines) return bad_h_line;
    if (board_missing(line_kind(h_line))) return board_driver_missing;
    RequestRecord* r = get_request_record(h_line);
    if (r == nullptr) return line_unusable;
    if (r->h_line < 0) return table_not_ready;
    r->service = static_cast<std::int16_t>(service);
    // fill runs even when data_present is false, so the lambdas may store the caller's pointers
    // but must not read through them.
    fill(*r);
    const int rc = run_request(r, data_present);
    log_error_code(rc, line_kind(h_line), h_line);
    return static_cast<std::int16_t>(rc);
}

} // namespace

extern "C" {

std::int16_t dll_vexo_open(std::int16_t line_number, std::int16_t baud, std::int16_t data_bits,
                           std::int16_t retries, std::int16_t timeout_ms, std::int16_t* h_line) {
    Process* p = process();
    if (p == nullptr) return attach_refusal();
    if (h_line == nullptr) return missing_data;
    *h_line = -1;
    // No port lock name exists outside 0..127.
    if (line_number < 0 || line_number >= max_lines) return bad_h_line;
    // A COM index redirected to a serial-to-Ethernet bridge opens the bridge.
    if (redirected_ethernet_slot(line_number) >= 0) {
        // The slot is copied and its address handed to the Ethernet export, which takes the open
        // lock itself; that is why this branch stands before the lock is taken below. Baud rate
        // and data bits are dropped. The flag 1 lets a stored port of 0 become 5201.
        const EthernetSlot slot = p->shared->ethernet_slot[line_number];
        return dll_vexo_openEthernet(slot.ip, slot.port, retries, timeout_ms, 1, h_line);
    }
    // From here on every way out has to give the lock back, either directly or through
    // finish_open.
    if (const int rc = attach_open_lock(line_number); rc != ok) return static_cast<std::int16_t>(rc);
    // This happens for any line number, a placeholder included, so opening one placeholder closes
    // this process's earlier ones. It also comes before the board check, so an open refused for a
    // missing board has already given them up.
    close_own_placeholders(p);
    if (board_missing(line_number)) {
        release_open_lock(line_number);
        report_refusal(line_number, -1, "no board driver for the Profibus line (no CIF boards in the fieldbus plug-in)");
        return board_driver_missing;
    }
    std::int16_t h = -1;
    // h stays -1 unless open_command assigns a handle, and it is passed to the caller even when
    // the open fails.
    const int rc = open_command(line_number, baud, data_bits, retries, timeout_ms, &h);
    *h_line = h;
    return static_cast<std::int16_t>(finish_open(p, line_number, rc, h, retries, timeout_ms));
}

// Finds the table entry with the same address text and port, or claims one for a new address, then
// opens the line number that belongs to that entry. Callers naming the same address and port thus
// share one entry and one line number.
std::int16_t dll_vexo_openEthernet(const char* ip, std::int16_t port, std::int16_t retries, std::int16_t timeout_ms,
                                   std::int16_t flag, std::int16_t* h_line) {
    Process* p = process();
    if (p == nullptr) return attach_refusal();
    if (ip == nullptr || h_line == nullptr) return missing_data;
    *h_line = -1;
    // The entry, and with it the line number, is not known yet, so the lock is asked for with -1.
    // The search and the claim below must happen under it, or two processes could take the same
    // free entry.
    if (const int rc = attach_open_lock(-1); rc != ok) return static_cast<std::int16_t>(rc);
    // Only flag 1 replaces port 0; with another flag, 0 is searched for and stored as it is.
    if (flag == 1 && port == 0) port = 5201;
    char text[16] = {};
    std::strncpy(text, ip, 15);
    int match = -1, free_entry = -1;
    for (int i = 0; i < 32; ++i) {
        const EthernetEntry& e = p->shared->ethernet[i];
        // Remembers the first blank entry but keeps looking, since the wanted address may stand
        // further down. An entry whose socket is still open does not count as blank, whatever its
        // address says.
        if (free_entry < 0 && e.socket == -1 && std::strcmp(e.ip, "000.000.000.000") == 0) free_entry = i;
        if (std::strcmp(e.ip, text) == 0 && e.port == port) {
            match = i;
            break;
        }
    }
    // Notes whether this call claimed the entry. A failed open may undo only its own claim; an
    // entry that was already there may be in use by other handles.
    const bool filled = match < 0;
    if (filled) {
        // Runs only when no blank entry was found, so kept addresses are given up as late as
        // possible, the lowest index first.
        for (int i = 0; i < 32 && free_entry < 0; ++i) {
            if (entry_kept_only(p->shared, i)) free_entry = i;
        }
        if (free_entry < 0) {
            release_open_lock(-1);
            return no_free_ethernet;
        }
        match = free_entry;
        // Copies all 16 bytes, so the zero fill of text also wipes what was left of a longer
        // former address.
        std::memcpy(p->shared->ethernet[match].ip, text, sizeof text);
        p->shared->ethernet[match].port = port;
        p->shared->ethernet[match].owner_pid = 0;
        // What the entry's former address went through is not the new one's.
        p->shared->reconnect_count[match] = 0;
        forget_connect_result(ethernet_first + match);
    }
    // Done only once an entry is secured: the refusal for a full table leaves the placeholders
    // open.
    close_own_placeholders(p);
    const int line_number = ethernet_first + match;
    std::int16_t h = -1;
    // The caller gives no baud rate or data bits for an Ethernet line, so fixed values fill those
    // parameters of open_command.
    const int rc = open_command(line_number, 19200, 8, retries, timeout_ms, &h);
    if (rc != ok && filled) {
        // A failed open gives its entry back.
        std::memcpy(p->shared->ethernet[match].ip, "000.000.000.000", 16);
        // Together with the all-zero address this makes the entry blank again for the search
        // above. It must be done before finish_open, which gives up the lock.
        p->shared->ethernet[match].port = -1;
    }
    *h_line = h;
    return static_cast<std::int16_t>(finish_open(p, line_number, rc, h, retries, timeout_ms));
}

// The driver's close comes first and the table slot is freed last. If close_command fails, the
// handle keeps its slot and descriptor and the caller can try again with it.
std::int16_t dll_vexo_close(std::int16_t h_line) {
    Process* p = process();
    if (p == nullptr) return table_not_ready;
    if (h_line < 0 || h_line >= max_lines) return bad_h_line;
    // Zero means the handle has no line, so a second close of the same handle answers not_open and
    // touches nothing.
    if (p->shared->stored_line[h_line] == 0) return not_open;
    if (board_missing(line_kind(h_line))) return board_driver_missing;
    const int rc = close_command(h_line);
    if (rc != ok) {
        log_numbers(h_line, "***dll_vexo_close:: Leitung kann nicht geschlossen werden,(h_line=%ld) Fehler %ld",
                    h_line, rc);
        return static_cast<std::int16_t>(rc);
    }
    {
        // The mutex guards only this pointer and is let go before the descriptor is closed.
        std::lock_guard<std::mutex> guard(p->lines_mutex);
        p->line_lock[h_line] = nullptr;
    }
    if (p->line_fd[h_line] >= 0) {
        ::close(p->line_fd[h_line]);
        // Reset at once, because the system may give the same number to another file, which a
        // later close of this handle would otherwise shut.
        p->line_fd[h_line] = -1;
    }
    // Other processes see the handle as free from here on, so this follows the release of
    // everything this process held for it.
    p->shared->stored_line[h_line] = 0;
    p->shared->owner_pid[h_line] = 0;
    log_numbers(h_line, "dll_vexo_close:: Prozess(h_line=%ld) hat seine Leitung freigegeben", h_line);
    return ok;
}

// No shorter way out: an abort takes the same steps as a close and gives the same result codes.
std::int16_t dll_vexo_abort(std::int16_t h_line) { return dll_vexo_close(h_line); }

std::int16_t dll_vexo_exit(void) {
    const int rc = close_all_command();
    if (rc == ok) {
        log_numbers(-1, "dll_vexo_exit() erfolgreich beendet");
    } else {
        log_numbers(-1, "***dll_vexo_exit() mit dem Fehler %ld beendet", rc);
    }
    return static_cast<std::int16_t>(rc);
}

// Compares under the line's lock, which is given back before the result is returned. Any failure
// to hold the line, whatever its cause, is answered as lock_failed. The last parameter is not
// used.
std::int16_t dll_vexo_CheckActivity(std::int16_t h_line, std::uint32_t low, std::uint32_t high, std::int16_t) {
    zm::platform::NamedLock* held = nullptr;
    if (hold_line(h_line, &held) != ok) return lock_failed;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296; a high half with its top bit set gives a negative limit.
    const std::int64_t limit = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    const int rc = check_activity(h_line, limit);
    let_go_line(h_line, held);
    return static_cast<std::int16_t>(rc);
}

std::int16_t dll_check_txlcon(std::int16_t line_number) {
    if (redirected_ethernet_slot(line_number) >= 0) line_number = static_cast<std::int16_t>(line_number + 60);
    const int rc = check_cable(line_number);
    log_error_code(rc, line_number, -1);
    return static_cast<std::int16_t>(rc);
}

std::int16_t dll_set_DTR_RTS(std::int16_t line_number, std::int16_t dtr, std::int16_t rts) {
    // Same shift as in dll_check_txlcon, so both exports reach the same line for a redirected
    // index.
    if (redirected_ethernet_slot(line_number) >= 0) line_number = static_cast<std::int16_t>(line_number + 60);
    const int rc = set_dtr_rts(line_number, dtr, rts);
    log_error_code(rc, line_number, -1);
    return static_cast<std::int16_t>(rc);
}

// A null path changes nothing and gives 0. Up to 255 characters are accepted; 256 or more are
// refused and the former path stays. Without process state the path is not kept, and the result is
// still 0.
std::int32_t dll_setDemoPath(const char* path) {
    if (path == nullptr) return 0;
    if (std::strlen(path) > 255) return demo_path_too_long;
    if (Process* p = process()) p->demo_path = path;
    return 0;
}

// Both version calls hand out the library's own text, not a copy, so the caller must not change or
// free it.
const char* dll_GetZlkVersion(void) { return version_text; }
const char* dll_GetVersion(void) { return version_text; }

// Returns the number of characters copied, without the closing zero. A length of 1 gives an empty
// string and 0.
std::int16_t dll_GetVersionString(char* buffer, std::int16_t length) {
    if (buffer == nullptr || length <= 0) return nothing_to_share;
    // Never past the given length: a short buffer gets the start of the text.
    const std::size_t n = std::min<std::size_t>(std::strlen(version_text), static_cast<std::size_t>(length - 1));
    std::memcpy(buffer, version_text, n);
    buffer[n] = '\0';
    return static_cast<std::int16_t>(n);
}

std::int16_t dll_GetLastOsErrorText(std::int16_t line_number, char* buffer, std::int16_t length) {
    if (buffer == nullptr || length <= 0) return nothing_to_share;
    std::string text = last_error(line_number);
    // A line without a text of its own falls back to the one stored under -1, which belongs to no
    // line.
    if (text.empty() && line_number != -1) text = last_error(-1);
    // One byte is kept for the closing zero: a text of 40 characters in a buffer of 16 gives 15
    // characters and the result 15.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<std::int16_t>(n);
}

// Repeats the checks of run_service in the same order instead of calling it, because it logs a
// missing board itself and reports the elapsed time before the error code. Calls refused by these
// checks log no time.
std::int16_t dll_ali_dir(std::int16_t h_line, std::int16_t capacity, char* answer, const char* request,
                         std::int16_t* answer_length) {
    const std::uint32_t start = zm::platform::current_clock().tick_ms();
    if (h_line < 0 || h_line >= max_lines) return bad_h_line;
    if (board_missing(line_kind(h_line))) {
        log_numbers(h_line, "dll_ali_dir: No Hilscher-DLL");
        return board_driver_missing;
    }
    RequestRecord* r = get_request_record(h_line);
    if (r == nullptr) return line_unusable;
    if (r->h_line < 0) return table_not_ready;
    // The answer length word is required: the decoder writes it.
    const bool present = answer != nullptr && request != nullptr && answer_length != nullptr && capacity > 0;
    r->service = 8;
    // present is tested first, so request is read only when it is not null. Requests with another
    // first letter leave mode and address as the record came.
    if (present && request[0] == 'Z') {
        r->mode = -2;
        r->address = -1;
    }
    r->answer = answer;
    r->answer_capacity = capacity;
    r->answer_length = answer_length;
    r->request = request;
    // Set before the run so that a request failing early leaves a length of 0, not an old value.
    // The pointer can be null here, since incomplete data is refused only in run_request.
    if (answer_length != nullptr) *answer_length = 0;
    const int rc = run_request(r, present);
    const long elapsed_ms = static_cast<long>(zm::platform::current_clock().tick_ms() - start);
    // Milliseconds are shown as seconds with three padded decimals: 1005 ms is logged as 1.005.
    log_numbers(h_line, "tAliDir=%ld.%03ld ", elapsed_ms / 1000, elapsed_ms % 1000);
    log_error_code(rc, line_kind(h_line), h_line);
    return static_cast<std::int16_t>(rc);
}

std::int16_t dll_ali_real_read(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                               float* answer, std::int16_t mode) {
    return run_service(h, 2, answer != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        // Mode 1 is folded into 0 here and in dll_ali_real_write; the integer and state calls pass
        // it on unchanged.
        r.mode = mode == 1 ? 0 : mode;
        r.answer = answer;
        // The answer buffer also serves as the request pointer, as in the other reads built on
        // run_service. Only dll_ali_dir has separate buffers for the two.
        r.request = answer;
    });
}

std::int16_t dll_ali_int_read(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                              std::int16_t* answer, std::int16_t mode) {
    return run_service(h, 3, answer != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        r.answer = answer;
        r.request = answer;
    });
}

std::int16_t dll_ali_state_read(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                                std::int16_t* answer, std::int16_t mode) {
    return run_service(h, 4, answer != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        r.answer = answer;
        r.request = answer;
    });
}

std::int16_t dll_ali_str_read(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                              std::int16_t capacity, char* answer, std::int16_t mode, std::int16_t* answer_length) {
    // A capacity of zero or less counts as missing data, just like a null buffer.
    return run_service(h, 7, answer != nullptr && capacity > 0, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        r.answer = answer;
        r.answer_capacity = capacity;
        r.answer_length = answer_length;
        r.request = answer;
    });
}

std::int16_t dll_ali_real_write(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                                float value, std::int16_t mode) {
    // The value is passed by copy, so there is no pointer that could be missing and data_present
    // is always true.
    return run_service(h, 9, true, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode == 1 ? 0 : mode;
        r.real_value = value;
    });
}

std::int16_t dll_ali_int_write(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                               std::int16_t value, std::int16_t mode) {
    return run_service(h, 10, true, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        r.int_value = value;
    });
}

std::int16_t dll_ali_cntrl_write(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                                 std::uint8_t value, std::int16_t mode) {
    return run_service(h, 11, true, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        // The value is an unsigned byte, so 200 goes into the record as 200 and not as a negative
        // number.
        r.int_value = value;
    });
}

std::int16_t dll_ali_str_write(std::int16_t h, std::int16_t prefix, std::int16_t address, std::int16_t function,
                               const char* text, std::int16_t mode) {
    return run_service(h, 14, text != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        // Only the pointer is stored here, so the text must stay valid until the call returns.
        r.request = text;
    });
}

std::int16_t dll_ali_cluster_read(std::int16_t h, std::int16_t prefix, std::int16_t function, float* reals24) {
    // Sets neither address nor mode, which stay as the record came. The buffer arrives without a
    // length, so its size cannot be checked here and is up to the caller.
    return run_service(h, 15, reals24 != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.function = function;
        r.answer = reals24;
        r.request = reals24;
    });
}

std::int16_t dll_ali_block_real_read(std::int16_t h, std::int16_t prefix, std::int16_t address,
                                     std::int16_t function, float* nine, std::int16_t mode) {
    return run_service(h, 18, nine != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        // Unlike in dll_ali_real_read, mode 1 is not folded into 0.
        r.mode = mode;
        r.answer = nine;
        r.request = nine;
    });
}

std::int16_t dll_ali_block_int_read(std::int16_t h, std::int16_t prefix, std::int16_t address,
                                    std::int16_t function, std::int16_t* nine, std::int16_t mode) {
    return run_service(h, 28, nine != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode;
        r.answer = nine;
        r.request = nine;
    });
}

std::int16_t dll_ali_group_list_read(std::int16_t h, std::int16_t prefix, std::int16_t group, std::int16_t* list) {
    return run_service(h, 19, list != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        // The group number goes into selector here, whereas dll_ali_group_read puts it into
        // address and uses selector for the sub-service.
        r.selector = group;
        r.answer = list;
        r.request = list;
    });
}

std::int16_t dll_ali_group_list_write(std::int16_t h, std::int16_t prefix, std::int16_t group,
                                      const std::int16_t* list) {
    // Only request is set: the list is sent, and no answer buffer is given.
    return run_service(h, 20, list != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.selector = group;
        r.request = list;
    });
}

std::int16_t dll_ali_cntrl_bit_read(std::int16_t h, std::int16_t prefix, std::int16_t address,
                                    std::int16_t selector, std::int16_t* answer, std::int16_t mode) {
    // The selector takes the place of a function code, so the fields are set one by one and
    // function is left alone.
    return run_service(h, 21, answer != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = address;
        r.selector = selector;
        r.mode = mode;
        r.answer = answer;
        r.request = answer;
    });
}

std::int16_t dll_ali_cntrl_bit_write(std::int16_t h, std::int16_t prefix, std::int16_t address,
                                     std::int16_t selector, std::int16_t value, std::int16_t mode) {
    return run_service(h, 22, true, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = address;
        r.selector = selector;
        r.mode = mode;
        r.int_value = value;
    });
}

std::int16_t dll_ali_block_0_read(std::int16_t h, std::int16_t prefix, std::int16_t address, zlk_block_record* record,
                                  std::int16_t mode) {
    return run_service(h, 17, record != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = address;
        // Mode 0 becomes -2 and other modes pass unchanged. dll_ali_block_state_real_read uses the
        // same service 17 and mode rule, but names a function code as well.
        r.mode = mode == 0 ? -2 : mode;
        r.answer = record;
        r.request = record;
    });
}

std::int16_t dll_ali_block_state_real_read(std::int16_t h, std::int16_t prefix, std::int16_t address,
                                           std::int16_t function, zlk_block_record* record, std::int16_t mode) {
    return run_service(h, 17, record != nullptr, [&](RequestRecord& r) {
        address_item(r, prefix, address, function);
        r.mode = mode == 0 ? -2 : mode;
        r.answer = record;
        r.request = record;
    });
}

std::int16_t dll_ali_group_read(std::int16_t h, std::int16_t prefix, std::int16_t group, std::int16_t sub_service,
                                std::uint8_t* records) {
    return run_service(h, 1, records != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = group;
        r.selector = sub_service;
        r.answer = records;
        r.request = records;
    });
}

std::int16_t dll_ali_tmx47_state_read(std::int16_t h, std::int16_t prefix, std::uint8_t* states) {
    return run_service(h, 16, states != nullptr, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.answer = states;
        r.request = states;
    });
}

std::int16_t dll_ali_fb_read(std::int16_t h, std::int16_t prefix, std::int16_t address, zlk_fb_value_record* rec) {
    // The selector has to be read before run_service can be called, so a null record is answered
    // here. A bad handle is still reported ahead of the missing record.
    if (rec == nullptr) return h < 0 || h >= max_lines ? bad_h_line : missing_data;
    // Changes the caller's own record, which still holds 198 after the call. The read then runs as
    // service 24 with mode 0.
    if (rec->selector == 207) rec->selector = 198;
    const FbService s = fb_service(rec->selector, false);
    if (s.service < 0) return bad_selector;
    return run_service(h, s.service, true, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = address;
        r.mode = static_cast<std::int16_t>(s.mode);
        r.selector = rec->selector;
        r.answer = rec;
        r.request = rec;
    });
}

std::int16_t dll_ali_fb_write(std::int16_t h, std::int16_t prefix, std::int16_t address, zlk_fb_value_record* rec) {
    if (rec == nullptr) return h < 0 || h >= max_lines ? bad_h_line : missing_data;
    // Must be noted before the selector is overwritten, since afterwards 207 and 198 look alike.
    const bool wide = rec->selector == 207;
    if (wide) rec->selector = 198;
    const FbService s = fb_service(rec->selector, true);
    if (s.service < 0) return bad_selector;
    return run_service(h, s.service, true, [&](RequestRecord& r) {
        r.prefix = prefix;
        r.address = address;
        r.mode = static_cast<std::int16_t>(s.mode);
        r.selector = rec->selector;
        r.answer = rec; // the builders set the record's status (and item) as they send
        r.request = rec;
        // The one difference between 207 and 198 on a write: both run service 25 with mode 0, but
        // 207 sets this limit. Other selectors leave the limit as the record came.
        if (wide) r.real_limit = 999999;
    });
}

} // extern "C"

// The library leaves the shared table when it is unloaded or the process ends.
__attribute__((destructor)) static void zlink32_unload() { detach_process(); }
