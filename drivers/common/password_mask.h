#pragma once
// Passwords never reach a log or a trace of either driver: the value written to one of the
// password items (B2,0,80 and B2,0,81), and the check bytes behind it that would give away
// a part of it, are masked wherever telegram bytes are shown.
//
// The item is recognised by the address it names, not by one spelling of it: the device
// reads each number of the head with leading blanks, a sign and leading zeros
// ("B2, 0,81=", "B2,+0,081=", "B2,00,81="), and a log must not show what the device
// takes as a password. The match is rather too wide than too narrow: blanks behind a
// number and zeros inside the code ("B02") count too, and a blank is any white space (a
// tab or a line feed typed into a value is still meant as a blank).
#include <cstddef>
#include <cstdint>

namespace zm::drivers {

namespace password_detail {

inline bool blank(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One number of the head from `i`: blanks, a sign, digits (at least one), blanks. Returns
// the position behind it and its value (capped, so a long number cannot overflow), or 0
// when there is no number.
inline std::size_t read_number(const std::uint8_t* data, std::size_t length, std::size_t i, long* value) {
    auto at = [&](std::size_t k) { return k < length ? data[k] : std::uint8_t{0}; };
    while (blank(at(i))) ++i;
    if (at(i) == '+' || at(i) == '-') ++i;
    const std::size_t digits = i;
    *value = 0;
    while (at(i) >= '0' && at(i) <= '9') {
        if (*value < 100000) *value = *value * 10 + (at(i) - '0');
        ++i;
    }
    if (i == digits) return 0;
    while (blank(at(i))) ++i;
    return i;
}

} // namespace password_detail

// Where a password item's value starts: behind "B2,<block 0>,<item 80 or 81>=" in any
// spelling the device reads as that address; 0 when `at` starts none.
inline std::size_t password_value_start(const std::uint8_t* data, std::size_t length, std::size_t at) {
    auto is = [&](std::size_t i, char c) { return i < length && data[i] == static_cast<std::uint8_t>(c); };
    if (!(is(at, 'B') || is(at, 'b'))) return 0;
    std::size_t i = at + 1;
    auto blank = [&](std::size_t k) { return k < length && password_detail::blank(data[k]); };
    while (is(i, '0') || blank(i)) ++i;
    if (!is(i, '2')) return 0;
    ++i;
    while (blank(i)) ++i;
    if (!is(i, ',')) return 0;
    long block = 0, item = 0;
    i = password_detail::read_number(data, length, i + 1, &block);
    if (i == 0 || block != 0 || !is(i, ',')) return 0;
    i = password_detail::read_number(data, length, i + 1, &item);
    if (i == 0 || (item != 80 && item != 81) || !is(i, '=')) return 0;
    return i + 1;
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
