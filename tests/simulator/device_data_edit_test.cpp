// Device data and a VPARA block's parameter list edited on a device's own keys, as a user does
// it: a zm84sim process, an engineering downloaded over the line, the front keys through the
// control face, the device's pictures and the telegrams that read its settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim_process.h"
#include "tests/support/golden_png.h"

namespace zm::sim::test {
namespace {

namespace fs = std::filesystem;

// How a line's device is started and walked: from its start to the main menu with the cursor
// on the device settings' line, from there into the device data (cursor on the first
// setting), and from the language setting back to the main menu.
struct DeviceLine {
    const char* name;
    std::vector<std::string> extra;
    const char* device;
    const char* to_main;
    const char* to_data;
    const char* language; // from the first setting to the language
    const char* language_to_main;
};

const DeviceLine& f_line() {
    static const DeviceLine l{"F",
                              {"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84F02.so"},
                              "5:22",
                              "tick 3 down",
                              "enter tick 3",
                              "down down down down",
                              // Past the last setting to "End", which leads back.
                              "down down down down down enter tick 3"};
    return l;
}

const DeviceLine& colour_line() {
    // The ZM84-2 device starts on its operating-page list; Escape shows the main menu, whose
    // lines are drawn one a tick.
    static const DeviceLine l{"ZM84-2",
                              {},
                              "5:31",
                              "tick 3 esc tick 12 up tick 12",
                              "enter tick 12 down enter tick 12",
                              "down",
                              "esc tick 12 esc tick 12"};
    return l;
}

// One device of a zm84sim process (its state in `state` when given), with CONST 99 downloaded.
class KeyedDevice {
public:
    KeyedDevice(const DeviceLine& line, const fs::path& shots, const std::string& state = {})
        : sim_(state.empty() ? line.extra : with_state(line.extra, state), line.device), shots_(shots),
          name_(line.name) {}
    ~KeyedDevice() {
        if (h_ >= 0)
            dll_vexo_close(h_);
    }
    bool ready() {
        if (!sim_.ready || dll_vexo_open(18, 9600, 8, 0, 5000, &h_) != 0)
            return false;
        control_ = std::make_unique<ControlClient>(sim_.control_path);
        return control_->connected();
    }
    // Offline, cleared, the wiring, then the other telegrams and online again.
    void download(const std::vector<std::string>& wirings = {"B4,99,0=126,0,4,1,0,0,0"},
                  const std::vector<std::string>& values = {}) {
        send_all(h_, {"21,0,0=1", "24,0,0=1"});
        send_all(h_, wirings);
        send_all(h_, {"25,0,0=1"});
        send_all(h_, values);
        send_all(h_, {"21,0,0=0"});
        EXPECT_EQ(telegram("21,0,0"), "21=0") << name_ << ": online";
    }
    void write(const std::string& t) { send_all(h_, {t}); }
    std::string telegram(const std::string& t) { return send(h_, "ZM05" + t).text; }
    void keys(const std::string& script) {
        SCOPED_TRACE(name_ + ": " + script);
        test::keys(*control_, script);
    }
    // The display as a PNG file; its path.
    std::string shot() {
        const std::string path = (shots_ / (name_ + std::to_string(++count_) + ".png")).string();
        EXPECT_EQ(control_->run("png 5 " + path), "ok " + path) << name_;
        return path;
    }
    std::string picture() { return file_text(shot()); }
    // A key held for `ticks` ticks, then let go.
    void hold(const std::string& key, int ticks) {
        EXPECT_EQ(control_->run("press 5 " + key), "ok");
        keys("tick " + std::to_string(ticks));
        EXPECT_EQ(control_->run("release 5 " + key), "ok");
        keys("tick 2");
    }
    int end() { return sim_.end(); }

private:
    static std::vector<std::string> with_state(std::vector<std::string> extra, const std::string& state) {
        extra.insert(extra.end(), {"--state", state});
        return extra;
    }
    SimProcess sim_;
    fs::path shots_;
    std::string name_;
    std::int16_t h_ = -1;
    std::unique_ptr<ControlClient> control_;
    static inline int count_ = 0;
};

// A setting edited on the device data page stays after the page's idle ticks: the line shows
// it and the telegram of that setting reads it back. Edited back, the page is as it was.
TEST(ControlProcess, DeviceDataEditedOnTheDeviceIsKept) {
    struct Case {
        const DeviceLine& line;
        const char* name;
        const char* to_setting; // from the first setting
        const char* code;       // the telegram of the setting
        const char* before;
        const char* after; // one Up later
    };
    const Case cases[] = {
        {f_line(), "Frequ.", "down down down", "74", "74=0", "74=1"},
        {f_line(), "Adr.", "down down", "73", "73=1", "73=2"},
        {colour_line(), "Sprach", "down", "75", "75=0", "75=1"},
    };
    Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.name) + " " + c.name);
        KeyedDevice d(c.line, scratch.folder);
        ASSERT_TRUE(d.ready());
        d.download();
        d.keys(std::string(c.line.to_main) + " " + c.line.to_data + " " + c.to_setting);
        const std::string before = d.picture();
        EXPECT_EQ(d.telegram(std::string(c.code) + ",0,35"), c.before);

        d.keys("enter up enter tick 600");
        EXPECT_TRUE(d.picture() != before) << "the edit shown after the idle ticks";
        EXPECT_EQ(d.telegram(std::string(c.code) + ",0,35"), c.after);

        d.keys("enter down enter tick 600");
        EXPECT_TRUE(d.picture() == before) << "edited back";
        EXPECT_EQ(d.telegram(std::string(c.code) + ",0,35"), c.before);
    }
}

// The language set on the device data page is the language of the whole display, also after a
// power cycle; set over the line back to German, the display is German again.
TEST(ControlProcess, DeviceLanguageSetOnTheDeviceIsTheDisplaysLanguage) {
    struct Case {
        const DeviceLine& line;
        const char* english_main; // the main menu, the cursor on the device settings' line
        const char* redraw;       // until a German main menu is drawn in full
    };
    const Case cases[] = {
        // The F menu draws its title again on a move.
        {f_line(), "sim_f_main_menu_english.png", "tick 10 up down"},
        {colour_line(), "sim_main_menu_english.png", "tick 12"},
    };
    Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.name);
        const std::string state = (scratch.folder / (std::string(c.line.name) + ".state")).string();
        std::string german, english;
        {
            KeyedDevice d(c.line, scratch.folder, state);
            ASSERT_TRUE(d.ready());
            d.download();
            d.keys(c.line.to_main);
            german = d.picture();
            d.keys(std::string(c.line.to_data) + " " + c.line.language + " enter up enter tick 3 " +
                   c.line.language_to_main);
            const std::string shot = d.shot();
            EXPECT_EQ(zm::test::compare_png_with_golden(shot, c.english_main), "");
            english = file_text(shot);
            EXPECT_EQ(d.end(), 0);
        }
        KeyedDevice d(c.line, scratch.folder, state);
        ASSERT_TRUE(d.ready());
        d.keys(c.line.to_main);
        EXPECT_TRUE(d.picture() == english) << "English after the power cycle";
        d.write("75,0,35=0");
        d.keys(c.redraw);
        EXPECT_TRUE(d.picture() == german) << "German again";
    }
}

// An F device's VPARA parameter list hides its cursor: it opens without one, and the first
// Down only shows it on the first line; Up on the first line and Down on "End", pressed or
// held, only hide it, the next step goes round; after 600 ticks without a key it is hidden,
// and a key then only shows it again; Enter while it is hidden leaves the list.
TEST(ControlProcess, FLineVparaListHidesItsCursor) {
    Scratch scratch;
    KeyedDevice d(f_line(), scratch.folder);
    ASSERT_TRUE(d.ready());
    // CONST 99 and VPARA 160 (all inputs open), whose first line is C 1 of CONST 99.
    std::string texts = "B2,160,80=98,0,13";
    for (std::string t : {"PARAMETERS", "Offset", "mbar", "", "", "", "", "", "", "", "", "", ""}) {
        t.resize(16, ' ');
        texts += "," + t;
    }
    d.download({"B4,99,0=126,0,4,1,0,0,0", "B4,160,0=98,0,22,1,0,6,0,0,0,0,0,0,0,0,0,0,0,0,3,0,0,0,0,0,0"},
               {texts, "B3,160,0=98,0,12,99,1,0,1,0,1,0,1,0,1,0,1"});
    d.keys("tick 3 enter");
    const std::string list = d.picture();
    d.keys("enter tick 3");
    const std::string opened = d.shot();
    EXPECT_EQ(zm::test::compare_png_with_golden(opened, "sim_f_vpara_cursor_hidden.png"), "")
        << "opened without a cursor";
    d.keys("enter tick 3");
    EXPECT_TRUE(d.picture() == list) << "the first Enter leaves the list, edits nothing";
    d.keys("enter tick 3 down");
    const std::string first = d.picture();
    EXPECT_TRUE(first != file_text(opened)) << "Down shows the cursor on the first line";

    // Down held: a step every fourth tick from the eighth on, past "End" (six steps down) one
    // more that only hides the cursor; the next would go round.
    d.hold("down", 30);
    const std::string hidden = d.shot();
    EXPECT_EQ(zm::test::compare_png_with_golden(hidden, "sim_f_vpara_cursor_hidden.png"), "");
    d.keys("down");
    EXPECT_TRUE(d.picture() == first) << "Down went round to the first line";

    d.keys("up");
    EXPECT_TRUE(d.picture() == file_text(hidden)) << "Up on the first line hid the cursor";
    d.keys("up");
    const std::string at_end = d.picture();
    EXPECT_TRUE(at_end != first) << "Up again went round to \"End\"";
    d.keys("down");
    EXPECT_TRUE(d.picture() == file_text(hidden)) << "Down on \"End\" hid the cursor";
    d.keys("down");
    EXPECT_TRUE(d.picture() == first) << "Down again went round to the first line";

    d.keys("tick 600");
    EXPECT_TRUE(d.picture() == file_text(hidden)) << "hidden after 600 ticks without a key";
    d.keys("down");
    EXPECT_TRUE(d.picture() == first) << "shown again where it was";
    d.keys("tick 600 enter tick 3");
    EXPECT_TRUE(d.picture() == list) << "Enter without a cursor leaves the list";
}

} // namespace
} // namespace zm::sim::test
