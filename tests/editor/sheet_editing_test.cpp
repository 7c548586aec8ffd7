// Editing on the sheet through the main window, driven by mouse events and commands as
// a user would: blocks from the palette, a small control loop wired, moved, undone and
// moved again by hand, a block deleted; the saved engineering is compared with a file
// checked by eye once.
#include <QApplication>
#include <QMouseEvent>
#include <filesystem>

#include "tests/editor/shell_fixture.h"
#include "tool/editor/commands.h"
#include "tool/model/block_types.h"

namespace zm::editor::test {
namespace {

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

    // The connection check finds nothing in a clean loop and says so in the message window.
    EXPECT_EQ(run(138), Handled::done);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::shown);

    const std::string path = file("loop.edg", false);
    files.answer(path);
    run(cmd::kSaveAs);
    const std::string golden = std::string(ZM_EDITOR_DATA) + "/control_loop.edg";
    if (!std::filesystem::exists(golden)) {
        std::filesystem::copy_file(path, golden);
    }
    EXPECT_EQ(without_change_date(slurp(path)), without_change_date(slurp(golden)));
}

} // namespace
} // namespace zm::editor::test
