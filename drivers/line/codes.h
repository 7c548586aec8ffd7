#pragma once
// Result codes of the line driver; callers turn them into their communication texts.
#include <cstdint>

namespace zm::line {

enum Result : std::int16_t {
    ok = 0,
    no_loopback = 1,
    lock_failed = -1,
    bad_line = -2,
    not_open = -6,
    timed_out = -7,
    no_frame = -8,
    socket_failed = -17,
    cable_on_profibus = -90,
    cable_on_ethernet = -91,
    board_driver_missing = -97,
    nothing_to_share = -99,
    bad_block_check = -102,
    write_not_answered = -105,
    no_reconnect = -87,
    answer_too_long = -107,
    answer_unfinished = -109,
    read_not_answered = -108,
    no_free_ethernet = -199,
    demo_path_too_long = -999,
    service_unavailable = 100,
    bad_command = 101,
    line_unusable = 104,
    text_too_short = 105,
    answer_mismatch = 107,
    bad_selector = 108,
    too_many_values = 110,
    missing_data = 111,
    bad_prefix = 114,
    bad_address = 115,
    bad_cluster_code = 116,
    bad_group = 117,
    bad_mode = 118,
    bad_type = 119,
    no_layout = 120,
    value_too_large = 121,
    table_not_ready = 201,
    // The system's code for a full disk: /dev/shm has no room for the driver's tables or locks.
    no_room = 112,
    no_free_line = 204,
    line_busy = 206,
    bad_h_line = 250,
};

inline constexpr int max_lines = 128;
inline constexpr int area_size = 520;
inline constexpr int max_answer = 259; // longer answers are refused (-107)

inline constexpr std::uint8_t EOT = 4, STX = 2, ETX = 3, ENQ = 5, ACK = 6, NAK = 21;

} // namespace zm::line
