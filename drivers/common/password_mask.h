#pragma once
// Passwords never reach a log or a trace of either driver: the value written to one of the
// password items (B2,0,80 and B2,0,81), and the check bytes behind it that would give away
// a part of it, are masked wherever telegram bytes are shown.
#include <cstddef>
#include <cstdint>

namespace zm::drivers {

// Where a password item's value starts: behind "B2,<zeros>,<zeros>80=" (or 81; a Modbus
// bridge pads an odd text with a '0' behind the second comma); 0 when `at` starts none.
inline std::size_t password_value_start(const std::uint8_t* data, std::size_t length, std::size_t at) {
    auto is = [&](std::size_t i, char c) { return i < length && data[i] == static_cast<std::uint8_t>(c); };
    if (!(is(at, 'B') || is(at, 'b')) || !is(at + 1, '2') || !is(at + 2, ',')) return 0;
    std::size_t i = at + 3;
    const std::size_t block = i;
    while (is(i, '0')) ++i;
    if (i == block || !is(i, ',')) return 0;
    ++i;
    while (is(i, '0')) ++i;
    if (!is(i, '8') || !(is(i + 1, '0') || is(i + 1, '1')) || !is(i + 2, '=')) return 0;
    return i + 3;
}

// Calls hide(i) for every byte of `data` that must not be shown. In an ISO 1745 telegram
// (`framed`) the value ends at the ETX, and the BCC behind it is hidden too; in a Modbus
// frame the text is the last field, so everything behind the value start is hidden, the
// CRC with it, whatever bytes it holds.
template <class Hide> void hide_passwords(const std::uint8_t* data, std::size_t length, bool framed, Hide&& hide) {
    constexpr std::uint8_t etx = 3;
    for (std::size_t at = 0; at < length; ++at) {
        std::size_t i = password_value_start(data, length, at);
        if (i == 0) continue;
        for (; i < length && (!framed || data[i] != etx); ++i) hide(i);
        if (i + 1 < length) hide(i + 1);
        at = i;
    }
}

} // namespace zm::drivers
