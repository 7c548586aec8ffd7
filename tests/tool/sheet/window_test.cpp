#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "qt_app.h"
#include "recording_host.h"
#include "sheet_fixture.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/qt_dialogs.h"
#include "tool/model/param_template.h"
#include "tool/sheet/dialogs/param_dialog.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tests/support/build_paths.h"

using namespace zm::editor;
using namespace zm::editor::test;

namespace {

int dark_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += qGray(image.pixel(x, y)) < 128;
        }
    }
    return n;
}

struct WindowOn : SheetOn {
    // The application before the first widget, whichever test runs first.
    QApplication& app = qt_app();
    RecordingHost host;
    SheetWindow window;
    std::vector<std::string>& hints = host.hints;
    WindowOn() : SheetOn(33, zm::test::bin_dir()), window(*sheet, host) {
        host.window = &window;
        window.resize(800, 600);
        window.show();
        using namespace zm::model;
        const int a = block(kTypeXPin, 2300, 24, 24);
        const int b = block(kTypeYVar, 2301, 480, 120);
        connect(a, 7, b, 7);
        block(kTypeYVar, 2302, 3000, 2400); // makes the drawing larger than the window
    }
};

} // namespace

TEST(SheetWindow, PaintsScrollsAndSwitchesSheets) {
    WindowOn f;
    f.window.paint_sheet();
    const QImage& picture = f.window.canvas().picture();
    const int drawn = dark_pixels(picture);
    EXPECT_GT(drawn, 50);
    EXPECT_EQ(f.sheet->view.client_rect.right, picture.width());
    EXPECT_GE(f.sheet->view.extent_y, 2400);

    // A page down on the vertical bar: view, bar and picture follow.
    f.window.scroll(ScrollBar::Vertical, kPageDown);
    EXPECT_EQ(f.sheet->view.vbar_pos, 10);
    EXPECT_EQ(f.window.vertical_bar()->value(), 10);
    EXPECT_EQ(f.sheet->view.scroll_y, int32_t(10 * f.sheet->view.v_step));
    EXPECT_LT(dark_pixels(f.window.canvas().picture()), drawn) << "the top blocks left the window";
    // Dragging the thumb goes through the same rule.
    f.window.vertical_bar()->setValue(0);
    EXPECT_EQ(f.sheet->view.scroll_y, 0);
    EXPECT_EQ(dark_pixels(f.window.canvas().picture()), drawn);

    // Sheet 2001 holds no block.
    f.window.set_current_sheet(2001);
    EXPECT_EQ(dark_pixels(f.window.canvas().picture()), 0);
    f.window.set_current_sheet(0);
    EXPECT_EQ(dark_pixels(f.window.canvas().picture()), drawn);

    // Repainting is asked of the host as a command.
    auto& sent = f.host.commands;
    sent.clear();
    f.window.scroll(ScrollBar::Horizontal, kLineDown);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, cmd::kRepaint);

    // The context menu is asked for where the right button came up, not where the pointer
    // is when the command arrives.
    sent.clear();
    const QPoint at{300, 200};
    QTest::mousePress(&f.window.canvas(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(&f.window.canvas(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().id, cmd::kContextMenu);
    EXPECT_EQ(sent.back().at, (zm::platform::Point{300, 200}));
}

TEST(SheetWindow, WheelPostsLineScrolls) {
    WindowOn f;
    f.window.paint_sheet();
    f.window.wheel_lines = 3;
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.window.canvas(), &down);
    QApplication::processEvents();
    EXPECT_EQ(f.sheet->view.vbar_pos, 3);
    QWheelEvent ctrl(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.window.canvas(), &ctrl);
    QApplication::processEvents();
    EXPECT_EQ(f.sheet->view.vbar_pos, 3);
}

TEST(SheetWindow, SurveyViewAndItsTimers) {
    WindowOn f;
    f.sheet->view.edit_mode = 1;
    f.window.paint_sheet();
    f.window.reset_view();
    EXPECT_EQ(f.sheet->view.survey_on, 1);
    EXPECT_FALSE(f.window.horizontal_bar()->isEnabled());
    EXPECT_GT(f.sheet->view.survey_scale, 0.0f);
    EXPECT_LT(f.sheet->view.survey_scale, 1.0f) << "the whole drawing fits";
    EXPECT_FLOAT_EQ(f.sheet->view.display_scale, f.sheet->view.survey_scale);
    EXPECT_EQ(f.hints.back(), "Survey");
    EXPECT_GT(dark_pixels(f.window.canvas().picture()), 0);

    f.window.start_processing_timer();
    EXPECT_TRUE(f.window.processing_timer_running());

    // A double click at a survey point centres the normal view on it and leaves the survey.
    const auto& v = f.sheet->view;
    const QPoint at(int(3000 * v.survey_scale), int(2400 * v.survey_scale) + v.survey_top);
    QTest::mouseDClick(&f.window.canvas(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(v.survey_on, 0);
    EXPECT_FALSE(f.window.processing_timer_running()) << "leaving the survey stops timer 200";
    EXPECT_TRUE(f.window.horizontal_bar()->isEnabled());
    EXPECT_NEAR(v.scroll_x + v.client_rect.width() / 2, 3000, 3);
    EXPECT_NEAR(v.scroll_y + v.client_rect.height() / 2, 2400, 3);

    // Automatic scrolling takes one step per pending timer 202.
    f.sheet->view.scroll_x = f.sheet->view.scroll_y = 0;
    f.sheet->view.hbar_pos = f.sheet->view.vbar_pos = 0;
    EXPECT_TRUE(f.window.auto_scroll_step({900, 300}));
    EXPECT_TRUE(f.window.auto_scroll_pending());
    EXPECT_FALSE(f.window.auto_scroll_step({900, 300}));
    EXPECT_EQ(f.sheet->view.hbar_pos, 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.window.auto_scroll_pending(); }, 30000));
    EXPECT_TRUE(f.window.auto_scroll_step({900, 300}));
    EXPECT_EQ(f.sheet->view.hbar_pos, 10);
}

// The window around the sheet is reached only through the host: the text entry, the
// painted picture, the online view's timer and Escape.
TEST(SheetWindow, AsksItsHost) {
    WindowOn f;
    auto& texts = f.m().records.texts;
    const int before = texts.text_count();
    // Cancel adds nothing; an entered text is placed.
    EXPECT_TRUE(f.window.sheet_command(cmd::kAddText));
    EXPECT_EQ(texts.text_count(), before);
    f.host.answers.push_back("Pump 1");
    EXPECT_TRUE(f.window.sheet_command(cmd::kAddText));
    ASSERT_EQ(texts.text_count(), before + 1);
    EXPECT_EQ(texts.get_text_string(before), "Pump 1");
    EXPECT_EQ(f.host.asked, (std::vector<std::string>{"", ""}));

    const int paints = f.host.paints;
    f.window.paint_sheet();
    EXPECT_EQ(f.host.paints, paints + 1);

    // Timer 201 ticks the online view once and stops.
    f.window.set_online_timer(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.host.ticks > 0; }));
    EXPECT_EQ(f.host.ticks, 1);
    EXPECT_FALSE(f.window.online_timer_running());

    QTest::keyClick(&f.window, Qt::Key_Escape);
    EXPECT_EQ(f.host.escapes, 1);
}

// The dialogs run on the services the window is given; their help goes to the host.
TEST(SheetWindow, DialogsRunOnTheGivenServices) {
    WindowOn f;
    zm::platform::ScriptedDialogs dialogs;
    zm::platform::ScriptedFileDialogs files;
    f.window.use_dialogs(dialogs, files);
    dialogs.script({.texts = {}, .press = 2, .selections = {}, .while_open = {}, .event = zm::platform::DialogEvent::key});
    dialogs.script({{}, zm::platform::kIdCancel});
    f.window.sheet_command(cmd::kTiming);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(f.host.helps, std::vector<int>{120});
    // The import asks the file dialog; Cancel adds nothing.
    const int blocks = f.t().block_count;
    f.window.sheet_command(cmd::kImport);
    EXPECT_EQ(files.shown().size(), 1u);
    EXPECT_EQ(f.t().block_count, blocks);
}

TEST(SheetWindow, SurveyOfAnEmptyEngineering) {
    qt_app();
    SheetOn f(33, zm::test::bin_dir());
    RecordingHost host;
    SheetWindow window(*f.sheet, host);
    host.window = &window;
    window.resize(640, 480);
    window.show();
    window.reset_view();
    EXPECT_EQ(f.sheet->view.survey_on, 1);
    EXPECT_FLOAT_EQ(f.sheet->view.survey_scale, 1.0f);
    EXPECT_EQ(dark_pixels(window.canvas().picture()), 0);
}

TEST(SheetWindow, SurveyStepsThroughTheProcessingOrder) {
    WindowOn f;
    auto& types = f.m().types;
    const int type = types.get_block_type_of_index(0);
    types.set_function_run_time(type, 0, 0);
    const int first = f.block(type, 100, 600, 600);
    const int second = f.block(type, 101, 900, 600);
    f.t().row(first).sample_code = 11;
    f.t().row(second).sample_code = 21;
    f.window.reset_view();
    ASSERT_EQ(f.sheet->view.survey_on, 1);
    auto& w = f.window;

    // 2104 runs the animation from the first block and stops it again.
    EXPECT_TRUE(w.sheet_command(2104));
    EXPECT_EQ(w.processing_order_marked_row(), first);
    EXPECT_TRUE(w.processing_timer_running());
    EXPECT_TRUE(w.sheet_command(517));
    EXPECT_FALSE(w.processing_timer_running());
    EXPECT_EQ(w.processing_order_marked_row(), -1);

    // 2102 without animation rebuilds; then it steps back.
    EXPECT_TRUE(w.sheet_command(2102));
    EXPECT_EQ(w.processing_order_state(), 2);
    EXPECT_EQ(w.processing_order_marked_row(), first);

    // Keys: "v" rebuilds and steps on, "r" turns round, "t" animates and stops.
    QTest::keyClick(&w, 'v');
    EXPECT_EQ(w.processing_order_marked_row(), first);
    QTest::keyClick(&w, 'v');
    EXPECT_EQ(w.processing_order_marked_row(), second);
    QTest::keyClick(&w, 'r');
    EXPECT_EQ(w.processing_order_direction(), 2);
    EXPECT_EQ(w.processing_order_marked_row(), first);
    QTest::keyClick(&w, 't');
    EXPECT_TRUE(w.processing_timer_running());
    EXPECT_EQ(w.processing_order_direction(), 0);
    QTest::keyClick(&w, 't');
    EXPECT_FALSE(w.processing_timer_running());
    EXPECT_EQ(w.processing_order_marked_row(), -1);
}

// The tool's own parameter dialog on Qt: the block's symbol is painted into the picture
// control that covers the layout's symbol area at the top left.
TEST(ParamDialogWindow, PaintsTheBlockSymbolInTheSymbolArea) {
    qt_app();
    SheetOn f(33, zm::test::bin_dir());
    f.m().project.allocate_project_memory();
    SheetEditor editor(*f.sheet);
    zm::platform::QtDialogs dialogs(nullptr, {});
    ParamDialogs pd(editor, dialogs);
    const int row = f.block(20, 100, 120, 120);
    f.t().current_block_row = row;
    f.m().params.prepare_block_values_at(row, false);
    const auto layout = pd.parameter_template(false);
    ASSERT_TRUE(layout);

    QRect area, expected;
    int drawn = -1, beside = -1;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        const QFontMetrics fm(d->font());
        const double cx = fm.averageCharWidth() / 4.0, cy = fm.height() / 8.0;
        expected = QRect(0, 0, qRound(layout->symbol_area_width * cx), qRound(layout->symbol_area_height * cy));
        if (auto* symbol = d->findChild<QWidget*>(QStringLiteral("control%1").arg(zm::model::param_ids::kSymbol))) {
            area = symbol->geometry();
            drawn = dark_pixels(symbol->grab().toImage());
        }
        // The help line has no picture: its grab shows no symbol.
        if (auto* help = d->findChild<QWidget*>(QStringLiteral("control%1").arg(zm::model::param_ids::kHelpLine))) {
            beside = dark_pixels(help->grab().toImage());
        }
        d->findChild<QPushButton*>(QStringLiteral("control%1").arg(zm::platform::kIdCancel))->click();
    });
    EXPECT_FALSE(pd.open_builtin_parameter_dialog());
    EXPECT_EQ(area, expected);
    EXPECT_GT(drawn, 50);
    EXPECT_EQ(beside, 0);
}
