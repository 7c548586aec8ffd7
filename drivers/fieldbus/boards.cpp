/*
 * Routes the open, close and transaction of a Profibus line to one of two maker paths, through the
 * function table board_transport. The open settles the maker with board_maker, which takes it from
 * the registry when the shared table holds none and stores it there. Close and transact read the
 * stored number straight from the table, so they depend on an open having run before them.
 */
#include "drivers/fieldbus/boards.h"

#include <string>

#include "drivers/fieldbus/driver.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/registry.h"

namespace zm::fieldbus {

namespace {

constexpr const char* registry_key = "Software\\Qoravex\\ZLINK32";

int board_open(int h_line, int line, const OpenArgs&) {
    const int maker = board_maker(line);
    if (maker == 1) return hilscher_open(h_line, line);
    if (maker == 2) return siemens_open(h_line, line);
    return unknown_board_maker;
}

int board_close(int h_line, int line) {
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    const int maker = t->board_maker[line];
    int rc = unknown_board_maker;
    if (maker == 1) rc = hilscher_close(h_line, line);
    if (maker == 2) rc = siemens_close(h_line, line);
    // Cleared whatever the maker's close returned, so a second close of the same h_line answers
    // not_open instead of reaching the board again.
    t->os_handle[h_line] = -1;
    return rc;
}

int board_transact(int h_line, int line, Transaction& tx) {
    if (process()->shared->os_handle[h_line] < 0) return not_open;
    // Function 23 has no DPV1 form.
    if (tx.request.block) return bad_line;
    // The RTU frame is built for the log alone; the maker's path gets the request itself in tx.
    std::uint8_t frame[max_rtu_request];
    if (const int n = build_rtu_request(tx.request, frame, sizeof frame); n > 0) log_bytes(h_line, 'S', frame, n);
    const int maker = process()->shared->board_maker[line];
    if (maker == 1) return hilscher_transact(h_line, line, tx);
    if (maker == 2) return siemens_transact(h_line, line, tx);
    return unknown_board_maker;
}

} // namespace

const Transport board_transport{"profibus", 2000, board_open, board_close, board_transact};

BoardState& board_state() {
    // Allocated once and never deleted, so references stay valid even while statics are being
    // destroyed. A reset assigns into the same object and keeps them valid too.
    static BoardState* state = new BoardState();
    return *state;
}

void reset_board_state() { board_state() = BoardState(); }

int read_board_format(int board) {
    const auto registry = platform::Registry::load();
    int format = static_cast<int>(registry.get_dword(registry_key, "PbHiLoFormat").value_or(0));
    // Boards count from 0 here, the registry names from 1: board 0 looks for PbHiLoFormat1 first,
    // then PbHiLoFormat, and ends at 0 when neither exists.
    if (const auto own = registry.get_dword(registry_key, "PbHiLoFormat" + std::to_string(board + 1))) {
        format = static_cast<int>(*own);
    }
    return format;
}

int board_maker(int line) {
    if (!is_board(line)) return -1;
    SharedFieldTable* t = process()->shared;
    // -1 means both "not read yet" and "unknown maker", so a known maker is read once, while an
    // unrecognised text is looked up again on the next call.
    if (t->board_maker[line] != -1) return t->board_maker[line];
    const auto registry = platform::Registry::load();
    const auto text = registry.get_string(registry_key, "PbCardCompany" + std::to_string(line - board_first + 1));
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
    if (maker == 1) return platform::cif_boards() != nullptr ? ok : board_library_missing;
    if (maker == 2) {
        if (platform::dp_library() != nullptr) return ok;
        // The OPC way needs no DP library; a missing OPC server shows at its open.
        const auto registry = platform::Registry::load();
        const auto opc = registry.get_dword(registry_key, "UseSiemensOPC" + std::to_string(line - board_first + 1));
        return opc.value_or(0) >= 1 ? ok : board_library_missing;
    }
    // An unknown maker passes this check; board_open is what answers unknown_board_maker for it.
    return ok;
}

} // namespace zm::fieldbus
