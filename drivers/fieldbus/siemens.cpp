// DPV1 through the DP library, or as OPC items of the board's OPC server, chosen per board
// by UseSiemensOPC<n>. Both map a request to a slot and index as the CIF board path does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/fieldbus/boards.h"
#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/opc_client.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/user_box.h"

namespace zm::fieldbus {

namespace {

constexpr const char* registry_key = "Software\\Qoravex\\ZLINK32";
constexpr const char* opc_group = "QXSModbus";
// The parameter block registers the slaves 0..99 only.
constexpr int max_dp_slave = 99;
constexpr int opc_not_prepared = -17; // the OPC client's answer when it cannot start at all

// Shifts a library status into the driver's own result range: 0 stays ok, 5 becomes -2005. A
// negative status moves upwards, so -3 becomes -1997.
int dp_status(int s) { return s == 0 ? ok : -2000 - s; }

void store_result(int board, int rc) { board_state().last_result[board] = static_cast<std::int16_t>(rc); }

// Boards count from 0 here but from 1 in the registry, so board 0 reads UseSiemensOPC1. A missing
// number falls back to the DP library (0) and a 150 ms wait; a missing text, or one of 256
// characters or more, leaves the default of SiemensSettings.
SiemensSettings read_settings(int board) {
    const auto registry = platform::Registry::load();
    const std::string n = std::to_string(board + 1);
    SiemensSettings s;
    s.use_opc = static_cast<int>(registry.get_dword(registry_key, "UseSiemensOPC" + n).value_or(0));
    s.wait_after_add_ms = static_cast<int>(registry.get_dword(registry_key, "WaitAfterAddItem" + n).value_or(150));
    if (auto text = registry.get_string(registry_key, "OPCItemPrefix" + n); text && text->size() < 256) {
        s.item_prefix = *text;
    }
    if (auto text = registry.get_string(registry_key, "SiemensOPC" + n); text && text->size() < 256) {
        s.prog_id = *text;
    }
    return s;
}

// Besides returning the wait, this raises a time-out below 100 ms in the shared table itself: a
// stored 40 reads 100 from then on, for whoever uses that h_line's entry.
int wait_of(int h_line) {
    SharedFieldTable* t = process()->shared;
    const int wait = std::max<int>(t->timeout_ms[h_line], 100);
    t->timeout_ms[h_line] = static_cast<std::int16_t>(wait);
    return wait;
}

std::string hex_text(const std::uint8_t* data, int n) {
    std::string out;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", data[i]);
        out += b;
    }
    return out;
}

// One DP library request of `kind` (3 write, 4 read) until its result comes; 0, a status,
// or -7 when the deadline passed (`*timed` set).
int dp_attempt(int h_line, int board, int slave, platform::DpRequest& record, int kind, bool* timed) {
    platform::DpLibrary* dp = platform::dp_library();
    *timed = false;
    const int wait = wait_of(h_line);
    // The handle is fetched anew for each attempt and kept in the record, since poll is asked with
    // it.
    if (const int s = dp->request_handle(slave, &record.handle); s != 0) return dp_status(s);
    const int s = kind == 3 ? dp->write(board + 1, record) : dp->read(board + 1, record);
    if (s != 0) return dp_status(s);
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t deadline = clock.tick_ms() + static_cast<std::uint32_t>(wait);
    while (!platform::deadline_reached(clock.tick_ms(), deadline)) {
        int got_kind = 0, got_board = 0;
        platform::DpRequest done;
        // A failing poll ends the attempt with `*timed` still false, which tells dp_request not to
        // try again.
        if (const int st = dp->poll(record.handle, &got_kind, &got_board, &done); st != 0) return dp_status(st);
        // A result of another kind or for another board is dropped, and polling goes on until the
        // deadline.
        if (got_kind == kind && got_board == board + 1) {
            // The finished record replaces the caller's, so a read finds its data and length here.
            // Until then only the handle has changed, and a retry can send the same record again.
            record = done;
            return ok;
        }
        clock.sleep_ms(1);
    }
    *timed = true;
    return timed_out;
}

// A request with the h_line's retries for passing deadlines.
int dp_request(int h_line, int board, int slave, platform::DpRequest& record, int kind) {
    const int retries = process()->shared->retries[h_line];
    for (int retry = 0;; ++retry) {
        bool timed = false;
        const int rc = dp_attempt(h_line, board, slave, record, kind, &timed);
        if (!timed) return rc;
        // The first attempt is retry 0: with 2 retries the request goes out up to three times,
        // each with a full wait.
        if (retry >= retries) {
            store_result(board, timed_out);
            return timed_out;
        }
    }
}

// Registers the slave if needed, maps the Modbus request to a DPV1 record, sends it and turns the
// finished record back into a Modbus answer. Each step depends on the one before, so the first
// failure ends the transaction.
int dp_transact(int h_line, int board, Transaction& tx) {
    platform::DpLibrary* dp = platform::dp_library();
    if (dp == nullptr) return board_library_missing;
    BoardState& s = board_state();
    const int slave = tx.request.slave;
    if (slave > max_dp_slave) return invalid_parameter;
    // A 2 in byte 9 + slave marks a registered slave; slave 5 has byte 14. The library is given
    // the block at open, so a new slave means closing the board and opening it again with the
    // extended block. Later requests to that slave skip this.
    if (s.dp_parameters[9 + slave] != 2) {
        dp->close(board + 1);
        s.dp_parameters[9 + slave] = 2;
        if (const int st = dp->open(s.dp_parameters.data()); st != 0) return dp_status(st);
    }
    const Dpv1Access a = dpv1_access(tx.request, tx.selector, s.format[board]);
    const bool write = tx.request.function == 6 || tx.request.function == 16;
    // Some accesses need three bytes written to index 251 of the same slot first. That write has
    // to finish before the record itself goes out, so its failure stops the request.
    if (a.pre_telegram) {
        platform::DpRequest pre;
        pre.slot = a.slot;
        pre.index = 251;
        pre.length = 3;
        std::memcpy(pre.data, a.pre, 3);
        if (const int rc = dp_request(h_line, board, slave, pre, 3); rc != ok) return rc;
    }
    platform::DpRequest record;
    record.slot = a.slot;
    record.index = a.index;
    record.length = a.length;
    if (write) std::memcpy(record.data, a.data, a.length);
    log_text(h_line, 'p', hex_text(record.data, write ? record.length : 0));
    if (const int rc = dp_request(h_line, board, slave, record, write ? 3 : 4); rc != ok) return rc;
    const int rc = modbus_answer_from_dpv1(tx.request, record.data, record.length, a.mode, s.format[board], tx.answer,
                                           tx.answer_size, &tx.out_length);
    store_result(board, rc);
    return rc;
}

// Makes `item` the group's one item, unless it is already.
int switch_item(const std::string& item, int wait_after_add_ms) {
    BoardState& s = board_state();
    // Requests for the same item return here and skip the wait after adding, which is spent only
    // when the item changes.
    if (item == s.current_item) return ok;
    OpcClient& opc = opc_client();
    if (!s.current_item.empty() && opc.remove_item(s.opc_server, opc_group, s.current_item, false) == 0) {
        s.current_item.clear();
    }
    // If the add fails after the old item was removed, current_item is empty, so the next call
    // adds again.
    if (const int rc = opc.add_item(s.opc_server, opc_group, item, "", false, 500); rc != 0) return rc;
    s.current_item = item;
    platform::current_clock().sleep_ms(static_cast<std::uint32_t>(wait_after_add_ms));
    return ok;
}

// The stored result keeps the client's own number while the caller gets the shifted one: 7 is
// stored as 7 and returned as -2007. A time-out keeps its code in both, so callers can recognise
// it.
int opc_failure(int board, int r) {
    store_result(board, r);
    return r == timed_out ? timed_out : -2000 - r;
}

int opc_transact(int h_line, int board, Transaction& tx) {
    BoardState& s = board_state();
    const SiemensSettings& settings = s.siemens[board];
    const int format = s.format[board];
    const Dpv1Access a = dpv1_access(tx.request, tx.selector, format);
    const bool write = tx.request.function == 6 || tx.request.function == 16;
    // Writes with selector 0 are tunnelled when the prefix contains "DP2:": the Modbus frame
    // itself is sent instead of a mapped record. Reads take the mapped way whatever the prefix.
    const bool tunnel = write && tx.selector == 0 && settings.item_prefix.find("DP2:") != std::string::npos;
    OpcClient& opc = opc_client();
    // The pre-telegram is an item of its own, so such a request needs two items in turn, index 251
    // and then the data item. It is written once; the retries below cover only the main item.
    if (a.pre_telegram) {
        const std::string pre_item =
            opc_item_name(settings.item_prefix, tx.request.slave, a.slot, 251, 3, tx.selector != 0);
        if (const int rc = switch_item(pre_item, settings.wait_after_add_ms); rc != ok) return rc;
        int item_error = 0;
        if (const int r = opc.write_item(s.opc_server, opc_group, pre_item, a.pre, 3, &item_error); r != 0) {
            return -2000 - r;
        }
    }
    std::uint8_t data[1024] = {};
    int length = a.length;
    std::string item;
    if (tunnel) {
        // The whole RTU request without its CRC goes to slot 0, index 254.
        std::uint8_t frame[max_rtu_request];
        // A length below 2 cannot hold a CRC and would make the copy length negative. A
        // single-register write has 8 bytes, so 6 are copied and the other 234 of the 240 sent
        // stay zero.
        const int n = build_rtu_request(tx.request, frame, sizeof frame);
        if (n < 2) return invalid_parameter;
        std::memcpy(data, frame, static_cast<std::size_t>(n - 2));
        length = 240;
        item = opc_item_name(settings.item_prefix, tx.request.slave, 0, 254, 240, false);
    } else {
        std::memcpy(data, a.data, a.length);
        item = opc_item_name(settings.item_prefix, tx.request.slave, a.slot, a.index, a.length, tx.selector != 0);
    }
    log_text(h_line, 'p', item);
    const int retries = process()->shared->retries[h_line];
    for (int retry = 0;; ++retry) {
        wait_of(h_line);
        if (const int rc = switch_item(item, settings.wait_after_add_ms); rc != ok) return rc;
        int item_error = 0;
        int r = 0;
        if (write) {
            r = opc.write_item(s.opc_server, opc_group, item, data, length, &item_error);
            if (r == 0) {
                log_text(h_line, 'p', "Daten= " + hex_text(data, length));
                store_result(board, ok);
                return ok;
            }
        } else {
            std::uint8_t read[256] = {};
            std::int64_t stamp = 0;
            r = opc.read_item(s.opc_server, opc_group, item, read, length, &item_error, &stamp);
            if (r == 0) {
                // Once the item was read the outcome is final: a mapping error is returned without
                // another read, as the retries are for failed item accesses.
                const int rc = modbus_answer_from_dpv1(tx.request, read, length, a.mode, format, tx.answer,
                                                       tx.answer_size, &tx.out_length);
                if (rc == ok) log_bytes(h_line, 'q', tx.answer, tx.out_length);
                store_result(board, rc);
                return rc;
            }
        }
        if (retry >= retries) return opc_failure(board, r);
        log_text(h_line, 'q', std::string(write ? "OPC retry write. Retry=" : "OPC retry read. Retry=") +
                                  std::to_string(retry + 1));
    }
}

} // namespace

int opc_open(const std::string& prog_id, const std::string& node, int* server, int h_line) {
    std::string why;
    const int rc = opc_client().open(prog_id, node, server, &why);
    if (!why.empty()) {
        log_text(h_line, 'M', why);
        // Preparing the connection or making it is the user's to see; items and groups
        // answer by result only.
        if (rc == opc_not_prepared) {
            platform::show_user_box("InitError", why);
        } else {
            platform::show_user_box("Error", why + "\n");
        }
    }
    log_text(h_line, 'M', "OPC_Open = " + std::to_string(rc));
    return rc;
}

int siemens_open(int h_line, int line) {
    const int board = line - board_first;
    BoardState& s = board_state();
    SharedFieldTable* t = process()->shared;
    s.siemens[board] = read_settings(board);
    s.format[board] = read_board_format(board);
    if (s.siemens[board].use_opc < 1) {
        platform::DpLibrary* dp = platform::dp_library();
        if (dp == nullptr) return board_library_missing;
        auto& block = s.dp_parameters;
        for (int slave = 0; slave <= max_dp_slave; ++slave) {
            // Registrations survive only while dp_open is set; otherwise each slave mark becomes
            // 0, and dp_transact adds slaves as requests reach them.
            if (!(s.dp_open && block[9 + slave] == 2)) block[9 + slave] = 0;
        }
        block[0] = static_cast<std::uint8_t>(board + 1);
        block[1] = 80;
        block[2] = 0;
        block[3] = 100;
        if (const int st = dp->open(block.data()); st != 0) return dp_status(st);
        // A count of 0 or below restarts at 1, so the handle is positive; siemens_transact takes a
        // negative one as not open.
        t->board_count = static_cast<std::int16_t>(t->board_count <= 0 ? 1 : t->board_count + 1);
        t->os_handle[h_line] = t->board_count;
    } else if (s.opc && s.opc_server >= 0) {
        // The boards share one OPC connection: a further board takes over its server handle and
        // makes no new one.
        t->os_handle[h_line] = s.opc_server;
    } else {
        int server = -1;
        const int rc = opc_open(s.siemens[board].prog_id, "", &server, h_line);
        if (rc != 0) return rc;
        s.opc_server = server;
        // A new connection has none of this driver's items yet; a remembered name would make
        // switch_item skip the add.
        s.current_item.clear();
        s.opc = true;
        t->os_handle[h_line] = server;
    }
    log_text(h_line, 'M', "Formatpar.= " + std::to_string(s.format[board]));
    // Set for OPC boards as well, since siemens_close does nothing without it.
    s.dp_open = true;
    return ok;
}

int siemens_close(int, int line) {
    SharedFieldTable* t = process()->shared;
    BoardState& s = board_state();
    if (t->use_count[line] > 0 || !s.dp_open) return ok;
    int st = 0;
    // The way to close follows the connection that was made, not the registry, which may have
    // changed since the open.
    if (s.opc) {
        opc_client().close(s.opc_server);
        s.opc = false;
        s.opc_server = -1;
        s.current_item.clear();
    } else if (platform::DpLibrary* dp = platform::dp_library()) {
        st = dp->close(line - board_first + 1);
        t->board_count = static_cast<std::int16_t>(std::max(0, t->board_count - 1));
    }
    s.dp_open = false;
    return dp_status(st);
}

int siemens_transact(int h_line, int line, Transaction& tx) {
    // Cleared before the checks, so a request refused below does not leave the start of an older
    // answer in the buffer.
    if (tx.answer != nullptr && tx.answer_size > 0) tx.answer[0] = 0;
    if (!is_board(line)) return bad_line;
    if (process()->shared->os_handle[h_line] < 0) return not_open;
    const int board = line - board_first;
    return board_state().opc ? opc_transact(h_line, board, tx) : dp_transact(h_line, board, tx);
}

} // namespace zm::fieldbus
