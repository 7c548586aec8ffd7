// The road to a device of the older lines through the tool's real windows: the F or X device
// chosen in the device dialog as a user does, an engineering of that line downloaded from
// the toolbar, Verify on F3, the read back, against a zm84sim process whose device runs the
// line's block server; then the device's own display, operated on its keys, shows what was
// downloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "tests/support/golden_png.h"
#include "tool/model/block_types.h"
#include "tool/model/device.h"
#include "tool/model/param_template.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

class OlderLineRoad : public WindowRoad {
protected:
    // The tool on a new engineering and the device of `library` (its block server) with
    // the simulator's own hardware code for it; its display is operated by hand.
    void start_on(const std::string& library, int device_version) {
        sim_.hardware_code = -1;
        sim_args_ = {"--catalogue", std::string(zm::test::bin_dir()) + "/" + library + ".so", "--control",
                     "--tick-by-hand"};
        start("", device_version, 0);
    }

    // The device dialog: the type from its list, the device's interface (the third entry)
    // and extension (the second), and the last version of the line, OK.
    void choose_device(int type, int version) {
        boxes_.expect("", [type](QWidget& dialog) {
            pick(control<QComboBox>(dialog, settings::device_ids::kType), type);
            pick(control<QComboBox>(dialog, settings::device_ids::kInterface), 2);
            pick(control<QComboBox>(dialog, settings::device_ids::kExtensions), 1);
            auto* versions = control<QComboBox>(dialog, settings::device_ids::kVersion);
            ASSERT_NE(versions, nullptr);
            pick(versions, versions->count() - 1);
            click_later(dialog, platform::kIdOk);
        });
        choose(cmd::kDeviceSelection);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(shell_->model().versions.get_operating_version(), version);
        const model::device_record chosen = shell_->model().device.get_device_fields();
        ASSERT_EQ(chosen.gg, type);
        ASSERT_EQ(chosen.m1, 2);
        ASSERT_EQ(chosen.m2, 1);
    }

    // A block of the engineering, every 100 ms, with texts from its first on.
    int add(int type, int number, std::initializer_list<const char*> texts) {
        model::Model& m = shell_->model();
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        EXPECT_GE(row, 0) << "type " << type;
        if (row < 0)
            return row;
        model::fill_block_defaults(m, row);
        model::block_row& r = m.tables.row(row);
        r.block_number = number;
        r.sample_code = m.types.resource_id(type) != 0 ? 0 : 11;
        r.x = 40 + 200 * row;
        r.y = 60;
        int i = 0;
        for (const char* t : texts)
            m.tables.text(row, i++) = model::make_text(t);
        return row;
    }
    // Output `out` of one block (its analog outputs first) into input `in` of another (its
    // analog inputs first).
    void wire(int from, int out, int to, int in) {
        model::Model& m = shell_->model();
        const model::type_descriptor& d = m.tables.descriptor_of_row(to);
        m.project.append_connection(
            model::connection_row{from, model::kFirstPin + out, to, model::kFirstPin + d.analog_out + d.digital_out + in, 0},
            model::route_row{});
    }
    void engineering_done() {
        shell_->model().project.set_project_modified(1);
        shell_->dispatch(cmd::kRepaint);
    }

    // Download, Verify "-OK-" and the read back, which brings the same blocks and device.
    void download_verify_read() {
        const auto written = blocks();
        const model::device_record device = shell_->model().device.get_device_fields();
        choose_line(false);
        ASSERT_FALSE(HasFatalFailure());
        download();
        ASSERT_FALSE(HasFatalFailure());
        verify_ok();
        ASSERT_FALSE(HasFatalFailure());
        activate();
        boxes_.expect("Zuerst sichern", click(QMessageBox::No));
        click_toolbar(cmd::kReadEngineering);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(blocks(), written);
        EXPECT_EQ(shell_->model().device.get_device_fields(), device);
    }

    // The device's keys ("enter", "tick 4"), two ticks after each key, then its display.
    std::string display_after(const std::string& keys) {
        std::istringstream in(keys);
        for (std::string word; in >> word;) {
            if (word == "tick") {
                in >> word;
                EXPECT_EQ(sim_.control("tick " + word), "ok");
                continue;
            }
            EXPECT_EQ(sim_.control("key " + std::to_string(kAddress) + " " + word), "ok") << word;
            EXPECT_EQ(sim_.control("tick 2"), "ok");
        }
        const std::string path = (dir_ / ("display" + std::to_string(++shots_) + ".png")).string();
        EXPECT_EQ(sim_.control("png " + std::to_string(kAddress) + " " + path), "ok " + path);
        return path;
    }

    int shots_ = 0;
};

// An F device (ZM84-1, version 2): CONST 99 raises alarms 1..3 of alarm block 41 through
// ABIN 100, their texts from TEXT 101. On the device, Enter on "Operating pages" and on the
// alarm block's line shows the alarm list with the three texts.
TEST_F(OlderLineRoad, FDeviceTakesADownloadAndShowsItsAlarmList) {
    start_on("ZB84F02", 22);
    ASSERT_FALSE(HasFatalFailure());
    choose_device(3, 22);
    ASSERT_FALSE(HasFatalFailure());
    const int alarms = add(109, 41, {"ROAD ALARMS"});
    const int constant = add(126, 99, {});
    const int abin = add(71, 100, {});
    const int texts = add(79, 101, {"ROAD TEXTS", "Kessel voll", "Pumpe aus", "Druck hoch"});
    ASSERT_FALSE(HasFailure());
    shell_->model().tables.float_value(constant, 0) = 7; // z 1..z 3 of the ABIN
    wire(constant, 0, abin, 0);
    wire(texts, 0, alarms, 0);
    for (int z = 0; z < 3; ++z)
        wire(abin, 1 + z, alarms, 3 + z); // a1..a3, behind the analog input, hide and lock
    engineering_done();
    download_verify_read();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(zm::test::compare_png_with_golden(display_after("tick 10 enter enter tick 4"), "road_f_alarm_list.png"), "");
}

// An X device (ZM84, version 9): CONST 99 shows on the first line of the value display
// VWERT 100. On the device, Enter on "Level 1 data" and on the display's line shows its
// page with the value, its name and its unit.
TEST_F(OlderLineRoad, XDeviceTakesADownloadAndShowsItsValues) {
    start_on("ZB84X09", 9);
    ASSERT_FALSE(HasFatalFailure());
    choose_device(0, 9);
    ASSERT_FALSE(HasFatalFailure());
    const int constant = add(126, 99, {});
    const int values = add(96, 100, {"ROAD VALUES", "Druck", "bar"});
    ASSERT_FALSE(HasFailure());
    shell_->model().tables.float_value(constant, 0) = 7.5f;
    wire(constant, 0, values, 0);
    engineering_done();
    download_verify_read();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(zm::test::compare_png_with_golden(display_after("tick 10 enter enter tick 4"), "road_x_values.png"), "");
}

// The same display named by typing into the tool's own parameter dialog, opened by a double
// click: each text field shows the display's text without the blanks that fill it, so the
// words typed after a click into it are what is kept. A name longer than the 16 characters
// kept is told at OK, and Cancel there gives it back to be shortened. The device's display
// shows what was typed.
TEST_F(OlderLineRoad, XValueDisplayNamedInTheParameterDialog) {
    start_on("ZB84X09", 9);
    ASSERT_FALSE(HasFatalFailure());
    choose_device(0, 9);
    ASSERT_FALSE(HasFatalFailure());
    const int constant = add(126, 99, {});
    const int values = add(96, 100, {});
    ASSERT_FALSE(HasFailure());
    model::Model& m = shell_->model();
    m.tables.float_value(constant, 0) = 7.5f;
    wire(constant, 0, values, 0);
    engineering_done();
    // The server fills the names with blanks.
    ASSERT_EQ(m.tables.text(values, 1), model::make_text("                "));
    namespace ids = model::param_ids;
    // A click into the field right of its first 60 pixels, then the keys.
    const auto type_after_click = [](QWidget& dialog, int id, const QString& text) {
        auto* field = control<QLineEdit>(dialog, id);
        ASSERT_NE(field, nullptr) << id;
        EXPECT_EQ(field->text(), "") << id;
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(std::min(80, field->width() - 4), field->height() / 2));
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), text);
    };
    const QString kept = platform::from_1252(platform::format_string(0, 241, "Name_1", "Druckluftleitung"));
    boxes_.expect("", [&](QWidget& dialog) {
        type_into(dialog, ids::kFirstText, "ROAD VALUES");
        type_after_click(dialog, ids::kFirstText + 1, "Druckluftleitung 2");
        type_after_click(dialog, ids::kFirstText + 2, "bar");
        click_later(dialog, platform::kIdOk);
    });
    boxes_.expect(kept, [&](QWidget& box) {
        // The box is the caution of the engineering's texts.
        EXPECT_EQ(box.windowTitle(), platform::from_1252(std::string(platform::load_string(0, 152))));
        click(QMessageBox::Cancel)(box);
    });
    // Back in the dialog: the characters that would be lost are selected.
    boxes_.expect("", [&](QWidget& dialog) {
        auto* field = control<QLineEdit>(dialog, ids::kFirstText + 1);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(dialog.focusWidget(), field);
        EXPECT_EQ(field->selectedText(), " 2");
        type_into(dialog, ids::kFirstText + 1, "Druck");
        click_later(dialog, platform::kIdOk);
    });
    activate();
    // (A widget is given a double click as a click followed by the double click event.)
    click_block(values);
    QTest::mouseDClick(sheet(), Qt::LeftButton, {}, block_middle(values));
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m.tables.text(values, 0), model::make_text("ROAD VALUES"));
    EXPECT_EQ(m.tables.text(values, 1), model::make_text("Druck"));
    EXPECT_EQ(m.tables.text(values, 2), model::make_text("bar"));
    download_verify_read();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(zm::test::compare_png_with_golden(display_after("tick 10 enter enter tick 4"), "road_x_values.png"), "");
}

} // namespace
} // namespace zm::editor::test
