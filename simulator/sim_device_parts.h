#pragma once
// What the simulated device's model (sim_device.cpp) and its telegrams (sim_telegrams.cpp)
// share: the refusal codes and the small text helpers of the telegram form.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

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
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && i < s.size();
}

inline std::string number(float v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

} // namespace zm::sim::parts
