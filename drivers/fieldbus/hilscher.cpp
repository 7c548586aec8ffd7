// DPV1 through a CIF board: each Modbus request goes to the slave as a DPV1 read or write
// message, answered by a message of the same command, number, slot and index.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/fieldbus/boards.h"
#include "drivers/fieldbus/driver.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/clock.h"

namespace zm::fieldbus {

namespace {

constexpr int cmd_class1 = 17, cmd_class2 = 33, cmd_class_check = 66, cmd_initiate = 32, cmd_abort = 47,
              cmd_parameters = 80;

// Numbers run from 1 to 255 and then start at 1 again, so 0 is not handed out. They let answers()
// tell the reply to one request from a late reply to another.
std::uint8_t next_number() {
    BoardState& s = board_state();
    s.sequence = static_cast<std::uint8_t>(s.sequence >= 255 ? 1 : s.sequence + 1);
    return s.sequence;
}

// Byte 2 counts the data behind the 8-byte header: the class check, with 8 data bytes, is 16 bytes
// long.
int message_length(const std::uint8_t* m) { return m[2] + 8; }

// The command sits at byte 6 of a request but at byte 4 of an answer; the number is at byte 3 in
// both. Control messages are compared without slot and index, because bytes 10 to 12 hold other
// data there.
bool answers(const std::uint8_t* answer, const std::uint8_t* request, bool slot_and_index) {
    if (answer[4] != request[6] || answer[3] != request[3]) return false;
    return !slot_and_index || (answer[10] == request[10] && answer[11] == request[11] && answer[12] == request[12]);
}

// A message of the board protocol other than a DPV1 access: header, command, data bytes.
void control_message(std::uint8_t* m, int command, std::initializer_list<int> data) {
    std::memset(m, 0, dpv1_message_size);
    m[0] = 3;
    m[1] = 16;
    m[2] = static_cast<std::uint8_t>(data.size());
    m[3] = next_number();
    m[6] = static_cast<std::uint8_t>(command);
    int at = 8;
    for (int v : data) m[at++] = static_cast<std::uint8_t>(v);
}

void store_result(int board, int rc) { board_state().last_result[board] = static_cast<std::int16_t>(rc); }

// Puts a message and waits for its answer (same command and number), which replaces it.
// A negative time-out puts without waiting.
int board_request(int h_line, int board, std::uint8_t* message, int timeout_ms) {
    platform::CifBoards* cif = platform::cif_boards();
    if (cif == nullptr) return board_library_missing;
    log_bytes(h_line, 'p', message, message_length(message));
    const bool no_answer = timeout_ms < 0;
    // Even a put without waiting gets 100 ms, since the negative value only says that no answer is
    // wanted.
    const int t = std::max(timeout_ms, 100);
    if (const int s = cif->put_message(board, message, t); s != 0) return s - 1000;
    if (no_answer) return ok;
    platform::Clock& clock = platform::current_clock();
    const int retries = process()->shared->retries[h_line];
    std::uint8_t answer[dpv1_message_size];
    // The first put is not counted as a retry: with retries at 2 the message goes out three times
    // before timed_out. Each resend keeps its number, so a late answer to an earlier put still
    // matches.
    for (int retry = 0;;) {
        const std::uint32_t deadline = clock.tick_ms() + static_cast<std::uint32_t>(t);
        while (!platform::deadline_reached(clock.tick_ms(), deadline)) {
            std::memset(answer, 0, sizeof answer);
            const int s = cif->get_message(board, answer, t);
            if (s != 0 || !answers(answer, message, false)) continue;
            log_bytes(h_line, 'q', answer, message_length(answer));
            // An error reported by the slave or board ends the request at once as 1000 plus its
            // code; only silence leads to a resend. `message` then still holds the request.
            if (answer[5] != 0) return 1000 + answer[5];
            std::memcpy(message, answer, sizeof answer);
            return ok;
        }
        if (++retry > retries) {
            store_result(board, timed_out);
            return timed_out;
        }
        sched_yield();
        log_bytes(h_line, 'p', message, message_length(message));
        if (const int s = cif->put_message(board, message, t); s != 0) return s - 1000;
    }
}

// The slave's master class, asked once per board and slave.
int ensure_master_class(int h_line, int board, int slave) {
    SharedFieldTable* t = process()->shared;
    // The reference points into the shared table, so assigning to it records the class for later
    // calls. -1 means not asked yet, 0 class 1 and 1 class 2.
    std::int8_t& entry = t->master_class[board][slave];
    if (entry != -1) return ok;
    std::uint8_t m[dpv1_message_size];
    control_message(m, cmd_class_check, {slave, 0, 0, 0, 0, 0, 10, 3});
    if (const int rc = board_request(h_line, board, m, t->timeout_ms[h_line]); rc != ok) return rc;
    // `m` now holds the answer, because board_request copies it over the request when it succeeds.
    if (m[19] == 0) {
        entry = 0;
        log_text(h_line, 'M', "C1Master");
        return ok;
    }
    entry = 1;
    control_message(m, cmd_initiate, {slave, 0, 100, 1, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0});
    const int rc = board_request(h_line, board, m, t->timeout_ms[h_line]);
    log_text(h_line, 'M', "C2Master");
    return rc;
}

enum class Wait { matched, deadline };

// Gets messages until the one answering `request` comes or the deadline passes.
Wait await_answer(int h_line, int board, const std::uint8_t* request, int t, std::uint8_t* answer, int* status,
                  bool log_strays) {
    platform::CifBoards* cif = platform::cif_boards();
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t deadline = clock.tick_ms() + static_cast<std::uint32_t>(t);
    while (!platform::deadline_reached(clock.tick_ms(), deadline)) {
        // Cleared before each get, so that a short message cannot be matched or logged with bytes
        // left from the one before.
        std::memset(answer, 0, dpv1_message_size);
        *status = cif->get_message(board, answer, t);
        if (*status != 0) continue;
        if (log_strays) log_bytes(h_line, 'Q', answer, message_length(answer));
        // Messages that differ in command, number, slot or index are dropped and the wait goes on
        // against the same deadline, so strays do not lengthen it.
        if (answers(answer, request, true)) return Wait::matched;
        if (log_strays) log_text(h_line, 'X', "Falsches Telegramm ???");
    }
    return Wait::deadline;
}

// Writes the register and byte count to index 251 before a read there.
int pre_telegram(int h_line, int board, int command, int slave, const Dpv1Access& a, int t) {
    platform::CifBoards* cif = platform::cif_boards();
    const int retries = process()->shared->retries[h_line];
    std::uint8_t m[dpv1_message_size], answer[dpv1_message_size];
    // Built once before the loop, so each resend carries the same number and an answer to any of
    // them counts.
    build_dpv1_message(m, next_number(), command, slave, a.slot, 251, a.pre, 3, 2);
    int rc = timed_out;
    for (int retry = 0;; ++retry) {
        log_bytes(h_line, 'P', m, message_length(m));
        // A failed put ends the loop at once, while a time-out or an error answer is tried again
        // until the retries are used up.
        if (const int s = cif->put_message(board, m, t); s != 0) {
            rc = s;
            break;
        }
        int status = 0;
        if (await_answer(h_line, board, m, t, answer, &status, true) == Wait::matched) {
            if (answer[5] == 0) return ok;
            rc = 1000 + answer[5];
        } else {
            rc = timed_out;
        }
        if (retry >= retries) break;
    }
    store_result(board, rc);
    return rc;
}

} // namespace

int hilscher_open(int h_line, int line) {
    platform::CifBoards* cif = platform::cif_boards();
    if (cif == nullptr) return board_library_missing;
    const int board = line - board_first;
    Process* p = process();
    BoardState& s = board_state();
    // hilscher_transact reads the format from here for each access and for decoding the answer.
    s.format[board] = read_board_format(board);
    if (const int rc = cif->probe(); rc != 0) return rc - 1000;
    if (const int rc = cif->start(board); rc != 0) return rc - 1000;
    s.cif_open = true;
    SharedFieldTable* t = p->shared;
    t->board_count = static_cast<std::int16_t>(t->board_count <= 0 ? 1 : t->board_count + 1);
    // The count is at least 1 here, so the handle is never negative; hilscher_transact takes a
    // negative handle as not open.
    t->os_handle[h_line] = t->board_count;
    log_text(h_line, 'M', "Formatpar.= " + std::to_string(s.format[board]));
    // The board's parameters are asked once; the answer does not matter to the open.
    std::uint8_t m[dpv1_message_size];
    control_message(m, cmd_parameters, {0, 127, 0, 0, 10});
    board_request(h_line, board, m, t->timeout_ms[h_line]);
    return ok;
}

int hilscher_close(int h_line, int line) {
    Process* p = process();
    SharedFieldTable* t = p->shared;
    BoardState& s = board_state();
    platform::CifBoards* cif = platform::cif_boards();
    // mbus_line_close lowers the use count before it calls here, so the board is stopped only when
    // the last user of the line has gone.
    if (t->use_count[line] > 0 || !s.cif_open || cif == nullptr) return ok;
    const int board = line - board_first;
    for (int slave = 0; slave <= max_profibus_slave; ++slave) {
        // Only class 2 slaves were sent an initiate, so only they get an abort. Their entry goes
        // back to -1, which makes the next access ask for the class and initiate again.
        if (t->master_class[board][slave] != 1) continue;
        std::uint8_t m[dpv1_message_size];
        control_message(m, cmd_abort, {1, 13, slave});
        // The negative time-out puts the abort without waiting for an answer, and a failure is
        // only logged, so the remaining slaves still get theirs.
        const int rc = board_request(h_line, board, m, -1);
        t->master_class[board][slave] = -1;
        if (rc != ok) log_text(h_line, 'M', "Err = " + std::to_string(rc) + "; Adr = " + std::to_string(slave));
    }
    s.cif_open = false;
    if (const int rc = cif->stop(board); rc != 0) return rc - 1000;
    return ok;
}

int hilscher_transact(int h_line, int line, Transaction& tx) {
    if (tx.answer != nullptr && tx.answer_size > 0) tx.answer[0] = 0;
    if (!is_board(line)) return bad_line;
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    platform::CifBoards* cif = platform::cif_boards();
    if (cif == nullptr) return board_library_missing;
    const int board = line - board_first;
    const int slave = tx.request.slave;
    // The class table holds the Profibus addresses 0..125 only.
    if (slave > max_profibus_slave) return invalid_parameter;
    BoardState& s = board_state();
    const int format = s.format[board];
    const int retries = t->retries[h_line];
    std::uint8_t m[dpv1_message_size], answer[dpv1_message_size];
    // Each pass builds its message with a new number, unlike board_request, so an answer to an
    // earlier pass no longer matches. The class check costs no message once the table has its
    // entry.
    for (int retry = 0;; ++retry) {
        if (const int rc = ensure_master_class(h_line, board, slave); rc != ok) return rc;
        const int command = t->master_class[board][slave] == 1 ? cmd_class2 : cmd_class1;
        const Dpv1Access a = dpv1_access(tx.request, tx.selector, format);
        const bool write = tx.request.function == 6 || tx.request.function == 16;
        const int wait = std::max<int>(t->timeout_ms[h_line], 100);
        // The raised value is stored for the line as well: a time-out of 30 ms becomes 100 for
        // later requests too.
        t->timeout_ms[h_line] = static_cast<std::int16_t>(wait);
        // The pre-telegram must be accepted before the read at its index is sent. It has its own
        // retries, and its failure ends the transaction.
        if (a.pre_telegram) {
            if (const int rc = pre_telegram(h_line, board, command, slave, a, wait); rc != ok) return rc;
        }
        build_dpv1_message(m, next_number(), command, slave, a.slot, a.index, write ? a.data : nullptr,
                           write ? a.length : 0, write ? 2 : 1);
        // A read sends no data, so the length passed above is 0 and the number of bytes wanted
        // goes into byte 13 here. In the answer the same byte gives the length of the data from
        // byte 16 on.
        if (!write) m[13] = a.length;
        log_bytes(h_line, 'p', m, message_length(m));
        if (const int st = cif->put_message(board, m, wait); st != 0) {
            store_result(board, st - 1000);
            return st - 1000;
        }
        int status = 0;
        int rc = timed_out;
        if (await_answer(h_line, board, m, wait, answer, &status, false) == Wait::matched) {
            log_bytes(h_line, 'q', answer, message_length(answer));
            if (answer[5] == 0) {
                rc = modbus_answer_from_dpv1(tx.request, answer + 16, answer[13], a.mode, format, tx.answer,
                                             tx.answer_size, &tx.out_length);
                // The raw answer is kept for the board whatever the conversion returned, and a
                // conversion error is not retried.
                std::memcpy(s.last_message[board].data(), answer, dpv1_message_size);
                store_result(board, rc);
                return rc;
            }
            rc = 1000 + answer[5];
            // An error answer is retried for any access, but a time-out only for one with a
            // pre-telegram, where the next pass sends the pre-telegram again. Without one, the
            // first time-out is final.
            if (retry < retries) continue;
        } else if (a.pre_telegram && retry < retries) {
            continue;
        }
        store_result(board, rc);
        return rc;
    }
}

} // namespace zm::fieldbus
