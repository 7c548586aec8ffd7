#include "drivers/fieldbus/boards.h"

#include <string>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/registry.h"

namespace zm::fieldbus {

namespace {

platform::BoardRequest board_request(int h_line, int line, const Transaction& tx) {
    SharedFieldTable* t = process()->shared;
    platform::BoardRequest r;
    r.board = line - board_first;
    r.maker = t->board_maker[line];
    r.slave = tx.request.slave;
    r.selector = tx.selector;
    r.function = tx.request.function;
    r.start = tx.request.start;
    r.count = tx.request.count;
    r.data = tx.request.data;
    r.timeout_ms = t->timeout_ms[h_line];
    r.retries = t->retries[h_line];
    return r;
}

int board_open(int h_line, int line, const OpenArgs&) {
    const int maker = board_maker(line);
    if (maker != 1 && maker != 2) return unknown_board_maker;
    platform::FieldbusBoards* boards = platform::fieldbus_boards();
    if (boards == nullptr) return board_library_missing;
    int handle = -1;
    if (const int rc = boards->open(line - board_first, maker, &handle); rc != ok) return rc;
    process()->shared->os_handle[h_line] = handle;
    return ok;
}

int board_close(int h_line, int line) {
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    const int maker = t->board_maker[line];
    if (maker != 1 && maker != 2) return unknown_board_maker;
    platform::FieldbusBoards* boards = platform::fieldbus_boards();
    const int rc = boards != nullptr && t->use_count[line] == 0 ? boards->close(line - board_first, maker) : ok;
    t->os_handle[h_line] = -1;
    return rc;
}

int board_transact(int h_line, int line, Transaction& tx) {
    if (process()->shared->os_handle[h_line] < 0) return not_open;
    // Function 23 has no DPV1 form.
    if (tx.request.block) return bad_line;
    platform::FieldbusBoards* boards = platform::fieldbus_boards();
    if (boards == nullptr) return board_library_missing;
    std::uint8_t frame[max_rtu_request];
    if (const int n = build_rtu_request(tx.request, frame, sizeof frame); n > 0) log_bytes(h_line, 'S', frame, n);
    return boards->transaction(board_request(h_line, line, tx), tx.answer, tx.answer_size, &tx.out_length);
}

} // namespace

const Transport board_transport{"profibus", 2000, board_open, board_close, board_transact};

int board_maker(int line) {
    if (!is_board(line)) return -1;
    SharedFieldTable* t = process()->shared;
    if (t->board_maker[line] != -1) return t->board_maker[line];
    const auto registry = platform::Registry::load();
    const auto text = registry.get_string("Software\\Qoravex\\ZLINK32",
                                          "PbCardCompany" + std::to_string(line - board_first + 1));
    int maker = 1; // no value: the CIF board, as shipped
    if (text) {
        maker = text->find("Hilscher") != std::string::npos  ? 1
                : text->find("Siemens") != std::string::npos ? 2
                                                              : -1;
    }
    t->board_maker[line] = static_cast<std::int16_t>(maker);
    return maker;
}

int check_board_library(int line) {
    if (!is_board(line)) return ok;
    const int maker = board_maker(line);
    if (maker == -1) return ok;
    platform::FieldbusBoards* boards = platform::fieldbus_boards();
    return boards != nullptr && boards->library_present(maker) ? ok : board_library_missing;
}

} // namespace zm::fieldbus
