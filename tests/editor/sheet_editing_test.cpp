// Editing on the sheet through the main window, driven by mouse events and commands as
// a user would: blocks from the palette, a small control loop wired, moved, undone and
// moved again by hand, a block deleted; the saved engineering is compared with a file
// checked by eye once.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/strings.h"
#include "tests/editor/shell_fixture.h"
#include "tests/support/build_paths.h"
#include "tool/app/pictures.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/shell/version.h"

namespace zm::editor::test {
namespace {

std::string editing_text(int n) {
    return std::string(platform::load_string(0, n));
}

struct Mouse {
    QWidget* canvas;
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(p), canvas->mapToGlobal(QPointF(p)), button, held, mods);
        QApplication::sendEvent(canvas, &e);
    }
    void drag(QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void click(QPoint p) { drag(p, p); }
};

class SheetEditingTest : public ShellTest {
protected:
    Sheet& sheet() { return window->sheet_window()->sheet(); }
    model::EngineeringTables& t() { return shell->model().tables; }
    // What a toolbar button shows on screen is the picture with that index.
    bool shows_picture(int command, int image) {
        const QSize size(24, 24);
        return window->toolbar_action(command)->icon().pixmap(size).toImage() ==
               toolbar_icon(image).pixmap(size).toImage();
    }
    // A block of the type placed by its palette command and a click; the row.
    int insert(int type, QPoint at) {
        const int before = t().block_count;
        EXPECT_EQ(run(cmd::kPaletteFirst + shell->model().types.get_type_index(type)), Handled::done) << type;
        mouse().click(at);
        EXPECT_EQ(t().block_count, before + 1) << type;
        return t().block_count - 1;
    }
    QPoint pin(int row, int32_t kind) {
        auto& c = sheet().connections;
        for (int p = 7; p < 7 + 64; ++p) {
            int32_t x = 0, y = 0;
            const int32_t k = c.get_pin_coordinates(row, p, x, y);
            if (k == kind) {
                return {x - sheet().view.scroll_x, y - sheet().view.scroll_y};
            }
            if (k == kPinNone) {
                break;
            }
        }
        ADD_FAILURE() << "no pin of kind " << kind << " on row " << row;
        return {};
    }
    // The middle of the block, away from its pins.
    QPoint body(int row) {
        const auto& g = sheet().geometry.get_block_rect(row);
        return {t().row(row).x + (g[0] + g[2]) / 2, t().row(row).y + g[3] / 2};
    }
    Mouse mouse() { return {&window->sheet_window()->canvas()}; }
    // The survey pixel of a sheet point in the current survey rendering.
    QPoint survey(int32_t x, int32_t y) {
        const auto& v = sheet().view;
        return {int(x * v.survey_scale), int(v.survey_top + y * v.survey_scale)};
    }
    QPoint middle(const platform::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    bool marked(int row) { return window->sheet_window()->clipboard().is_block_marked(row); }
    // A rubber band in the survey view around the sheet rectangle.
    void band(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        mouse().drag(survey(left, top), survey(right, bottom));
    }
    void open_survey() {
        if (sheet().view.survey_on == 0) {
            run(cmd::kSurvey);
        }
        ASSERT_EQ(sheet().view.survey_on, 1);
    }
};

TEST_F(SheetEditingTest, ControlLoopByMouseSavesTheExpectedFile) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    // The fixed functions by the toolbar shortcuts, the library blocks from the palette.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(run(cmd::kInsertFirst + i), Handled::done);
        mouse().click({60 + 120 * i, 420});
    }
    ASSERT_EQ(t().block_count, 6);
    const int input = insert(110, {60, 100});
    const int controller = insert(90, {360, 100});
    const int output = insert(116, {1000, 100});
    EXPECT_EQ(t().row(controller).value_slot, 0);

    mouse().drag(pin(input, kAnalogOut), pin(controller, kAnalogIn));
    mouse().drag(pin(controller, kAnalogOut), pin(output, kAnalogIn));
    ASSERT_EQ(t().connection_count, 2);
    // Digital into analog is refused, with the reason in the status line.
    mouse().drag(pin(controller, kDigitalOut), pin(output, kAnalogIn));
    EXPECT_EQ(t().connection_count, 2);
    EXPECT_FALSE(window->status_text(0).isEmpty());

    // Moved, undone, moved again by hand.
    const int32_t x = t().row(controller).x;
    mouse().drag(body(controller), body(controller) + QPoint(24, 36));
    EXPECT_EQ(t().row(controller).x, x + 24);
    run(cmd::kUndo);
    EXPECT_EQ(t().row(controller).x, x);
    mouse().drag(body(controller), body(controller) + QPoint(24, 36));
    EXPECT_EQ(t().row(controller).x, x + 24);

    // A display block goes.
    mouse().click(body(0));
    EXPECT_EQ(run(cmd::kDelete), Handled::done);
    EXPECT_EQ(t().block_count, 8);
    EXPECT_EQ(t().connection_count, 2);

    // The connection check finds nothing in a clean loop and says so in the message
    // window, which stays hidden behind the sheet until asked for.
    EXPECT_EQ(run(138), Handled::done);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::hidden);
    ASSERT_NE(window->message_pane(), nullptr);
    EXPECT_TRUE(
        window->message_pane()->toPlainText().startsWith(QString::fromStdString(editing_text(73)) + "=0"));

    const std::string path = file("loop.edg", false);
    files.answer(path);
    run(cmd::kSaveAs);
    const std::string golden = std::string(ZM_EDITOR_DATA) + "/control_loop.edg";
    if (!std::filesystem::exists(golden)) {
        std::filesystem::copy_file(path, golden);
    }
    EXPECT_EQ(without_change_date(slurp(path)), without_change_date(slurp(golden)));
}

// Two controllers wired and a free text marked by a rubber band in the survey view,
// copied and pasted: the copy comes below the drawing with its own numbers, its
// connection between the new rows and its text, marked and ready to be dragged.
TEST_F(SheetEditingTest, SurveyBandCopyPasteAndDragOfTheMarkedPart) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {60, 100});
    const int b = insert(90, {500, 100});
    const int c = insert(90, {950, 100});
    mouse().drag(pin(a, kAnalogOut), pin(b, kAnalogIn));
    mouse().drag(pin(b, kAnalogOut), pin(c, kAnalogIn));
    ASSERT_EQ(t().connection_count, 2);
    auto& editor = window->sheet_window()->editor();
    auto& texts = shell->model().records.texts;
    const int note = editor.add_text("Loop");
    texts.set_text_position(note, t().row(a).x + 20, t().row(a).y + 200);
    const int32_t right_of_b = t().row(b).x + sheet().geometry.get_block_rect(b)[2];

    open_survey();
    band(t().row(a).x - 40, t().row(a).y - 40, right_of_b + 40, t().row(a).y + 260);
    EXPECT_FALSE(window->sheet_window()->band_open());
    EXPECT_EQ(sheet().view.marked_state, 2);
    EXPECT_TRUE(marked(a));
    EXPECT_TRUE(marked(b));
    EXPECT_FALSE(marked(c)) << "outside the band";

    window->menus().action(cmd::kPaste)->setEnabled(false);
    EXPECT_EQ(run(cmd::kCopy), Handled::done);
    EXPECT_TRUE(window->menus().action(cmd::kPaste)->isEnabled());

    const int32_t lowest = std::max({t().row(a).y, t().row(b).y, t().row(c).y});
    EXPECT_EQ(run(cmd::kPaste), Handled::done);
    ASSERT_EQ(t().block_count, 5);
    ASSERT_EQ(t().connection_count, 3) << "only the connection between the marked blocks";
    const auto& wire = t().connection(2);
    EXPECT_EQ(wire.source_row, 3);
    EXPECT_EQ(wire.dest_row, 4);
    std::set<int> numbers;
    for (int r = 0; r < 5; ++r) {
        numbers.insert(t().row(r).block_number);
    }
    EXPECT_EQ(numbers.size(), 5u) << "the copies take free numbers";
    EXPECT_GT(t().row(3).y, lowest);
    EXPECT_EQ(t().row(4).x - t().row(3).x, t().row(b).x - t().row(a).x);
    EXPECT_EQ(t().row(4).y - t().row(3).y, t().row(b).y - t().row(a).y);
    ASSERT_EQ(texts.text_count(), 2);
    EXPECT_EQ(texts.get_text_string(1), "Loop");
    EXPECT_EQ(texts.object(1).y - t().row(3).y, texts.object(note).y - t().row(a).y);
    EXPECT_EQ(sheet().view.marked_state, 2);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(marked(r), r >= 3) << r;
    }

    // Dropped where it was picked up, the part stays; two grid steps right, it moves
    // two steps, with its text, and the marked rectangle follows it.
    const int32_t x3 = t().row(3).x, y3 = t().row(3).y, x0 = t().row(0).x, text_x = texts.object(1).x;
    const QPoint grab = middle(sheet().view.marked_rect);
    mouse().drag(grab, grab);
    EXPECT_EQ(t().row(3).x, x3);
    EXPECT_EQ(t().row(3).y, y3);
    const int step = int(std::lround(24 * sheet().view.marked_scale));
    mouse().drag(grab, grab + QPoint(step, 0));
    EXPECT_EQ(t().row(3).x, x3 + 24);
    EXPECT_EQ(t().row(4).x - t().row(3).x, t().row(b).x - t().row(a).x);
    EXPECT_EQ(t().row(3).y, y3);
    EXPECT_EQ(t().row(0).x, x0) << "unmarked blocks stay";
    EXPECT_EQ(texts.object(1).x, text_x + 24);
    EXPECT_EQ(sheet().view.marked_state, 2);
    EXPECT_TRUE(window->sheet_window()->drag_focus_rect().empty());
    const QPoint moved = survey(t().row(3).x + 2, t().row(3).y + 2);
    const auto& mr = sheet().view.marked_rect;
    EXPECT_TRUE(mr.left < moved.x() && moved.x() < mr.right && mr.top < moved.y() && moved.y() < mr.bottom);

    // Beyond sheet x 20000 the drop is refused with the end-of-sheet message.
    prompt.clear();
    const QPoint far = grab + QPoint(int(20000 * sheet().view.marked_scale), 0);
    mouse().drag(middle(sheet().view.marked_rect), far);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, editing_text(63));
    EXPECT_EQ(prompt.asked()[0].text, editing_text(4053));
    EXPECT_EQ(t().row(3).x, x3 + 24);
}

// The focus rectangle follows the mouse while the marked part is dragged and a new band
// removes the old rectangle from the window.
TEST_F(SheetEditingTest, SurveyMarksAreInvertedOnTheWindowAndRemoved) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    insert(90, {100, 100});
    open_survey();
    const QImage before = window->sheet_window()->canvas().picture().copy();
    mouse().drag({30, 30}, {200, 150});
    const auto& picture = window->sheet_window()->canvas().picture();
    EXPECT_EQ(picture.pixel(100, 100), ~before.pixel(100, 100) | 0xFF000000u) << "the band stays inverted";
    Mouse m = mouse();
    m.send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    m.send(QEvent::MouseMove, {140, 120}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->sheet_window()->drag_focus_rect(), (platform::Rect{70, 50, 240, 170}));
    m.send(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    // A press outside the rectangle starts a new band: the old one is gone from the window.
    m.send(QEvent::MouseButtonPress, {400, 400}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(picture.pixel(100, 100), before.pixel(100, 100));
    EXPECT_TRUE(window->sheet_window()->band_open());
    m.send(QEvent::MouseButtonRelease, {400, 400}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(picture, before) << "an empty band leaves nothing behind";
}

// A paste refused on the way (Cancel for a block without a free number) leaves the
// engineering as it was: the file saved afterwards is the same, byte for byte.
TEST_F(SheetEditingTest, RefusedPasteLeavesTheSavedFileAsItWas) {
    start(file("Sample.edg"));
    window->resize(1400, 1000);
    window->show();
    events();
    if (sheet().view.edit_mode == 0) {
        run(cmd::kEdit);
    }
    ASSERT_EQ(sheet().view.edit_mode, 1);
    open_survey();
    const auto& c = sheet().view.client_rect;
    mouse().drag({1, 1}, {int(c.right) - 2, int(c.bottom) - 2});
    ASSERT_TRUE(marked(0));
    EXPECT_EQ(run(cmd::kCopy), Handled::done);

    const std::string first = file("first.edg", false), second = file("second.edg", false);
    files.answer(first);
    run(cmd::kSaveAs);
    prompt.clear();
    prompt.answer(platform::Answer::cancel);
    EXPECT_EQ(run(2105), Handled::done);
    ASSERT_FALSE(prompt.asked().empty());
    EXPECT_EQ(prompt.asked().back().caption, editing_text(40));
    EXPECT_EQ(sheet().view.survey_on, 1);
    files.answer(second);
    run(cmd::kSaveAs);
    EXPECT_EQ(without_change_date(slurp(second)), without_change_date(slurp(first)));
}

TEST_F(SheetEditingTest, EditMenuAndBlockCommandsFollowTheSelection) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const auto enabled = [&](int command) { return window->menus().action(command)->isEnabled(); };
    const int a = insert(90, {200, 200});
    const int b = insert(90, {600, 200});
    t().float_value(a, 0) = 12.5f;
    // Edit mode on, a block clicked: everything but the standard route.
    mouse().click(body(a));
    EXPECT_TRUE(enabled(cmd::kDelete));
    EXPECT_TRUE(enabled(cmd::kCut));
    EXPECT_FALSE(enabled(cmd::kStandardConnection));
    EXPECT_TRUE(enabled(cmd::kWriteBlock));

    // Ctrl+C, then a click on the other block of the type hands it the parameter set.
    EXPECT_EQ(run(cmd::kCopy), Handled::done);
    mouse().click(body(b));
    EXPECT_EQ(t().block_count, 2);
    EXPECT_EQ(t().float_value(b, 0), 12.5f);

    // A click on free sheet: nothing selected, only undo and paste remain.
    mouse().click({1200, 700});
    EXPECT_FALSE(enabled(cmd::kDelete));
    EXPECT_TRUE(enabled(cmd::kUndo));
    EXPECT_FALSE(enabled(cmd::kWriteBlock));

    // Edit mode off: a clicked block can be looked at, not deleted, not even by its key.
    run(cmd::kEdit);
    ASSERT_EQ(sheet().view.edit_mode, 0);
    EXPECT_FALSE(window->menus().popup(2)->menuAction()->isEnabled());
    mouse().click(body(a));
    EXPECT_FALSE(enabled(cmd::kDelete));
    EXPECT_TRUE(enabled(cmd::kParameterDialog));
    QTest::keyClick(window.get(), Qt::Key_Delete);
    events();
    EXPECT_EQ(t().block_count, 2);
    // With edit mode on the same key deletes it.
    run(cmd::kEdit);
    mouse().click(body(a));
    QTest::keyClick(window.get(), Qt::Key_Delete);
    events();
    EXPECT_EQ(t().block_count, 1);
}

// The arrow keys move a clicked block one unit per release, also past the sheet's origin,
// and the saved engineering opens with the block where the keys left it.
TEST_F(SheetEditingTest, ArrowKeysMoveABlockPastTheOriginAndTheFileKeepsIt) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {200, 200});
    t().row(a).x = 0;
    t().row(a).y = 0;
    mouse().click(body(a));
    shell->model().project.set_project_modified(0);
    QWidget* canvas = &window->sheet_window()->canvas();
    for (const Qt::Key key :
         {Qt::Key_Left, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
        QTest::keyClick(canvas, key);
    }
    events();
    EXPECT_EQ(t().row(a).x, -1);
    EXPECT_EQ(t().row(a).y, -1);
    EXPECT_EQ(shell->model().project.set_project_modified(-1), 1);

    const std::string path = file("left.edg", false);
    files.answer(path);
    run(cmd::kSaveAs);
    run(cmd::kNew);
    ASSERT_EQ(t().block_count, 0);
    files.answer(path);
    run(cmd::kOpen);
    ASSERT_EQ(t().block_count, 1);
    EXPECT_EQ(t().row(0).x, -1);
    EXPECT_EQ(t().row(0).y, -1);
    EXPECT_TRUE(prompt.asked().empty());
}

// The window made larger, as a hand drags its corner: what the larger sheet exposes on the
// right and below (the output block the old edge cut, its label) is on the screen at once,
// as a repaint paints it, with nothing clicked.
TEST_F(SheetEditingTest, GrowingTheWindowPaintsWhatItExposes) {
    start(file("Sample.edg"));
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    events();
    QWidget& canvas = window->sheet_window()->canvas();
    const QSize before = canvas.size();
    window->resize(1590, 970);
    events();
    ASSERT_GT(canvas.width(), before.width());
    ASSERT_GT(canvas.height(), before.height());
    const QImage shown = canvas.grab().toImage();
    run(cmd::kRepaint);
    const QImage repainted = canvas.grab().toImage();
    ASSERT_EQ(shown.size(), repainted.size());
    // The test means something only where the repaint draws in the exposed strip.
    int drawn = 0, missing = 0;
    for (int y = 0; y < repainted.height(); ++y) {
        for (int x = before.width(); x < repainted.width(); ++x) {
            if (repainted.pixel(x, y) != qRgb(255, 255, 255)) {
                ++drawn;
                missing += shown.pixel(x, y) != repainted.pixel(x, y) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(missing, 0) << "of " << drawn << " pixels drawn right of the old edge";
    EXPECT_TRUE(shown == repainted);
}

// Ctrl+A, the survey view's key: in the survey view Survey is checked in the menu and on the
// toolbar, whose button shows the way back, and the two palette menus are grey; Ctrl+A again
// brings the plain view back.
TEST_F(SheetEditingTest, SurveyKeySetsTheMenus) {
    start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    events();
    ASSERT_EQ(sheet().view.edit_mode, 1);
    QAction* survey = window->menus().action(cmd::kSurvey);
    ASSERT_NE(survey, nullptr);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "survey" : "plain view");
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        events();
        ASSERT_EQ(sheet().view.survey_on, on ? 1 : 0);
        EXPECT_EQ(survey->isChecked(), on);
        EXPECT_EQ(window->toolbar_action(cmd::kSurvey)->isChecked(), on);
        EXPECT_TRUE(shows_picture(cmd::kSurvey, on ? 20 : 21));
        for (const int popup : {2, 3}) {
            EXPECT_EQ(window->menus().popup(popup)->menuAction()->isEnabled(), !on) << popup;
        }
    }
    // The Edit button, clicked, shows the pencil crossed out while edit mode is off.
    QAction* edit = window->toolbar_action(cmd::kEdit);
    QWidget* edit_button = window->findChild<QToolBar*>("toolbar")->widgetForAction(edit);
    ASSERT_NE(edit_button, nullptr);
    for (const bool on : {false, true}) {
        QTest::mouseClick(edit_button, Qt::LeftButton);
        events();
        ASSERT_EQ(sheet().view.edit_mode, on ? 1 : 0);
        EXPECT_EQ(edit->isChecked(), on);
        EXPECT_TRUE(shows_picture(cmd::kEdit, on ? 7 : 8)) << on;
    }
}

// Enlarge sheet, taken from the main window's menu, with the view scrolled half way by the
// keys of its bars: the bars keep showing the same place and the next line is one step of
// the new size; the menu item greys once the horizontal step has reached its limit.
TEST_F(SheetEditingTest, EnlargeSheetKeepsThePlaceAndTheNextLineIsOneNewStep) {
    start(file("Sample.edg"));
    window->resize(1000, 700);
    window->show();
    events();
    auto& v = sheet().view;
    QScrollBar* hbar = window->sheet_window()->horizontal_bar();
    QScrollBar* vbar = window->sheet_window()->vertical_bar();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(hbar, Qt::Key_PageDown);
        QTest::keyClick(vbar, Qt::Key_PageDown);
    }
    events();
    ASSERT_EQ(v.h_step, 20.0);
    ASSERT_EQ(v.v_step, 16.0);
    ASSERT_EQ(v.scroll_x, 1000);
    ASSERT_EQ(v.scroll_y, 800);
    QAction* enlarge = window->menus().action(cmd::kEnlargeSheet);
    ASSERT_NE(enlarge, nullptr);
    enlarge->trigger();
    events();
    EXPECT_EQ(hbar->value(), 33);
    EXPECT_EQ(vbar->value(), 33);
    EXPECT_EQ(v.scroll_x, 990);
    EXPECT_EQ(v.scroll_y, 792);
    // One click on each bar's arrow towards the end.
    for (QScrollBar* bar : {hbar, vbar}) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect arrow =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
        ASSERT_FALSE(arrow.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, arrow.center());
    }
    events();
    EXPECT_EQ(v.scroll_x, 1020);
    EXPECT_EQ(v.scroll_y, 816);
    for (int i = 1; i < 10; ++i) {
        EXPECT_TRUE(enlarge->isEnabled()) << i;
        enlarge->trigger();
        events();
    }
    EXPECT_EQ(v.h_step, 120.0);
    EXPECT_EQ(v.v_step, 96.0);
    EXPECT_FALSE(enlarge->isEnabled());
}

TEST_F(SheetEditingTest, TypedNumbersAndNamesFindBlocksAndTypes) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {200, 200});
    insert(110, {600, 200});
    const int number = t().row(a).block_number;
    mouse().click({1200, 700});
    QWidget* canvas = &window->sheet_window()->canvas();
    const auto type = [&](const std::string& keys) {
        for (char c : keys) {
            // Letters come with Shift, as typed.
            if (c >= 'A' && c <= 'Z') {
                QTest::sendKeyEvent(QTest::Click, canvas, Qt::Key(Qt::Key_A + (c - 'A')), QString(QChar(c)),
                                    Qt::ShiftModifier);
            } else {
                QTest::keyClick(canvas, c);
            }
        }
        QTest::keyClick(canvas, Qt::Key_Return);
        events();
    };
    type(std::to_string(number));
    EXPECT_EQ(t().current_block_row, a);
    EXPECT_EQ(sheet().view.insert_type, t().row(a).type_index);
    // A type's whole short name ("AINP1" of "AINP1 : ...") in upper case chooses that
    // type; a part of one does not.
    const auto& types = shell->model().types;
    const int index = types.get_type_index(110);
    std::string name = types.get_type_name(index);
    for (char& c : name) {
        c = char(std::toupper(c));
    }
    name = name.substr(0, name.find(' '));
    type(name);
    EXPECT_EQ(sheet().view.insert_type, index) << name;
    EXPECT_EQ(sheet().view.survey_on, 0);
    type(name.substr(0, name.size() - 1));
    EXPECT_EQ(sheet().view.insert_type, index);
}

TEST_F(SheetEditingTest, SurveyLettersAlignMarkedBlocksBeforeTheMenuKeys) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {100, 100});
    const int b = insert(90, {500, 300});
    open_survey();
    const auto& c = sheet().view.client_rect;
    mouse().drag({1, 1}, {int(c.right) - 2, int(c.bottom) - 2});
    ASSERT_TRUE(marked(a) && marked(b));
    const std::size_t dialogs = files.shown().size();
    // "o" lines the marked blocks up in a row; the same key opens a file elsewhere.
    QTest::keyClick(&window->sheet_window()->canvas(), 'o');
    events();
    EXPECT_EQ(files.shown().size(), dialogs);
    EXPECT_EQ(t().row(b).y, t().row(a).y);
    EXPECT_NE(t().row(b).x, t().row(a).x);
}

TEST_F(SheetEditingTest, SelectionIsMarkedAndPasteGoesWhereTheMenuWasAsked) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {200, 200});
    mouse().click(body(a));
    const auto& g = sheet().geometry.get_block_rect(a);
    const platform::Rect expected{t().row(a).x + g[0], t().row(a).y + g[1], t().row(a).x + g[2],
                                  t().row(a).y + g[3]};
    EXPECT_EQ(sheet().selection_mark(), expected);
    mouse().click({1200, 700});
    EXPECT_TRUE(sheet().selection_mark().empty());

    // Copy, then Paste from the context menu asked for at a point: the copy lands there.
    mouse().click(body(a));
    run(cmd::kCopy);
    const QPoint at{700, 500};
    mouse().send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse().send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    events();
    run(cmd::kPaste);
    ASSERT_EQ(t().block_count, 2);
    EXPECT_LE(std::abs(t().row(1).x - at.x()), 100);
    EXPECT_LE(std::abs(t().row(1).y - at.y()), 100);
}

TEST_F(SheetEditingTest, NumberCommandsRenumberFindAndMoveBlocks) {
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    const int a = insert(90, {200, 200});
    const int b = insert(90, {600, 200});
    mouse().click({210, 210});
    ASSERT_EQ(t().current_block_row, a);
    const int moved_to = t().row(b).block_number + 5;
    dialogs.script({{{1167, std::to_string(moved_to)}}});
    EXPECT_EQ(run(131), Handled::done);
    EXPECT_EQ(t().row(a).block_number, moved_to);

    // Search by block number: b comes first and becomes the current block.
    dialogs.script({{}, 1229});
    dialogs.script({{}, platform::kIdOk, {{1159, 0}}});
    EXPECT_EQ(run(550), Handled::done);
    EXPECT_EQ(t().current_block_row, b);

    dialogs.script({{{1000, "0"}}});
    EXPECT_EQ(run(548), Handled::done);
    EXPECT_EQ(t().row(b).block_number, 100);
    EXPECT_EQ(t().row(a).block_number, 101);

    dialogs.script({});
    EXPECT_EQ(run(507), Handled::done);
    EXPECT_EQ(std::min(t().row(a).y, t().row(b).y), 10);
}

// The library's dialog for a controller, narrow: every text a column cuts shows whole on
// hover; made wider, it gives the cut columns the room, so that no text stays cut. The
// dialog gets its size back, which its profile keeps.
TEST_F(SheetEditingTest, LibraryDialogShowsEveryTextWhole) {
    start();
    window->resize(1400, 1000);
    window->show();
    const int row = insert(90, {300, 300});
    mouse().click(body(row));
    ASSERT_EQ(t().current_block_row, row);
    int cut = -1, shown_on_hover = 0, cut_when_wide = -1;
    const bool drove = with_library_dialog(cmd::kParameterDialog, [&](QDialog& dialog) {
        auto* view = dialog.findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* m = view->model();
        // The cells whose text is wider than the cell.
        const auto cut_cells = [&] {
            QCoreApplication::processEvents();
            std::vector<QModelIndex> out;
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) {
                    const QModelIndex i = m->index(r, c);
                    const QString text = m->data(i).toString();
                    if (view->isRowHidden(r) || view->isColumnHidden(c) || view->rowSpan(r, c) != 1 ||
                        view->columnSpan(r, c) != 1 || text.isEmpty()) {
                        continue;
                    }
                    if (view->fontMetrics().horizontalAdvance(text) > view->visualRect(i).width())
                        out.push_back(i);
                }
            }
            return out;
        };
        const QSize first = dialog.size();
        dialog.resize(520, first.height());
        const auto narrow = cut_cells();
        cut = static_cast<int>(narrow.size());
        for (const QModelIndex& i : narrow) {
            view->scrollTo(i);
            const QRect cell = view->visualRect(i);
            QHelpEvent e(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(view->viewport(), &e);
            if (QToolTip::isVisible() && QToolTip::text().contains(m->data(i).toString().toHtmlEscaped())) {
                ++shown_on_hover;
            }
        }
        dialog.resize(dialog.width() + 1200, first.height());
        cut_when_wide = static_cast<int>(cut_cells().size());
        dialog.resize(first);
    });
    ASSERT_TRUE(drove);
    EXPECT_GT(cut, 0) << "the dialog's first size cuts texts";
    EXPECT_EQ(shown_on_hover, cut);
    EXPECT_EQ(cut_when_wide, 0);
}

// The dialog library's own dialog for a block, driven as a user would: a value typed
// within its limits, Default (the block's values as the server gave them), the value typed
// again, OK. The block takes exactly that value; the tool's own dialog never opens.
TEST_F(SheetEditingTest, LibraryDialogEditsABlockAndTheToolTakesItsValues) {
    start();
    window->resize(1400, 1000);
    window->show();
    const int row = insert(90, {300, 300});
    mouse().click(body(row));
    ASSERT_EQ(t().current_block_row, row);
    ASSERT_TRUE(shell->model().param_library.serves(t().row(row).block_number));
    const auto& d = t().descriptor_of_row(row);
    std::vector<float> floats_before;
    std::vector<std::int32_t> ints_before;
    for (int i = 0; i < d.n_float; ++i)
        floats_before.push_back(t().float_value(row, i));
    for (int i = 0; i < d.n_int; ++i)
        ints_before.push_back(t().int_value(row, i));

    QString typed, original, after_default;
    Handled handled = Handled::ignored;
    const bool drove = with_library_dialog(
        cmd::kParameterDialog,
        [&](QDialog& dialog) {
            auto* view = dialog.findChild<QTableView*>();
            ASSERT_NE(view, nullptr);
            QAbstractItemModel* m = view->model();
            const GridNumber number = pick_grid_number(*m);
            const int at = number.row;
            ASSERT_GE(at, 0) << "a number with a range";
            original = number.original;
            typed = number.typed;
            const auto type_value = [&] { type_grid_value(*view, at, typed); };
            type_value();
            EXPECT_EQ(m->data(m->index(at, 2)).toString().toDouble(), typed.toDouble());
            QPushButton* button = nullptr;
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == "Default")
                    button = b;
            }
            ASSERT_NE(button, nullptr);
            bool asked = false;
            QTimer::singleShot(0, [&asked] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                asked = true;
                box->button(QMessageBox::Yes)->click();
            });
            button->click();
            EXPECT_TRUE(asked);
            after_default = m->data(m->index(at, 2)).toString();
            view->setCurrentIndex(m->index(0, 0));
            type_value();
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == "OK")
                    b->click();
            }
        },
        &handled);
    EXPECT_EQ(handled, Handled::done);
    ASSERT_TRUE(drove);
    EXPECT_TRUE(dialogs.shown().empty()) << "the tool's own dialog stayed closed";
    EXPECT_NE(after_default.toDouble(), typed.toDouble()) << "Default brought the block's value back";
    int changed = 0;
    for (int i = 0; i < d.n_float; ++i) {
        if (t().float_value(row, i) != floats_before[static_cast<std::size_t>(i)]) {
            ++changed;
            EXPECT_FLOAT_EQ(t().float_value(row, i), typed.toFloat());
        }
    }
    for (int i = 0; i < d.n_int; ++i) {
        if (t().int_value(row, i) != ints_before[static_cast<std::size_t>(i)]) {
            ++changed;
            EXPECT_EQ(t().int_value(row, i), typed.toInt());
        }
    }
    EXPECT_EQ(changed, 1);
    stop();
}

// F1 while the parameter dialog of a block is open (the tool's own, as when the dialog
// library's last version call failed): the module document of the block's type, which F1
// on the selected block alone does not open; in the sample-time dialog opened from it, the
// help page at that dialog's section.
TEST_F(SheetEditingTest, F1InTheParameterDialogHelpsWithItsBlockOrItsSampleTime) {
    start();
    window->resize(1400, 1000);
    window->show();
    std::ofstream(dir / "Modul_hilfe.txt") << "20 gap.pdf\n1 ainp.pdf\n";
    shell->module_help().read_module_help(dir);
    const std::string doc = (std::filesystem::path(zm::test::bin_dir()) /
                             (std::string(module_document_prefix(shell->language())) + "gap.pdf"))
                                .string();
    const std::string page =
        (std::filesystem::path(zm::test::bin_dir()) / help_file_name(shell->language())).string();
    const int gap = insert(20, {300, 300});
    mouse().click(body(gap));
    ASSERT_EQ(t().current_block_row, gap);
    // Another type chosen for insertion: F1 in the dialog is still about the block edited.
    sheet().view.insert_type = shell->model().types.get_type_index(1);

    std::vector<std::vector<std::string>> opened; // what each F1 opened
    const auto f1 = [&] {
        const std::size_t before = desktop.opened.size();
        QTest::keyClick(window.get(), Qt::Key_F1);
        opened.emplace_back(desktop.opened.begin() + static_cast<std::ptrdiff_t>(before),
                            desktop.opened.end());
    };
    f1();
    // The dialog library was there and its server took the version; here it counts as
    // failed, so the tool's own dialog opens.
    EXPECT_TRUE(shell->dialog_library_complete());
    ASSERT_TRUE(shell->model().param_library.server_ready());
    shell->model().param_library.set_server_ready(false);
    dialogs.script({{}, model::param_ids::kSampleCode, {}, f1}); // the parameter dialog
    dialogs.script({{}, platform::kIdCancel, {}, f1});           // its sample-time dialog
    dialogs.script({{}, platform::kIdCancel});
    EXPECT_EQ(run(cmd::kParameterDialog), Handled::done);
    ASSERT_EQ(opened.size(), 3u);
    ASSERT_FALSE(opened[0].empty());
    EXPECT_NE(opened[0].front(), doc);
    ASSERT_FALSE(opened[1].empty());
    EXPECT_EQ(opened[1].front(), doc);
    EXPECT_EQ(opened[2], std::vector<std::string>{page + "#ctx120"});
    // At the end the server is told to go, once.
    stop();
    EXPECT_EQ(shell->model().param_library.shutdown, nullptr);
}

// The survey view of the sample with sample times shown (as a settings file of a user who
// turned them on): under the controller the line "100 ts=11" and its name "TIC 100" below
// keep to their own rows.
TEST_F(SheetEditingTest, SurveyLabelLinesKeepClearOfEachOther) {
    const std::string sample = file("Sample.edg");
    {
        std::ofstream out(settings, std::ios::binary);
        out << "[Settings]\r\nPORT=COM 9 9600 1 0 0 1\r\n";
    }
    start(sample);
    window->resize(1400, 1000);
    window->show();
    events();
    ASSERT_EQ(shell->model().settings.values().show_time_slots, 1);
    int row = -1;
    for (int r = 0; r < t().block_count; ++r) {
        if (t().row(r).sample_code != 0) {
            row = r;
        }
    }
    ASSERT_GE(row, 0);
    open_survey();
    events();
    const QImage both = window->sheet_window()->canvas().picture().copy();
    // The same picture without the name line tells which ink belongs to which line.
    const model::text_value name = t().text(row, 0);
    ASSERT_NE(name[0], '\0');
    t().text(row, 0).fill(0);
    run(cmd::kRepaint);
    events();
    const QImage label = window->sheet_window()->canvas().picture().copy();
    t().text(row, 0) = name;

    const auto& r = t().row(row);
    const double z = sheet().view.survey_scale;
    const int h = window->sheet_window()->sheet().symbols().rects[size_t(r.type_index)][3];
    const int left = int(r.x * z), top = int((r.y + h - 2) * z) + sheet().view.survey_top;
    const auto ink = [](QRgb p) { return qGray(p) < 160; };
    int label_first = -1, label_last = -1, name_first = -1;
    for (int y = top; y < top + int(40 * z) && y < both.height(); ++y) {
        for (int x = left; x < left + int(150 * z) && x < both.width(); ++x) {
            if (ink(label.pixel(x, y))) {
                label_first = label_first < 0 ? y : label_first;
                label_last = y;
            }
            if (name_first < 0 && ink(both.pixel(x, y)) && !ink(label.pixel(x, y))) {
                name_first = y;
            }
        }
    }
    ASSERT_GE(label_first, 0) << "no label drawn";
    ASSERT_GE(name_first, 0) << "no name drawn";
    EXPECT_LT(label_last, name_first) << "the label runs into the name below it";
}

} // namespace
} // namespace zm::editor::test
