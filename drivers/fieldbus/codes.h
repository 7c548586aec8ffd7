#pragma once
// Result codes of the Modbus driver and the limits of its tables.
#include <cstdint>

namespace zm::fieldbus {

enum Result : int {
    ok = 0,
    lock_failed = -1, // also: no activity seen
    bad_line = -2,
    not_open = -6,
    timed_out = -7,
    socket_failed = -17,
    null_out = -87,
    board_library_missing = -97,
    no_free_h_line = -98,
    nothing_to_share = -99,
    bad_crc = -102,
    answer_too_long = -107,
    wrong_slave = -110,
    wrong_function = -111,
    partial_answer = -112,
    short_write = -117,
    unknown_board_maker = -191,
    no_free_ethernet = -199,
    exception_base = -200, // -200 - exception code
    bad_framing = -201,
    framing_in_use = -202,
    open_flag_busy = -222,
    demo_path_too_long = -999,
    not_provided = -9999,
    close_refused = 97,
    invalid_parameter = 87, // system code: a request that cannot be framed
    general_failure = 31,   // system code: the driver's tables cannot be made
    no_room = 112,          // system code for a full disk: /dev/shm has no room for its tables or locks
    bad_h_line = 250,
    connect_running = 10001,
};

inline constexpr int max_lines = 128;
inline constexpr int ethernet_first = 60, ethernet_last = 91;
inline constexpr int placeholder_first = 93;
inline constexpr int simulation_line = 18;
inline constexpr int board_first = 40, board_last = 43;

inline bool is_serial(int line) { return line >= 0 && line <= 7; }
inline bool is_ethernet(int line) { return line >= ethernet_first && line <= ethernet_last; }
inline bool is_board(int line) { return line >= board_first && line <= board_last; }
inline bool is_placeholder(int line) { return line >= placeholder_first && line < max_lines; }

} // namespace zm::fieldbus
