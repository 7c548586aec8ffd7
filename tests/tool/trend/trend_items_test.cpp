// The trend definitions as the trend program reads and pokes them.
#include <gtest/gtest.h>

#include "tool/model/trends.h"
#include "tool/trend/trend_items.h"

using namespace zm;
using namespace zm::trend;

namespace {

const LinkInfo kLink{18, 19200, 5, 1, 1};

TEST(TrendItems, TextsByItemAndTheEnd) {
    model::Trends t;
    struct Case {
        int item;
        const char* text;
    } cases[] = {
        {0, "1 2 3000 0 1 1 2 0 1 18 19200 5 1 1 t=Trend_1"},
        {21, "1 255 0.000000 100.000000 t=Analogue 1"}, // trend 2, first analog channel
        {27, "1 127 0.000000 100.000000 t=Analogue 7"},
        {28, "1 0 t=Digital 1"},
        {399, "1 0 t=Digital 12"},
        {400, "ENDE"},
        {-1, "ENDE"}, // would have read before the table
        {-20, "ENDE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dde_trend_item(t, kLink, c.item), c.text) << c.item;
    }
}

TEST(TrendItems, ListOfTrendsInUse) {
    model::Trends t;
    EXPECT_EQ(dde_trend_list(t), "0 ");
    t.used[2] = t.used[16] = true;
    t.trend_block_count = 2;
    EXPECT_EQ(dde_trend_list(t), "2 3 17 ");
}

// Which conversation may poke is the server's to say (dde_server_test).
TEST(TrendItems, PokesWithinTheTable) {
    model::Trends t;
    struct Case {
        int item;
        const char* text;
        int taken;
    } cases[] = {
        {20, "7;5;100;9;5;9;-2;3;0 t=Boiler\r\nrest", 1},
        {21, "0;65280;-10.5;250 t=Temperature long name", 1},
        {39, "0;16711680 t=Pump", 1},
        {38, "0;1 t=Pu\tmp\x1B\x7F", 1}, // a name's control characters are blanks
        {22, "1;2;3 t=short", 0},        // three values of four
        {29, "1;2 no name", 0},          // values stay, the name is missing
        {400, "1;2 t=x", 0},
        {401, "1;2;3;4 t=x", 0}, // an analog part of a trend past the last
        {-1, "1;2 t=x", 0},
        {-19, "1;2;3;4 t=x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dde_poke_trend(t, c.item, c.text), c.taken) << c.item;
    }
    const auto& h = t.table[1].header;
    EXPECT_EQ(
        h, (std::array<std::int32_t, 9>{7, 5, 100, 9, 1, 7, 0, 1, 0})); // selectors limited, switches 0 or 1
    EXPECT_EQ(t.table[1].title, "Boiler");
    EXPECT_EQ(t.table[1].analog[0].colour, 65280);
    EXPECT_EQ(t.table[1].analog[0].scale_min, -10.5f);
    EXPECT_EQ(t.table[1].analog[0].name, "Temperature long"); // 16 characters
    EXPECT_EQ(t.table[1].digital[11].name, "Pump");
    EXPECT_EQ(t.table[1].digital[10].name, "Pu mp  ");
    EXPECT_EQ(t.table[1].digital[1].colour, 2); // read before the missing name refused the poke
    EXPECT_TRUE(t.modified());
    EXPECT_EQ(t.trend_lines()[21], "Trend01.b00: 0 65280 -10.500000 250.000000 t=Temperature long");
}

} // namespace
