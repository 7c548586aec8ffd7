/*
 * Translates between a position in the list of selectable lines, the line number the link uses and
 * the name shown for it, with one table for each protocol, and brings typed addresses into the
 * form the protocol takes. Names are found by way of the position, so a line has a name only under
 * a protocol whose table holds it.
 */
#include "tool/online/line_names.h"

#include <algorithm>

namespace zm::online {

namespace {

// Position 13 is Ethernet, which only Modbus reaches; position 14 is empty in both lists.
constexpr int kIsoLines[kLinePositions] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 40, 41, 42, 43, 0, 0};
// Differs from the ISO list at position 8, with 18 for 9, and at position 13, with 60 for 0.
constexpr int kModbusLines[kLinePositions] = {0, 1, 2, 3, 4, 5, 6, 7, 18, 40, 41, 42, 43, 60, 0};

std::string position_name(int position) {
    if (position < 0) return {};
    if (position < 8) return "COM " + std::to_string(position + 1);
    if (position == 8) return "SIM/ZM84";
    if (position < 13) return "PROFIBUS " + std::to_string(position - 8);
    if (position == 13) return "ETHERNET";
    return {};
}

} // namespace

int line_at(int position, bool modbus) {
    // A position outside the list gives 0, which is also the line at position 0.
    if (position < 0 || position >= kLinePositions) return 0;
    return (modbus ? kModbusLines : kIsoLines)[position];
}

int line_position(int line, bool modbus) {
    const int* lines = modbus ? kModbusLines : kIsoLines;
    const int* end = lines + kLinePositions;
    const int* at = std::find(lines, end, line);
    return at == end ? -1 : static_cast<int>(at - lines);
}

std::string line_name(int line, bool modbus) {
    if (line > 60) return {};
    return position_name(line_position(line, modbus));
}

int clamp_address(int address, bool modbus) { return std::clamp(address, 0, modbus ? 247 : 99); }

std::optional<std::string> read_ip(std::string_view text, bool* extra) {
    int parts[4] = {};
    int count = 0;
    std::size_t start = 0;
    bool more = false;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        // Parts after the fourth are not checked. A dot behind the fourth part is enough to count
        // as more, because start then equals the size of the text.
        if (count == 4) {
            more = true;
            break;
        }
        // An empty part stays 0, so "10..1" is read as 10, 0, 1, 0.
        const std::string_view part = text.substr(start, dot - start);
        // Digits only, and no more of them than 255 needs after leading zeros.
        int v = 0;
        for (const char ch : part) {
            if (ch < '0' || ch > '9')
                return std::nullopt;
            v = v * 10 + (ch - '0');
            if (v > 255)
                return std::nullopt;
        }
        parts[count++] = v;
        start = dot + 1;
    }
    // Written only for a text that could be read; a refused part leaves *extra as it was.
    if (extra) *extra = more;
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

} // namespace zm::online
