/*
 * Fills, reads and writes the trend definitions in the public table. init_trends sets the
 * defaults, read_trend_line then overwrites single headers and channels from file lines, and
 * collect_trend_blocks brings numbers and titles into step with the engineering's trend blocks.
 * Within this code only a line taken by read_trend_line sets the modified flag, and without that
 * flag trend_lines returns nothing.
 */
#include "tool/model/trends.h"

#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/scan_numbers.h"
#include "tool/model/tables.h"

namespace zm::model {

using platform::format_c;

namespace {

constexpr std::int32_t kAnalogColours[kAnalogChannels] = {255, 65280, 16711680, 16711935, 16776960, 32512, 127};

} // namespace

// The first "t=" counts and a later one belongs to the name, so "1 255 t=a t=b" passes on "a t=b".
// Without "t=" out keeps its old value.
bool take_trend_name(std::string_view text, std::string& out) {
    const auto at = text.find("t=");
    if (at == std::string_view::npos) {
        return false;
    }
    out = platform::one_line_text(text.substr(at + 2, kTrendTextSize));
    return true;
}

void Trends::init_trends(int language) {
    const std::string trend(platform::load_string(language, 67));
    const std::string analogue(platform::load_string(language, 68));
    const std::string digital(platform::load_string(language, 69));
    for (int i = 0; i < kTrends; ++i) {
        auto& t = table[static_cast<std::size_t>(i)];
        // The number in the header counts from 1, while the file lines count trends from 0: the
        // line "Trend00.a00" carries number 1.
        t.header = {i + 1, 2, 3000, 0, 1, 1, 2, 0, 1};
        t.title = format_c("%s_%d", trend.c_str(), i + 1).substr(0, kTrendTextSize);
        for (int c = 0; c < kAnalogChannels; ++c) {
            t.analog[static_cast<std::size_t>(c)] = {1, kAnalogColours[c], 0.0f, 100.0f,
                                                     format_c("%s %d", analogue.c_str(), c + 1).substr(0, 16)};
        }
        for (int c = 0; c < kDigitalChannels; ++c) {
            t.digital[static_cast<std::size_t>(c)] = {1, 0, format_c("%s %d", digital.c_str(), c + 1).substr(0, 16)};
        }
    }
    used = {};
    trend_block_count = 0;
    modified_ = false;
}

// Titles change just for trends that have a block with a text; the others keep theirs. The first
// block number outside 1 to 20 ends the walk, so trend blocks behind it are neither counted nor
// marked as used. modified_ stays as it was.
int Trends::collect_trend_blocks(const EngineeringTables& t, const BlockTypes& types) {
    for (int i = 0; i < kTrends; ++i) {
        table[static_cast<std::size_t>(i)].header[0] = i + 1;
    }
    used = {};
    int count = 0;
    for (int r = 0; r < t.block_count; ++r) {
        if (types.get_block_type_of_index(t.row(r).type_index) != kTypeTrendBlock) {
            continue;
        }
        // Counted ahead of the range check: blocks 1, 2 and 25 give a count of 3 with two trends
        // marked.
        ++count;
        const int b = t.row(r).block_number;
        if (b < 1 || b > kTrends) {
            break;
        }
        used[static_cast<std::size_t>(b - 1)] = true;
        // The length is capped at kTextSize because a text that fills its field has no room for a
        // closing zero byte.
        if (t.descriptor_of_row(r).n_text > 0) {
            const auto& text = t.text(r, 0);
            table[static_cast<std::size_t>(b - 1)].title = std::string(text.data(), ::strnlen(text.data(), kTextSize));
        }
    }
    trend_block_count = count;
    return count;
}

std::vector<std::string> Trends::trend_lines() const {
    std::vector<std::string> lines;
    if (!modified_) {
        return lines;
    }
    for (int i = 0; i < kTrends; ++i) {
        const auto& t = table[static_cast<std::size_t>(i)];
        const auto& h = t.header;
        lines.push_back(format_c("Trend%02d.a00: %d %d %d %d %d %d %d %d %d t=", i, h[0], h[1], h[2], h[3], h[4],
                                 h[5], h[6], h[7], h[8]) +
                        t.title);
        for (int c = 0; c < kAnalogChannels; ++c) {
            const auto& a = t.analog[static_cast<std::size_t>(c)];
            lines.push_back(format_c("Trend%02d.b%02d: %d %d %f %f t=", i, c, a.visible, a.colour,
                                     static_cast<double>(a.scale_min), static_cast<double>(a.scale_max)) +
                            a.name);
        }
        for (int c = 0; c < kDigitalChannels; ++c) {
            const auto& d = t.digital[static_cast<std::size_t>(c)];
            lines.push_back(format_c("Trend%02d.c%02d: %d %d t=", i, c, d.visible, d.colour) + d.name);
        }
    }
    return lines;
}

int Trends::read_trend_line(std::string_view line) {
    const std::string s(line);
    int trend = -1;
    char letter = 0;
    int channel = -1;
    const int head = scan_numbers(s.c_str(), "Trend%d.%c%d", &trend, &letter, &channel);
    if (head == kNumberOutOfRange) {
        return kNumberOutOfRange;
    }
    if (head < 3 || trend < 0 || trend >= kTrends) {
        return 1;
    }
    // The values start behind a prefix such as "Trend05.b02: ", which is 13 characters long. The
    // offset is fixed, so trend and channel need the two digits that trend_lines gives them.
    const char* values = s.size() > 13 ? s.c_str() + 13 : "";
    auto& t = table[static_cast<std::size_t>(trend)];
    std::string* name = nullptr;
    int n = 0;
    if (letter == 'a' && channel == 0) {
        // Scanned into a copy, so that a line with too few numbers leaves the stored header alone.
        // The channel branches do the same.
        std::array<std::int32_t, 9> h{};
        n = scan_numbers(values, "%d %d %d %d %d %d %d %d %d", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5],
                         &h[6], &h[7], &h[8]);
        if (n == 9) {
            t.header = h;
            name = &t.title;
        }
    } else if (letter == 'b' && channel >= 0 && channel < kAnalogChannels) {
        analog_channel a = t.analog[static_cast<std::size_t>(channel)];
        n = scan_numbers(values, "%d %d %f %f", &a.visible, &a.colour, &a.scale_min, &a.scale_max);
        if (n == 4) {
            t.analog[static_cast<std::size_t>(channel)] = a;
            name = &t.analog[static_cast<std::size_t>(channel)].name;
        }
    } else if (letter == 'c' && channel >= 0 && channel < kDigitalChannels) {
        digital_channel d = t.digital[static_cast<std::size_t>(channel)];
        n = scan_numbers(values, "%d %d", &d.visible, &d.colour);
        if (n == 2) {
            t.digital[static_cast<std::size_t>(channel)] = d;
            name = &t.digital[static_cast<std::size_t>(channel)].name;
        }
    }
    // Must come before the name test: name is still null here, and the line would be answered with
    // a plain 1.
    if (n == kNumberOutOfRange) {
        return kNumberOutOfRange;
    }
    if (name == nullptr || !take_trend_name(line, *name)) {
        return 1;
    }
    modified_ = true;
    return 0;
}

} // namespace zm::model
