// The device selection dialog: lists, the typed order number, OK with and without a
// conversion to another line or version, and the ways out without a change.
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "tests/model/model_fixture.h"
#include "tool/model/block_types.h"
#include "tool/settings/device_selection.h"
#include "tests/support/build_paths.h"

namespace zm::settings {
namespace {

using model::device_record;
using model::test::ModelOn;
using platform::DialogEvent;
using platform::FakeDialogControls;
using platform::kIdCancel;
using platform::kIdOk;

// An X line engineering of version 7 (the fakes hold X 1, 4, 7, 8, 9 and F 2) with one
// block of a type every one of them knows.
struct Selection : ModelOn {
    DeviceSelection dialog{m()};
    std::unique_ptr<FakeDialogControls> c;
    explicit Selection(int combined = 7, bool with_block = true) : ModelOn(combined) {
        if (with_block) {
            add_block(1, 10);
        }
    }
    FakeDialogControls& open() {
        c = std::make_unique<FakeDialogControls>(dialog.device_selection_template());
        dialog.device_selection_dialog_proc(*c, DialogEvent::init, 0);
        return *c;
    }
    void press(int id) { dialog.device_selection_dialog_proc(*c, DialogEvent::command, id); }
    void choose(int id, int entry) {
        c->set_list_selection(id, entry);
        press(id);
    }
    // Types a part of the order number and leaves the field.
    void type(int id, const std::string& text) {
        c->set_text(id, text);
        press(id);
        dialog.device_selection_dialog_proc(*c, DialogEvent::leave, id);
    }
    std::string order_code() const {
        return c->text(device_ids::kOrderPrefix) + " " + c->text(device_ids::kOrderMiddle) + " " + c->text(device_ids::kOrderSuffix);
    }
    const device_record& committed() { return m().device.get_device_fields(); }
};

TEST(DeviceSelection, OpensWithTheDeviceItsVersionsAndOrderNumber) {
    Selection f;
    auto& c = f.open();
    ASSERT_EQ(c.list(device_ids::kType).size(), 8u);
    EXPECT_EQ(c.list(device_ids::kType)[7], "ZM84-2 Datalogger");
    EXPECT_EQ(c.list_selection(device_ids::kType), 0);
    EXPECT_EQ(c.list(device_ids::kVersion),
              (std::vector<std::string>{"operating vers. 1", "operating vers. 4", "operating vers. 7",
                                        "operating vers. 8", "operating vers. 9"}));
    EXPECT_EQ(c.list_selection(device_ids::kVersion), 2);
    EXPECT_EQ(f.order_code(), "5316 965 21xx1");
    // Type 0 offers the INTERBUS interface and the modular cards; the third list is off.
    EXPECT_EQ(c.list(device_ids::kInterface).size(), 5u);
    EXPECT_EQ(c.list(device_ids::kExtensions).size(), 5u);
    EXPECT_FALSE(c.enabled(device_ids::kExtensionsC));
    EXPECT_EQ(c.text(device_ids::kInterfaceGroup), "Interface / Clock / Digital I/O");
}

TEST(DeviceSelection, SmallTypesOfferNoModularCard) {
    Selection f;
    auto& c = f.open();
    f.choose(device_ids::kExtensions, 4);
    EXPECT_EQ(f.m().device.working().m2, 4);
    f.choose(device_ids::kType, 2);
    // Type 2 has no modular card: the choice fell back and the list is shorter.
    EXPECT_EQ(f.m().device.working().m2, 0);
    EXPECT_EQ(c.list(device_ids::kExtensions).size(), 3u);
    f.choose(device_ids::kExtensions, 2);
    EXPECT_EQ(f.m().device.working().gg, 2);
}

// The order number typed part by part gives the device it names, which shows the same
// number again.
TEST(DeviceSelection, TypedOrderNumberRoundTrips) {
    struct Case {
        const char* code;
        int type, po, rel, m1, co;
    };
    const Case cases[] = {
        {"5316 965 21xx1", 0, 0, 1, 2, 0},  {"5316 979 31xx1", 1, 1, 1, 3, 0}, {"5316 983 02xx1", 2, 0, 0, 0, 0},
        {"ZM84 111 320x0", 4, 1, 0, 3, 0},  {"ZM84 212 2011x", 6, 0, 0, 2, 1}, {"ZM84 200 1100x", 7, 0, 1, 1, 0},
        {"ZM84 203 4000x", 6, 1, 0, 4, 0},
    };
    for (const auto& k : cases) {
        Selection f;
        f.open();
        const std::string code = k.code;
        f.type(device_ids::kOrderPrefix, code.substr(0, 4));
        f.type(device_ids::kOrderMiddle, code.substr(5, 3));
        f.type(device_ids::kOrderSuffix, code.substr(9, 5));
        EXPECT_EQ(f.order_code(), code);
        const auto& d = f.m().device.working();
        EXPECT_EQ(d.gg, k.type) << code;
        EXPECT_EQ(d.po, k.po) << code;
        EXPECT_EQ(d.rel, k.rel) << code;
        EXPECT_EQ(d.m1, k.m1) << code;
        EXPECT_EQ(d.co, k.co) << code;
        EXPECT_EQ(f.c->list_selection(device_ids::kType), k.type) << code;
    }
}

TEST(DeviceSelection, MalformedPartsAreRestored) {
    Selection f;
    auto& c = f.open();
    for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
             {device_ids::kOrderPrefix, "ABCD"}, {device_ids::kOrderMiddle, "3ab"}, {device_ids::kOrderMiddle, "96"}, {device_ids::kOrderSuffix, "2"}}) {
        f.type(id, text);
        EXPECT_EQ(f.order_code(), "5316 965 21xx1") << text;
    }
    EXPECT_EQ(f.m().device.working(), f.committed());
    // Nothing was parsed: OK asks nothing about the order number.
    f.press(kIdOk);
    EXPECT_TRUE(c.ended());
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(DeviceSelection, PrefixOfTheFLineConvertsOnOk) {
    Selection f;
    auto& c = f.open();
    f.type(device_ids::kOrderPrefix, "zm84");
    EXPECT_EQ(f.m().device.working().gg, 3);
    EXPECT_EQ(c.list(device_ids::kVersion), (std::vector<std::string>{"operating vers. 2"}));
    f.press(kIdOk);
    ASSERT_TRUE(c.ended());
    EXPECT_EQ(c.result(), 1);
    // The changed order number, then the version question naming both devices.
    ASSERT_EQ(f.prompt.asked().size(), 2u);
    EXPECT_EQ(f.prompt.asked()[1].text,
              "Changing the operating version from 7 ZM84 to version 2 ZM84-1\ncan cause changes in the Engineering  !");
    EXPECT_EQ(f.m().versions.get_operating_version(), 22);
    EXPECT_EQ(f.m().versions.get_device_line(), model::line_f);
    EXPECT_EQ(f.committed().gg, 3);
    EXPECT_EQ(f.m().types.get_block_type_of_index(f.t().row(0).type_index), 1);
    EXPECT_EQ(f.hooks.load_checks, 2); // the conversion's own and the dialog's
}

TEST(DeviceSelection, OkWithoutChangeStillChecksTheEngineering) {
    Selection f;
    auto& c = f.open();
    f.press(kIdOk);
    EXPECT_EQ(c.result(), 1);
    EXPECT_TRUE(f.prompt.asked().empty());
    EXPECT_EQ(f.hooks.load_checks, 1);
    EXPECT_EQ(f.m().versions.get_operating_version(), 7);
}

TEST(DeviceSelection, CancelPathsLeaveTheDeviceAndVersion) {
    const device_record before = model::default_device(model::line_x);
    {
        // Options and a type of another line, then Cancel.
        Selection f;
        auto& c = f.open();
        f.choose(device_ids::kPower, 1);
        f.choose(device_ids::kType, 6);
        EXPECT_EQ(f.m().versions.get_device_line(), model::line_n);
        f.press(kIdCancel);
        EXPECT_EQ(c.result(), 0);
        EXPECT_EQ(f.committed(), before);
        EXPECT_EQ(f.m().device.working(), before);
        EXPECT_EQ(f.m().versions.get_device_line(), model::line_x);
    }
    {
        // Cancel in the version question keeps the dialog open and changes nothing.
        Selection f;
        auto& c = f.open();
        f.choose(device_ids::kVersion, 3);
        f.prompt.answer(platform::Answer::cancel);
        f.press(kIdOk);
        EXPECT_FALSE(c.ended());
        EXPECT_EQ(f.m().versions.get_operating_version(), 7);
        EXPECT_EQ(f.hooks.load_checks, 0);
        f.press(kIdCancel);
        EXPECT_EQ(f.committed(), before);
    }
    {
        // A dialog closed without Cancel puts the line back all the same.
        Selection f;
        // The user picks type 4 and closes the box: the run answers 0 without Cancel.
        struct Closing : platform::Dialogs {
            int run(const platform::DialogTemplate& t, const platform::DialogProc& proc) override {
                FakeDialogControls c(t);
                proc(c, DialogEvent::init, 0);
                c.set_list_selection(device_ids::kType, 4);
                proc(c, DialogEvent::command, device_ids::kType);
                return 0;
            }
        } closing;
        EXPECT_EQ(f.dialog.run(closing), 0);
        EXPECT_EQ(f.m().versions.get_device_line(), model::line_x);
        EXPECT_EQ(f.m().device.working(), before);
    }
}

TEST(DeviceSelection, FailedConversionKeepsDeviceVersionAndEngineering) {
    Selection f;
    f.add_block(30, 130); // not in version 9
    auto& c = f.open();
    f.choose(device_ids::kVersion, 4);
    f.choose(device_ids::kPower, 1);
    f.press(kIdOk);
    EXPECT_EQ(c.result(), 1);
    EXPECT_TRUE(f.dialog.conversion_failed());
    EXPECT_EQ(f.m().versions.get_operating_version(), 7);
    EXPECT_EQ(f.m().types.select_block_type(30), 0);
    // The options are taken all the same; no check runs after a failed change.
    EXPECT_EQ(f.committed().po, 1);
    EXPECT_EQ(f.committed().gg, 0);
    EXPECT_EQ(f.hooks.load_checks, 0);
}

TEST(DeviceSelection, OemEntryOnlyWithTheKeyAndALaterVersion) {
    // The ZM84-2 line of the real block servers: versions 1 to 3.
    ModelOn on(33, zm::test::bin_dir());
    DeviceSelection dialog(on.m());
    for (const bool key : {false, true}) {
        on.m().settings.values().eight_relays = key;
        FakeDialogControls c(dialog.device_selection_template());
        dialog.device_selection_dialog_proc(c, DialogEvent::init, 0);
        ASSERT_EQ(c.list(device_ids::kVersion).size(), 3u);
        EXPECT_EQ(c.list(device_ids::kExtensions).size(), key ? 4u : 3u);
        c.set_list_selection(device_ids::kVersion, 0);
        dialog.device_selection_dialog_proc(c, DialogEvent::command, device_ids::kVersion);
        EXPECT_EQ(c.list(device_ids::kExtensionsC).size(), 3u);
        if (key) {
            c.set_list_selection(device_ids::kVersion, 2);
            dialog.device_selection_dialog_proc(c, DialogEvent::command, device_ids::kVersion);
            c.set_list_selection(device_ids::kExtensionsC, 3);
            dialog.device_selection_dialog_proc(c, DialogEvent::command, device_ids::kExtensionsC);
            EXPECT_EQ(on.m().device.working().sc, 8);
            EXPECT_EQ(c.text(device_ids::kOrderSuffix), "0008x");
        }
    }
}

// An engineering file may carry device type 8 on the ZM84-2 line: it has no name and
// selects no entry, and nothing reads past the eight names.
TEST(DeviceSelection, TypeBeyondTheNameTable) {
    for (const auto& [type, name] : std::vector<std::pair<int, std::string>>{
             {-1, ""}, {0, "ZM84"}, {7, "ZM84-2 Datalogger"}, {8, ""}, {9, ""}}) {
        EXPECT_EQ(model::device_type_name(type), name) << type;
    }
    ModelOn on(33, zm::test::bin_dir());
    auto d = on.m().device.get_device_fields();
    d.gg = 8;
    on.m().device.set_device(d);
    EXPECT_STREQ(on.m().device.get_device_type_text(), "");
    DeviceSelection dialog(on.m());
    FakeDialogControls c(dialog.device_selection_template());
    dialog.device_selection_dialog_proc(c, DialogEvent::init, 0);
    EXPECT_EQ(c.list_selection(device_ids::kType), -1);
    EXPECT_EQ(c.text(device_ids::kOrderSuffix), "0200x");
}

} // namespace
} // namespace zm::settings
