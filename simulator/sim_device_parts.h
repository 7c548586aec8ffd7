#pragma once
// What the simulated device's model (sim_device.cpp) and its telegrams (sim_telegrams.cpp)
// share: the refusal codes and the small text helpers of the telegram form.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/numbers.h"
#include "simulator/sim_device.h"

namespace zm::sim::parts {

inline constexpr int refused_no_algorithm = 8;
inline constexpr int refused_more_analog = 121, refused_layout = 122, refused_type = 123, refused_online = 124,
              refused_protected = 125;
inline constexpr int max_block = 9999;

// The controller types: their value slot is their internal set point and auto/manual state.
inline bool controller_type(int type) { return type == 90 || type == 91 || type == 93; }
inline constexpr std::int16_t set_point_code = 309, live_set_point_code = 310, manual_code = 502;

inline bool to_int(const std::string& s, std::int32_t* out) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '+') ++i;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && i < s.size();
}

inline bool to_float(const std::string& s, float* out) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '+') ++i;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), *out);
    // "inf" and "nan" are no number a device takes.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && i < s.size() && std::isfinite(*out);
}

// A float as the device answers it: four decimals with the fraction's trailing zeros and a
// bare point dropped (100000, 0.0001, -0.0004, 12.5), never an exponent, which the line
// driver's reader does not take. Beyond 2147483647, where that reader's long integers end,
// the bound is answered, so that no value takes more than 12 characters of a record's
// answer; what a computation left as no number at all is the device's error mark.
inline std::string number(float v) {
    constexpr double bound = 2147483647.0;
    if (!std::isfinite(v)) return "EEEE";
    const std::string text = platform::format_trimmed(std::clamp(static_cast<double>(v), -bound, bound), 4);
    return text == "-0" ? "0" : text;
}

} // namespace zm::sim::parts
