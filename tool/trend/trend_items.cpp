/*
 * Turns the trend definitions into item texts and takes changed ones back. Item numbers are split
 * by 20 into a trend and a part, the same way for reading and for poking. The two forms differ:
 * read texts separate their numbers with spaces, poked ones with semicolons, and in both the name
 * follows "t=".
 */
#include "tool/trend/trend_items.h"

#include <algorithm>

#include "platform/os/numbers.h"
#include "tool/model/scan_numbers.h"

namespace zm::trend {

using platform::format_c;

namespace {

constexpr std::size_t kPokeText = 99;

} // namespace

std::string dde_trend_item(const model::Trends& trends, const LinkInfo& link, int n) {
    // A negative item would reach before the table: it ends the walk as the end does.
    if (n < 0 || n >= kTrendItems) {
        return "ENDE";
    }
    // Item 45 is trend index 2, part 5, so analog[4]; item 50 is part 10 and so digital[2].
    const auto& t = trends.table[static_cast<std::size_t>(n / 20)];
    const int part = n % 20;
    if (part == 0) {
        const auto& h = t.header;
        // Only the nine header numbers can be poked back; the five link values after them are
        // information for the reader.
        return format_c("%d %d %d %d %d %d %d %d %d %d %d %d %d %d t=", h[0], h[1], h[2], h[3], h[4], h[5],
                        h[6], h[7], h[8], link.line, link.baud, link.address, link.language, link.modbus) +
               t.title;
    }
    if (part <= model::kAnalogChannels) {
        const auto& a = t.analog[static_cast<std::size_t>(part - 1)];
        return format_c("%d %d %f %f t=", a.visible, a.colour, static_cast<double>(a.scale_min),
                        static_cast<double>(a.scale_max)) +
               a.name;
    }
    const auto& d = t.digital[static_cast<std::size_t>(part - 1 - model::kAnalogChannels)];
    return format_c("%d %d t=", d.visible, d.colour) + d.name;
}

std::string dde_trend_list(const model::Trends& trends) {
    std::string out = format_c("%d ", trends.trend_block_count);
    for (int i = 0; i < model::kTrends; ++i) {
        if (trends.used[static_cast<std::size_t>(i)]) {
            out += format_c("%d ", i + 1);
        }
    }
    return out;
}

int dde_poke_trend(model::Trends& trends, int n, std::string_view text) {
    // Every part is bounded by the table, not only the header.
    if (n < 0 || n >= kTrendItems) {
        return 0;
    }
    // The length 3 is needed for the null character to count among the stops; without it the
    // literal would end at once and stop at nothing. With no stop found, npos loses to the limit
    // of 99 characters.
    text = text.substr(0, std::min(text.find_first_of(std::string_view("\0\r\n", 3)), kPokeText));
    const std::string s(text);
    auto& t = trends.table[static_cast<std::size_t>(n / 20)];
    const int part = n % 20;
    std::string* name = nullptr;
    if (part == 0) {
        std::array<std::int32_t, 9> h{};
        if (model::scan_numbers(s.c_str(), "%d;%d;%d;%d;%d;%d;%d;%d;%d", &h[0], &h[1], &h[2], &h[3], &h[4],
                                &h[5], &h[6], &h[7], &h[8]) != 9) {
            return 0;
        }
        // Out-of-range numbers are corrected, not refused: 5 becomes 1 in the on-off fields, and
        // 12 becomes 7 in the two clamped ones.
        h[4] = h[4] != 0 ? 1 : 0;
        h[5] = std::clamp(h[5], 0, 7);
        h[6] = std::clamp(h[6], 0, 7);
        h[7] = h[7] != 0 ? 1 : 0;
        h[8] = h[8] != 0 ? 1 : 0;
        t.header = h;
        name = &t.title;
    } else if (part <= model::kAnalogChannels) {
        auto& a = t.analog[static_cast<std::size_t>(part - 1)];
        // The values read stay, even when the list is short.
        if (model::scan_numbers(s.c_str(), "%d;%d;%f;%f", &a.visible, &a.colour, &a.scale_min,
                                &a.scale_max) != 4) {
            return 0;
        }
        name = &a.name;
    } else {
        auto& d = t.digital[static_cast<std::size_t>(part - 1 - model::kAnalogChannels)];
        if (model::scan_numbers(s.c_str(), "%d;%d", &d.visible, &d.colour) != 2) {
            return 0;
        }
        name = &d.name;
    }
    if (!model::take_trend_name(s, *name)) {
        return 0;
    }
    trends.set_modified(true);
    return 1;
}

} // namespace zm::trend
