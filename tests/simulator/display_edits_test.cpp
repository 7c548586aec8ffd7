// Edits on a device's own display that must not outlive their page, and the language a write
// over the line gives the display: a zm84sim process, engineerings downloaded over the line,
// the front keys through the control face, the device's pictures and its values read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test {
namespace {

// CONST 99 with C 2 = `c2` (C 3 = 7) and VPARA 160 whose two lines are C 2 and C 3.
struct ParaEngineering {
    std::vector<std::string> wirings, values;
};
ParaEngineering para_engineering(const std::string& c2) {
    std::string constants = "B2,99,0=126,16,0," + c2 + ",7";
    for (int i = 4; i <= 16; ++i)
        constants += ",0";
    return {{"B4,99,0=126,0,4,1,0,0,0", display_block(160, kVpara, 0, 0)},
            {texts_telegram(160, kVpara, {"PARA", "C 2", "mbar", "C 3", "bar"}),
             "B3,160,0=98,0,12,99,2,99,3,0,1,0,1,0,1,0,1", constants + ",0"}};
}

// A device line: its picture's name, the simulator's arguments and its device.
struct LineDevice {
    const char* name;
    std::vector<std::string> extra;
    const char* device;
};
const LineDevice& zm84_2() {
    static const LineDevice l{"ZM84-2", {}, "5:33"};
    return l;
}
const LineDevice& f_device() {
    static const LineDevice l{"F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22"};
    return l;
}
const LineDevice& x_device() {
    static const LineDevice l{"X", {"--catalogue", bin() + "/ZB84X09.so"}, "5:9"};
    return l;
}

// The download of a tool that stops before its closing online switch: the device stays
// offline with the new engineering.
void download_left_offline(OperatedDevice& d, const ParaEngineering& e,
                           const std::string& while_erased = {}) {
    d.telegrams({"21,0,0=1", "24,0,0=1"});
    if (!while_erased.empty())
        d.keys(while_erased);
    d.telegrams(e.wirings);
    d.telegrams({"25,0,0=1"});
    d.telegrams(e.values);
}

// A ZM84-2 device with an edit under way on a page of its menu (a value raised, not yet
// confirmed) when the device goes offline, alone or for a download that rewrites the value:
// the menu shows its main page with its cursor, and the Enter that would have confirmed the
// edit writes nothing. Online again, the device's values and its page are those of the engineering.
TEST(ControlProcess, ColourMenuEditsEndWithTheirPage) {
    struct Case {
        const char* name;
        const char* to_page; // from the VPARA's page, where the device starts
        const char* edit;    // on the page: a value raised
        bool download;       // else offline and online again
        const char* read;    // the telegram of the value the edit would have changed
    };
    // Escape leads from the VPARA's page to the operating-page list and on to the main menu,
    // whose second line is the Parameter list (its first line CONST 99) and whose last line
    // the device settings (its second line the device data, whose second line the language).
    constexpr const char* kToParams = "esc tick 12 esc tick 12 down enter tick 12 enter tick 12";
    constexpr const char* kToData = "esc tick 12 esc tick 12 up enter tick 12 down enter tick 12";
    const Case cases[] = {
        {"the VPARA's page, a download", "", "down enter up up", true, "B2,99,0"},
        {"the VPARA's page, offline", "", "down enter up up", false, "B2,99,0"},
        {"the parameter list, a download", kToParams, "down enter up up", true, "B2,99,0"},
        {"the device data, offline", kToData, "down enter up", false, "75,0,35"},
    };
    const ParaEngineering before = para_engineering("1.5"), after = para_engineering("1.75");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatedDevice d(zm84_2().extra, zm84_2().device, zm84_2().name);
        ASSERT_TRUE(d.ready());
        // The VPARA's page as the downloaded engineering shows it.
        d.download(after.wirings, after.values);
        d.keys("tick 12");
        const std::string shown_after = d.picture(), read_after = d.read(c.read);
        d.download(before.wirings, before.values);
        d.keys("tick 12");
        const std::string shown_before = d.picture(), read_before = d.read(c.read);
        ASSERT_TRUE(shown_after != shown_before) << "C 2 shown";
        // The main menu as the device going offline on it shows it, its cursor on the first
        // line; online again, the device starts on the VPARA's page.
        d.keys("esc tick 12 esc tick 12");
        d.telegrams({"21,0,0=1"});
        d.keys("tick 12");
        const std::string main_offline = d.picture();
        d.telegrams({"21,0,0=0"});
        d.keys("tick 12");
        ASSERT_TRUE(d.picture() == shown_before) << "the VPARA's page again";

        d.keys(std::string(c.to_page) + " " + c.edit);
        ASSERT_TRUE(d.picture() != shown_before) << "an edit under way";
        if (c.download)
            download_left_offline(d, after);
        else
            d.telegrams({"21,0,0=1"});
        d.keys("tick 12");
        EXPECT_TRUE(d.picture() == main_offline) << "the main menu, its cursor shown";
        d.keys("enter tick 12");
        d.telegrams({"21,0,0=0"});
        d.keys("tick 12");
        EXPECT_EQ(d.read(c.read), c.download ? read_after : read_before) << "no stale edit";
        EXPECT_TRUE(d.picture() == (c.download ? shown_after : shown_before))
            << "the VPARA's page as at the start";
    }
}

// An F or X device with an edit under way on a page of a block (a value raised, not yet
// confirmed) when a download erases the engineering and writes it anew, without its closing
// online switch: the display starts anew on its main menu as soon as the engineering is
// erased, and the Enter that would have confirmed the edit writes nothing into the new one.
TEST(ControlProcess, OlderLineEditsEndWithTheErasedEngineering) {
    struct Case {
        const char* name;
        const LineDevice& line;
        const char* to_edit;      // from the main menu: a value of CONST 99 raised
        const char* while_erased; // keys between the erasing and the new wiring
    };
    // X: the Parameter list, its first line CONST 99, its second value C 2. F: the operating
    // pages, the VPARA's parameter list, its cursor shown on C 2.
    constexpr const char* kXToC2 = "down enter enter down down enter up";
    const Case cases[] = {
        {"X, CONST 99's parameters", x_device(), kXToC2, ""},
        {"X, CONST 99's parameters, the display watched", x_device(), kXToC2, "tick 3"},
        {"F, the VPARA's parameter list", f_device(), "enter enter tick 3 down enter up", ""},
    };
    const ParaEngineering before = para_engineering("1.5"), after = para_engineering("1.75");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatedDevice d(c.line.extra, c.line.device, c.line.name);
        ASSERT_TRUE(d.ready());
        d.download(after.wirings, after.values);
        const std::string downloaded = d.read("B2,99,0");
        d.download(before.wirings, before.values);
        d.keys("tick 3");
        const std::string main_menu = d.picture();
        d.keys(c.to_edit);
        ASSERT_TRUE(d.picture() != main_menu) << "an edit under way";

        download_left_offline(d, after, c.while_erased);
        if (*c.while_erased) {
            EXPECT_TRUE(d.picture() == main_menu) << "the page left as the engineering went";
        }
        d.keys("tick 3");
        EXPECT_TRUE(d.picture() == main_menu) << "the display started anew";
        d.keys("enter tick 3");
        d.telegrams({"21,0,0=0"});
        d.keys("tick 3");
        EXPECT_EQ(d.read("B2,99,0"), downloaded) << "no stale edit";
    }
}

// The language written over the line is the display's from the next tick on: a page shown
// then is drawn in it in full, as the page opened anew draws it; written back, the page is as
// it was.
TEST(ControlProcess, LanguageWrittenOverTheLineShowsAtTheNextTick) {
    struct Case {
        const char* name;
        const LineDevice& line;
        const char* to_page;       // from where the device starts with the VPARA's engineering
        const char* away_and_back; // the same page opened anew, its cursor where it was
    };
    const Case cases[] = {
        {"ZM84-2 main menu", zm84_2(), "esc tick 12 esc tick 12", "enter tick 12 esc tick 12"},
        {"ZM84-2 device data", zm84_2(), "esc tick 12 esc tick 12 up enter tick 12 down enter tick 12",
         "esc tick 12 enter tick 12"},
        {"F main menu", f_device(), "", "enter tick 3 up enter tick 3"},
        {"F device data", f_device(), "down enter tick 3", "up enter tick 3 enter tick 3"},
        {"X main menu", x_device(), "", "down enter up enter"},
        {"X parameter list", x_device(), "down enter", "up enter down enter"},
        // CONST 99's values, the cursor on C 16 above the end line; past it Enter leaves them.
        {"X parameter values", x_device(), "down enter enter up", "down enter enter up"},
    };
    const ParaEngineering e = para_engineering("1.5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatedDevice d(c.line.extra, c.line.device, c.line.name);
        ASSERT_TRUE(d.ready());
        d.download(e.wirings, e.values);
        d.keys(std::string("tick 12 ") + c.to_page + " tick 12");
        const std::string german = d.picture();
        d.telegrams({"75,0,35=1"});
        d.keys("tick 1");
        const std::string english = d.picture();
        EXPECT_TRUE(english != german) << "English at the next tick";
        d.keys(std::string(c.away_and_back) + " tick 12");
        EXPECT_TRUE(d.picture() == english) << "as the page opened anew in English";
        d.telegrams({"75,0,35=0"});
        d.keys("tick 1");
        EXPECT_TRUE(d.picture() == german) << "German again at the next tick";
    }
}

} // namespace
} // namespace zm::sim::test
