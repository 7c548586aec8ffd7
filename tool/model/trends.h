#pragma once
// Trend definitions of an engineering: 20 trends, each a header, 7 analog and 12
// digital channels, kept with the engineering and written to its file once changed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zm::model {

struct EngineeringTables;
class BlockTypes;

constexpr int kTrends = 20;
constexpr int kAnalogChannels = 7;
constexpr int kDigitalChannels = 12;
constexpr std::size_t kTrendTextSize = 16;
constexpr int kTypeTrendBlock = 100;

struct analog_channel {
    std::int32_t visible = 1;
    std::int32_t colour = 0;
    float scale_min = 0.0f;
    float scale_max = 100.0f;
    std::string name;
    friend bool operator==(const analog_channel&, const analog_channel&) = default;
};

struct digital_channel {
    std::int32_t visible = 1;
    std::int32_t colour = 0;
    std::string name;
    friend bool operator==(const digital_channel&, const digital_channel&) = default;
};

struct trend_definition {
    // Number, settings 1 to 3, switch 1, selectors 1 and 2, switches 2 and 3.
    std::array<std::int32_t, 9> header{};
    std::string title;
    std::array<analog_channel, kAnalogChannels> analog;
    std::array<digital_channel, kDigitalChannels> digital;
    friend bool operator==(const trend_definition&, const trend_definition&) = default;
};

class Trends {
public:
    Trends() { init_trends(1); }
    // Defaults, texts in the language; not modified.
    void init_trends(int language);
    // Trend numbers back to index + 1, titles from the trend blocks; the count of trend blocks.
    int collect_trend_blocks(const EngineeringTables& tables, const BlockTypes& types);

    // The file lines of all trends, or none when the definitions were never changed.
    std::vector<std::string> trend_lines() const;
    // 0 taken, 1 not a valid trend line, kNumberOutOfRange (scan_numbers.h) for a number
    // that does not fit its field.
    int read_trend_line(std::string_view line);

    bool modified() const { return modified_; }
    void set_modified(bool v) { modified_ = v; }

    std::array<trend_definition, kTrends> table;
    std::array<bool, kTrends> used{};
    int trend_block_count = 0;

private:
    bool modified_ = false;
};

// The title or name behind "t=" in a trend line or poke: 16 characters, each control
// character a blank; false without "t=".
bool take_trend_name(std::string_view text, std::string& out);

} // namespace zm::model
