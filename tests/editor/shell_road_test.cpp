// The shell as a user meets it through the real window: the question at the end after an
// Undo, the menu items a save, a line change or the survey view leave as a fresh start shows
// them, and the boxes of a file that cannot be opened and of a download that cannot be sent
// in the tool's language, with no box after the user's own Cancel.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "window_road.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;

class ShellRoad : public WindowRoad {
protected:
    // A key where the keyboard is, as a user types it.
    void type_key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(to, k, mods);
    }

    // What a window manager sends for Alt+F4 or the close box.
    void close_window() {
        QCloseEvent close;
        QApplication::sendEvent(window_->windowHandle(), &close);
    }

    // The sample with `from` replaced by `to`, saved under the name in the test's folder.
    std::string sample_changed(const std::string& name, const std::string& from, const std::string& to) {
        std::ifstream in(sample_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// An edit, a save, then Undo: what Undo brought back is in no file, so closing the window
// asks first. Cancel keeps the tool with the block the Undo brought back.
TEST_F(ShellRoad, UndoAfterASaveIsAskedAboutAtTheEnd) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    if (!shell_->edit_mode())
        type_key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(shell_->edit_mode());
    click_block(0);
    type_key(Qt::Key_Delete);
    ASSERT_EQ(shell_->model().tables.block_count, 2);
    type_key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(shell_->model().project.set_project_modified(-1), 0) << "not saved";
    type_key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(shell_->model().tables.block_count, 3);

    boxes_.expect("Zuerst sichern", click(QMessageBox::Cancel));
    close_window();
    boxes_.check_all_answered();
    EXPECT_FALSE(shell_->ended());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(shell_->model().tables.block_count, 3);
}

// With no manual for the line and language, Hilfe > "ZM84 Bedienungsanleitung" stays grey
// after Speichern unter and after a change to the device of another line, as at the start.
TEST_F(ShellRoad, TheManualItemStaysGreyWithoutAManual) {
    start_tool("", 0);
    ASSERT_FALSE(HasFatalFailure());
    QAction* manual = window_->menus().action(cmd::kManual);
    ASSERT_NE(manual, nullptr);
    ASSERT_FALSE(manual->isEnabled()) << "no manual beside the program";

    const fs::path saved = dir_ / "saved.edg";
    boxes_.expect("", file_named(saved.string()));
    choose(cmd::kSaveAs);
    boxes_.check_all_answered();
    ASSERT_TRUE(fs::exists(saved));
    activate();
    EXPECT_FALSE(window_->menus().action(cmd::kManual)->isEnabled()) << "after Speichern unter";

    // The X line's device, its last version, chosen by clicks in the device dialog.
    choose_device(0, -1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().versions.get_device_line(), 0);
    EXPECT_FALSE(window_->menus().action(cmd::kManual)->isEnabled()) << "after the line change";
}

// The survey view switched on and off again through the menu: its item ends unchecked
// and without a check box, as a fresh start shows it.
TEST_F(ShellRoad, TheSurveyItemShowsNoCheckBoxOnceUncheckedAgain) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    QAction* survey = window_->menus().action(cmd::kSurvey);
    ASSERT_NE(survey, nullptr);
    ASSERT_FALSE(survey->isCheckable()) << "a fresh start";
    choose(cmd::kSurvey);
    activate();
    ASSERT_TRUE(survey->isChecked());
    choose(cmd::kSurvey);
    activate();
    EXPECT_FALSE(survey->isChecked());
    EXPECT_FALSE(survey->isCheckable());
}

// Opening files in German: a file whose block numbers jump says where and what in German;
// a file of another operating version asks first, and the user's Cancel there keeps the
// open engineering without any further box.
TEST_F(ShellRoad, OpeningSaysWhyInTheToolsLanguageAndACancelIsNoFault) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string gap = sample_changed("gap.edg", "> 1=", "> 5=");
    boxes_.expect("", file_named(gap));
    boxes_.expect("Fehler beim Lesen der Datei", [](QWidget& box) {
        const QString text = shown_text(box);
        EXPECT_TRUE(text.contains("Zeile 38: Block 5, wo Block 1 erwartet wurde")) << text.toStdString();
        EXPECT_FALSE(text.contains("line") || text.contains("expected")) << text.toStdString();
        click(QMessageBox::Ok)(box);
    });
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    activate();
    EXPECT_EQ(shell_->file_name(), sample_);

    const std::string other = sample_changed("other.edg", "BVn=1", "BVn=2");
    boxes_.expect("", file_named(other));
    boxes_.expect("Bedienversion", click(QMessageBox::Cancel));
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    activate();
    EXPECT_EQ(shell_->file_name(), sample_);
    EXPECT_EQ(shell_->model().versions.get_operating_version(), 31);
    EXPECT_EQ(shell_->model().tables.block_count, 3);
}

// A download in German whose record would not fit a telegram (floats of the largest
// size): the box that ends it says so in German, against a real simulator.
TEST_F(ShellRoad, ADownloadThatCannotSendARecordSaysWhyInGerman) {
    // The controller's first twelve floats.
    std::string floats;
    for (int i = 0; i < 12; ++i)
        floats += ":-300000000000000000000000000000000000000.000000 ";
    start(sample_changed("huge.edg",
                         " F_para:0.000000 :150.000000 :100.000000 :-32000.000000 :-32000.000000 :-32000.000000 "
                         ":0.000000 :1.000000 :0.200000 :0.300000 :30.000000 :1.000000 ;",
                         " F_para" + floats + ";"));
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    boxes_.expect("Eng.Tool > ZM84", [](QWidget& box) {
        const QString text = shown_text(box);
        EXPECT_TRUE(text.contains("Es wurde nicht gesendet")) << text.toStdString();
        EXPECT_TRUE(text.contains("Das Ger\u00e4t bleibt offline")) << text.toStdString();
        EXPECT_FALSE(text.contains("telegram") || text.contains("not sent")) << text.toStdString();
        click(QMessageBox::Ok)(box);
    });
    // From the menu: the values out of their ranges fill the message window, which takes the
    // toolbar's place.
    choose(cmd::kWriteEngineering);
    boxes_.check_all_answered();
}

} // namespace
} // namespace zm::editor::test
