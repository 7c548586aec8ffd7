#pragma once
// ISO 1745 style frames: a poll (read) ends with ENQ, a selection (write) carries its
// text between STX and ETX and a block check character (BCC, the XOR of the checked bytes).
#include <cstdint>

namespace zm::line {

struct Frame {
    int start = 0;          // offset of the first byte sent in the request area
    int length = 0;         // bytes sent
    std::int16_t prefix_flag = 0;   // 2 for a "Z" text, else 0: the start value of the answer check
    std::int16_t negative_code = 0; // -105 after a write, -108 after a read
};

enum class FrameKind { write = 2, read = 3 };

// Frames the zero-terminated text at area[2] in place (area[0] and area[1] are EOT).
// A text that would not leave room for the closing byte and the BCC in the 520-byte
// area (or is not terminated inside it) is refused with 110 and nothing is changed.
int build_frame(std::uint8_t* area, FrameKind kind, Frame* frame);

// Checks the n received bytes in `area` (room for n + 1 bytes): 0 for ACK or a data block
// with a good check (the text then starts at area[1], zero-terminated, its length in
// *text_length), -102 for a bad check or a block shorter than 4 bytes, the negative code
// for anything else.
int check_answer(std::uint8_t* area, int n, int start_value, int negative_code, int* text_length);

} // namespace zm::line
