// The online debug view through the tool's real window against a zm84sim process: the Edit
// commands that change nothing while it runs, on the sheet and in the survey view, and the
// view entered from and left into every mode of the window.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "debug_view_road.h"

namespace zm::editor::test {
namespace {

// Edit mode on, a block clicked and copied, the view started: the Edit menu offers only
// what the view allows, and no item of it, no key of the Edit commands and no double click
// changes the engineering; the copy waits for no click. The line keeps saying the view is
// online while menus and buttons are pointed at. F4 ends the view, and the same keys edit
// again; a block dragged while the view runs ends it.
TEST_F(DebugViewRoad, TheEditCommandsChangeNothingWhileTheViewRuns) {
    start_downloaded();
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell_->model();
    set_mode(Mode::edit_on);
    ASSERT_FALSE(HasFatalFailure());
    const int controller = row_of_type(90); // CONTR
    ASSERT_GE(controller, 0);
    click_block(controller);
    ASSERT_EQ(m.tables.current_block_row, controller);
    key(Qt::Key_C, Qt::ControlModifier);
    debug_on(true);
    ASSERT_FALSE(HasFatalFailure());
    click_block(controller);
    ASSERT_TRUE(running()) << "the click ended the view";
    // Undo, Cut, Copy, Paste, Delete, Rename, Block number and Standard connection grey; the
    // parameter dialog and the time slots stay.
    const std::vector<std::pair<int, bool>> in_view = {{534, false}, {127, false}, {555, false}, {556, false},
                                                       {1, false},   {14, true},   {130, false}, {131, false},
                                                       {132, true},  {10, false}};
    EXPECT_EQ(edit_items(), in_view);

    const Made before(m);
    for (const auto& [command, enabled] : in_view) {
        SCOPED_TRACE("Edit item " + std::to_string(command));
        // The dialogs of the items the view allows, cancelled.
        if (enabled)
            boxes_.expect("", press(Qt::Key_Escape));
        click_edit_item(command);
        boxes_.check_all_answered();
        ASSERT_FALSE(HasFatalFailure());
    }
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_I, Qt::NoModifier},
        {Qt::Key_I, Qt::ControlModifier}, {Qt::Key_B, Qt::NoModifier},      {Qt::Key_B, Qt::ControlModifier},
        {Qt::Key_T, Qt::ControlModifier}, {Qt::Key_F11, Qt::NoModifier}};
    for (const auto& [k, mods] : keys) {
        SCOPED_TRACE(QKeySequence(k | mods).toString().toStdString());
        // The time slots' dialog, cancelled.
        if (k == Qt::Key_T)
            boxes_.expect("", press(Qt::Key_Escape));
        key(k, mods);
        boxes_.check_all_answered();
        activate();
    }
    // Neither the copy nor Ctrl+V left anything to place at the next click.
    QTest::mouseClick(sheet(), Qt::LeftButton, {}, QPoint(600, 400));
    // A double click on the block opens its parameter dialog, cancelled.
    boxes_.expect("", press(Qt::Key_Escape));
    // (A widget is given a double click as a click followed by the double click event.)
    click_block(controller);
    QTest::mouseDClick(sheet(), Qt::LeftButton, {}, block_middle(controller));
    boxes_.check_all_answered();
    activate();
    expect_same(before, Made(m));
    EXPECT_TRUE(running());
    EXPECT_TRUE(debug_checked());
    const int seen = drawn_;
    EXPECT_TRUE(wait_until([&] { return drawn_ > seen; })) << "the view stopped drawing";

    // Pointing at the menu items and the toolbar's buttons leaves the line saying online.
    EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
    QMenu* file = window_->menus().popup(0);
    QMenuBar* bar = window_->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(wait_until([&] { return file->isVisible(); }));
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(file, Qt::Key_Down);
        EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
    }
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return !file->isVisible(); }));
    EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
    for (const int button : {cmd::kNew, cmd::kSave, cmd::kWriteEngineering, cmd::kSurvey}) {
        QTest::mouseMove(window_->toolbar()->widgetForAction(window_->toolbar_action(button)));
        EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
    }
    activate();

    // F4 ends the view: the block's commands are back, and Delete deletes it and its wires.
    debug_off();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::pair<int, bool>> offline = in_view;
    for (auto& [command, enabled] : offline)
        enabled = command != 10;
    click_block(controller);
    EXPECT_EQ(edit_items(), offline);
    key(Qt::Key_Delete);
    EXPECT_EQ(m.tables.block_count, before.tables->block_count - 1);
    EXPECT_EQ(m.tables.connection_count, before.tables->connection_count - 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m.tables.block_count, before.tables->block_count);

    // A block dragged while the view runs moves, and the change ends the view.
    debug_on(true);
    ASSERT_FALSE(HasFatalFailure());
    const int x = m.tables.row(controller).x;
    const QPoint from = block_middle(controller);
    QTest::mousePress(sheet(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(sheet(), from + QPoint(12 * step, 0));
    QTest::mouseRelease(sheet(), Qt::LeftButton, {}, from + QPoint(48, 0));
    EXPECT_EQ(m.tables.row(controller).x, x + 48);
    EXPECT_FALSE(running());
    EXPECT_FALSE(debug_checked());
    EXPECT_FALSE(online_shown()) << window_->status_text(0).toStdString();
}

// The survey view reached in the orders a user takes, with the debug view running or edit
// mode off: a clicked block, the marked blocks and a copied part stay as they are. The Edit
// menu offers Copy, the parameter dialog and the time slots, as the sheet does for a
// clicked block then; no item, no key of the Edit commands and none of the survey view's
// own keys (align the marked blocks, paste the copied part) changes the engineering, and
// the view runs on. With edit mode on and the view off, Delete takes the marked blocks.
TEST_F(DebugViewRoad, TheSurveyViewChangesNothingWhileTheViewRunsOrEditModeIsOff) {
    start_downloaded();
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell_->model();
    const int controller = row_of_type(90); // CONTR
    ASSERT_GE(controller, 0);
    const auto in_survey = [&] { return shell_->sheet_cover() == SheetCover::survey; };
    // Every block marked with the mouse, the rubber band across the whole survey.
    const auto mark_all = [&] {
        const QSize size = sheet()->size();
        QTest::mousePress(sheet(), Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(sheet(), QPoint(size.width() / 2, size.height() / 2));
        QTest::mouseMove(sheet(), QPoint(size.width() - 3, size.height() - 3));
        QTest::mouseRelease(sheet(), Qt::LeftButton, {}, QPoint(size.width() - 3, size.height() - 3));
        ASSERT_TRUE(window_->sheet_window()->editor().marks->is_block_marked(controller));
    };
    const auto ctrl = [&](Qt::Key k) { key(k, Qt::ControlModifier); };
    // The user's steps: F4, Ctrl+A, Ctrl+E, a click on the block, every block marked and
    // the part copied with Ctrl+C.
    enum class Step { debug, survey, edit, click, mark_and_copy };
    const auto take = [&](Step step) {
        switch (step) {
        case Step::debug: debug_on(!in_survey()); break;
        case Step::survey: ctrl(Qt::Key_A); break;
        case Step::edit: ctrl(Qt::Key_E); break;
        case Step::click: click_block(controller); break;
        case Step::mark_and_copy:
            mark_all();
            ctrl(Qt::Key_C);
            break;
        }
    };
    using enum Step;
    const struct {
        const char* what;
        std::vector<Step> steps;
        bool view_runs;
    } ways[] = {
        {"a block clicked, F4, Ctrl+A", {debug, survey}, true},
        {"a block clicked, Ctrl+A, F4", {survey, debug}, true},
        {"a block clicked, Ctrl+A, edit mode off", {survey, edit}, false},
        {"edit mode off, a block clicked, Ctrl+A", {edit, click, survey}, false},
        {"blocks marked, the part copied, F4", {survey, mark_and_copy, debug}, true},
        {"blocks marked, the part copied, edit mode off", {survey, mark_and_copy, edit}, false},
    };
    // Copy, the parameter dialog and the time slots; Undo, Cut, Paste, Delete, Rename, Block
    // number and Standard connection grey.
    const std::vector<std::pair<int, bool>> offered = {{534, false}, {127, false}, {555, true}, {556, false},
                                                       {1, false},   {14, true},   {130, false}, {131, false},
                                                       {132, true},  {10, false}};
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_B, Qt::NoModifier},      {Qt::Key_B, Qt::ControlModifier},
        {Qt::Key_I, Qt::NoModifier},      {Qt::Key_I, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_F11, Qt::NoModifier},    {Qt::Key_L, Qt::NoModifier},      {Qt::Key_O, Qt::NoModifier}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        set_mode(Mode::edit_on);
        ASSERT_FALSE(HasFatalFailure());
        click_block(controller);
        for (const Step step : way.steps)
            take(step);
        ASSERT_FALSE(HasFatalFailure());
        activate();
        ASSERT_TRUE(in_survey());
        ASSERT_EQ(running(), way.view_runs);
        ASSERT_EQ(shell_->edit_mode(), way.view_runs);
        EXPECT_EQ(edit_items(), offered);
        const Made before(m);
        for (const auto& [command, enabled] : offered) {
            SCOPED_TRACE("Edit item " + std::to_string(command));
            // The dialogs of the items offered, cancelled; Copy shows none.
            if (enabled && command != cmd::kCopy)
                boxes_.expect("", press(Qt::Key_Escape));
            click_edit_item(command);
            boxes_.check_all_answered();
            ASSERT_FALSE(HasFatalFailure());
        }
        for (const auto& [k, mods] : keys) {
            SCOPED_TRACE(QKeySequence(k | mods).toString().toStdString());
            // Typed where the keyboard is while the user works in the survey: the sheet.
            QTest::keyClick(window_->sheet_window(), k, mods);
            boxes_.check_all_answered();
            activate();
        }
        expect_same(before, Made(m));
        // A part copied meanwhile leaves Paste grey.
        EXPECT_EQ(edit_items(), offered);
        EXPECT_TRUE(in_survey());
        EXPECT_EQ(running(), way.view_runs);
        if (running())
            debug_off();
        ASSERT_FALSE(HasFatalFailure());
    }

    // Edit mode on and the view off: the survey view's Delete takes the marked blocks.
    set_mode(Mode::edit_on);
    ASSERT_FALSE(HasFatalFailure());
    ctrl(Qt::Key_A);
    mark_all();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(window_->menus().action(cmd::kDelete)->isEnabled());
    const int blocks = m.tables.block_count;
    key(Qt::Key_Delete);
    EXPECT_LT(m.tables.block_count, blocks);
}

// The view entered from each mode of the window (edit mode off and on, the survey view, the
// connection diagram shown), the window switched into the next mode while it runs, and the
// view left there: it runs and says so in every mode, draws again once the sheet is back,
// and leaves the mode as it was.
TEST_F(DebugViewRoad, EnteredAndLeftInEveryMode) {
    start_downloaded();
    ASSERT_FALSE(HasFatalFailure());
    const Mode modes[] = {Mode::edit_off, Mode::edit_on, Mode::survey, Mode::diagram};
    const char* const names[] = {"edit mode off", "edit mode on", "survey view", "connection diagram"};
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        SCOPED_TRACE(std::string("from ") + names[i] + " into " + names[next]);
        set_mode(modes[i]);
        ASSERT_FALSE(HasFatalFailure());
        debug_on(modes[i] == Mode::edit_off || modes[i] == Mode::edit_on);
        ASSERT_FALSE(HasFatalFailure());
        const int seen = drawn_;
        set_mode(modes[next]);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(running());
        EXPECT_TRUE(debug_checked());
        EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
        if (modes[next] == Mode::edit_off || modes[next] == Mode::edit_on) {
            EXPECT_TRUE(wait_until([&] { return drawn_ > seen; })) << "the view draws nothing on the sheet";
        }
        debug_off();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(mode(), modes[next]);
    }
    // A file dropped on the window while the view runs: the view ends before it opens.
    set_mode(Mode::edit_on);
    debug_on(true);
    ASSERT_FALSE(HasFatalFailure());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(sample_))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(wait_until([&] { return shell_->model().tables.block_count == 3; }));
    EXPECT_FALSE(running());
    EXPECT_FALSE(debug_checked());
}

// The toolbar's buttons pointed at, one after the other, while a read from the device runs:
// the line keeps saying how far the read is, no button's hint replaces it.
TEST_F(DebugViewRoad, PointingAtButtonsLeavesTheLineOfATransfer) {
    start_downloaded();
    ASSERT_FALSE(HasFatalFailure());
    const int buttons[] = {cmd::kNew, cmd::kSave, cmd::kWriteEngineering, cmd::kSurvey};
    int pointed = 0;
    std::vector<std::string> replaced;
    QTimer pointer;
    pointer.setInterval(0);
    QObject::connect(&pointer, &QTimer::timeout, [&] {
        if (!window_->busy() || QApplication::activeModalWidget() != nullptr)
            return;
        const int button = buttons[pointed++ % 4];
        QTest::mouseMove(window_->toolbar()->widgetForAction(window_->toolbar_action(button)));
        if (window_->status_text(0) == platform::from_1252(shell_->hint_text(button)))
            replaced.push_back(shell_->hint_text(button));
    });
    pointer.start();
    click_toolbar(cmd::kReadEngineering);
    pointer.stop();
    EXPECT_GE(pointed, 4) << "the read ended before each button was pointed at";
    EXPECT_TRUE(replaced.empty()) << testing::PrintToString(replaced);
}

} // namespace
} // namespace zm::editor::test
