#pragma once
// The trend definitions as the trend program reads and writes them over the conversation:
// item n = 20 x trend + part (part 0 the header, 1..7 the analog channels, 8..19 the
// digital channels), and the list of the trends in use.
#include <string>
#include <string_view>

#include "tool/model/trends.h"

namespace zm::trend {

inline constexpr int kTrendItems = model::kTrends * 20;

// What the header item tells the trend program about the device link.
struct LinkInfo {
    int line = 0;
    int baud = 9600;
    int address = 1;
    int language = 0;
    int modbus = 0;
};

// The text of item n; "ENDE" past the last trend and for a negative n.
std::string dde_trend_item(const model::Trends& trends, const LinkInfo& link, int n);
// "<count of trend blocks> " and "<number> " for each trend in use, ascending.
std::string dde_trend_list(const model::Trends& trends);
// Takes a changed definition from the trend program: 1 taken (the definitions are then
// modified), 0 refused (an item outside the 400, a short value list, no "t=").
int dde_poke_trend(model::Trends& trends, int n, std::string_view text);

} // namespace zm::trend
