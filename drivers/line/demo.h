#pragma once
// The demo data file: four recorded devices (slot = device address modulo 4), each a
// block of fixed-length lines "  n<duration><sep><value>...", played back over time with
// the values moving linearly from one line to the next.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zm::line {

inline constexpr int demo_max_values = 72;
// A file whose header or first line cannot be played (reversed ranges, a line length
// that holds no value, a recording that starts with its end marker) is refused with
// this code, never played in a loop.
inline constexpr int demo_file_invalid = 13;

// The answer character of the value indices 0 and 1: the integer part with bit 6 set. A
// value beyond the integer range (a file may hold "3e+10") is held at the range's end, and
// NaN counts as 0, so no value is ever converted out of range.
char demo_state_character(double value);

class DemoPlayer {
public:
    DemoPlayer() = default;
    ~DemoPlayer() { close(); }
    DemoPlayer(const DemoPlayer&) = delete;
    DemoPlayer& operator=(const DemoPlayer&) = delete;

    // 0, or the Windows error code of the open. Marks every slot not loaded.
    int open(const std::string& path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // Brings the request's slot up to `now_s` (seconds); 0 or an error code.
    int advance(const std::uint8_t* request, int length, std::uint32_t now_s);
    // The ISO 1745 answer to a read request; 0 or 101, 114, -997.
    int answer(const std::uint8_t* request, int length, std::uint32_t now_s, std::uint8_t* out, int* out_length);

private:
    struct Slot {
        std::array<float, demo_max_values> current{};
        std::array<float, demo_max_values> next{};
        std::int32_t period = 0, next_period = 0;
        std::uint32_t record_time = 0;
        std::uint16_t first = 0, last = 0, index = 0, line_length = 0;
        long block_offset = 0;
        int values() const { return line_length >= 11 ? std::min((line_length - 11) / 7, demo_max_values) : 0; }
    };
    // Reads line `index` of a slot: 0 read, 1 end marker, else an error code (-1: short).
    int read_line(const Slot& slot, int index, std::int32_t* duration, std::array<float, demo_max_values>* values);
    int load(std::uint32_t now_s);
    std::string value_text(const Slot& slot, int index, std::uint32_t now_s) const;

    std::FILE* file_ = nullptr;
    bool loaded_ = false;
    std::array<Slot, 4> slots_{};
};

} // namespace zm::line
