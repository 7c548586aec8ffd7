// Pages that must not outlive their engineering: an F or X device shows a block's page with
// an edit under way when a new engineering arrives, in which the block is gone or its number
// belongs to a block of another type. The device is operated as a user does it, on its keys
// through the control face, and watched through pictures of its display and its parameters
// read over the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test {
namespace {

struct Engineering {
    std::vector<std::string> wirings, values;
    std::vector<std::string> reads; // the parameters of its blocks, which no stale edit may touch
};

const std::string kConst99 = "B4,99,0=126,0,4,1,0,0,0";

// A VWERT whose X 1 is C 1 of CONST 99: its first line "Disp+adj" with one decimal and the
// start value Y 1, its other lines empty.
std::string vwert_wiring(int block, int predecessor) {
    Pins analog = open_pins(7);
    analog[0] = {99, 1};
    return wiring(block, kVwert, predecessor, analog, open_pins(9));
}
std::vector<std::string> vwert_values(int block, const std::string& y1) {
    const std::string b = std::to_string(block);
    return {"B2," + b + ",0=96,6," + y1 + ",0,0,0,0,0,6,0,0,0,0,0,0",
            "B3," + b + ",0=96,0,18,0,2,2,2,2,2,0,0,0,0,0,0,1,0,0,0,0,0",
            texts_telegram(block, kVwert, {"VW " + b, "Disp+adj", "unit"})};
}

// CONST 99 -> VWERT `first` -> VWERT first + 1, the first with start value y1.
Engineering two_vwerts(int first, const std::string& y1) {
    Engineering e{{kConst99, vwert_wiring(first, 0), vwert_wiring(first + 1, first)}, vwert_values(first, y1), {}};
    e.values.push_back(texts_telegram(first + 1, kVwert, {"VW " + std::to_string(first + 1)}));
    e.values.push_back(c1_telegram(4));
    for (int b : {99, first, first + 1}) e.reads.push_back("B2," + std::to_string(b) + ",0");
    return e;
}

// CONST 99 -> VPARA 150 (its first line C 1 of CONST 99) -> VWERT 151.
Engineering vpara_and_vwert() {
    Engineering e{{kConst99, display_block(150, kVpara, 0, 0), vwert_wiring(151, 150)},
                  {texts_telegram(150, kVpara, {"PARA 150", "C 1"}), vpara_lines(150, 99, 1)},
                  {"B2,99,0", "B2,150,0", "B2,151,0"}};
    for (const std::string& t : vwert_values(151, "77.25")) e.values.push_back(t);
    e.values.push_back(c1_telegram(4));
    return e;
}

// On each older line, a page of block 150 with an edit under way (a value raised, not yet
// confirmed) when a new engineering arrives: the device starts its display anew on the main
// menu as at power-up, and the Enter that would have confirmed the edit writes nothing. The
// page is left as soon as the download erases the engineering, for the main menu, while the
// download is still under way. The same engineering started again keeps the page.
TEST(ControlProcess, OlderLinePagesLeaveWithTheirEngineering) {
    struct Line {
        const char* name;
        std::vector<std::string> extra;
        const char* device;
    };
    const Line lines[] = {
        {"F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22"},
        {"X", {"--catalogue", bin() + "/ZB84X09.so"}, "5:9"},
    };
    const Engineering vwerts_150 = two_vwerts(150, "123.5"), vwerts_200 = two_vwerts(200, "77.25"),
                      para_150 = vpara_and_vwert();
    struct Road {
        const char* to_page; // from the main menu; null: the line has no such page
        const char* edit;    // on the page, a value raised
    };
    struct Case {
        const char* name;
        const Engineering& before;
        const Engineering& after;
        Road road[2]; // F, X
        bool ticks_while_offline;
    };
    constexpr Road kVwertPage{"enter enter", "down enter up"};
    const Case cases[] = {
        {"VW 150's page, VW 150 gone", vwerts_150, vwerts_200, {kVwertPage, kVwertPage}, false},
        {"VW 150's page, 150 now a VPARA", vwerts_150, para_150, {kVwertPage, kVwertPage}, false},
        {"PARA 150's parameter list, 150 now a VWERT", para_150, vwerts_150,
         {{"enter enter tick 3", "down enter up"}, {"enter enter", "down enter up"}}, false},
        {"VW 150's parameter values, 150 now a VPARA", vwerts_150, para_150,
         {{nullptr, nullptr}, {"down enter down enter", "down enter up"}}, false},
        {"VW 150's page, the download watched", vwerts_150, vwerts_200, {kVwertPage, kVwertPage}, true},
    };
    for (const Case& c : cases) {
        for (size_t n = 0; n < 2; ++n) {
            const Road& road = c.road[n];
            if (road.to_page == nullptr) continue;
            const Line& line = lines[n];
            SCOPED_TRACE(std::string(line.name) + ": " + c.name);
            OperatedDevice d(line.extra, line.device, line.name);
            ASSERT_TRUE(d.ready());
            // The main menu as the device starts; "End" of its empty operating-page list.
            d.keys("tick 3");
            const std::string main_menu = d.picture();
            d.keys("enter enter");
            ASSERT_TRUE(d.picture() == main_menu) << "\"End\" leads back";

            d.download(c.before.wirings, c.before.values);
            d.keys(road.to_page);
            const std::string page = d.picture();
            ASSERT_TRUE(page != main_menu) << "the page";
            d.telegrams({"21,0,0=1", "21,0,0=0"});
            d.keys("tick 3");
            EXPECT_TRUE(d.picture() == page) << "offline and online again with the same engineering";
            d.keys(road.edit);
            ASSERT_TRUE(d.picture() != page) << "an edit under way";

            d.download(c.after.wirings, c.after.values, [&] {
                if (!c.ticks_while_offline) return;
                d.keys("tick 3");
                EXPECT_TRUE(d.picture() == main_menu) << "the page left as the engineering went";
            });
            std::vector<std::string> values;
            for (const std::string& t : c.after.reads) values.push_back(d.read(t));
            d.keys("tick 3");
            EXPECT_TRUE(d.picture() == main_menu) << "the display started anew with the engineering";
            d.keys("enter tick 10");
            for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(d.read(c.after.reads[i]), values[i]) << "no stale edit";
        }
    }
}

} // namespace
} // namespace zm::sim::test
