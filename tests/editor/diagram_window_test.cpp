// The connection diagram's window through command 18: it takes the sheet's place, shows
// the diagram of the device of every line, and a left click brings the sheet back.
#include <QStatusBar>
#include <QTest>

#include "tests/editor/shell_fixture.h"
#include "tool/model/commands.h"
#include "tool/terminals/connection_diagram.h"

namespace zm::editor::test {
namespace {

int dark_pixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return dark;
}

TEST_F(ShellTest, DiagramWindowTakesTheSheetsPlaceAndComesBackOnClick) {
    start(file("Sample.edg"));
    window->resize(1000, 800);
    window->show();
    events();
    EXPECT_EQ(window->connection_state(), 0);

    EXPECT_EQ(run(cmd::kConnectingDiagram), Handled::done);
    events();
    ASSERT_NE(window->connection_window(), nullptr);
    EXPECT_EQ(window->connection_state(), 1);
    EXPECT_TRUE(window->connection_window()->isVisible());
    EXPECT_FALSE(window->sheet_window()->isVisible());
    EXPECT_FALSE(window->statusBar()->isVisible());
    EXPECT_TRUE(window->menus().action(cmd::kConnectingDiagram)->isChecked());
    const int n_line = dark_pixels(window->connection_window()->picture());
    EXPECT_GT(n_line, 500);

    // An older line's device: the same window paints it from the terminal bitmaps.
    auto d = shell->model().device.get_device_fields();
    d.gg = 4;
    d.m1 = 2;
    d.m2 = 3;
    shell->model().device.set_device(d);
    window->connection_window()->refresh();
    const int f_line = dark_pixels(window->connection_window()->picture());
    EXPECT_GT(f_line, 500);
    EXPECT_NE(f_line, n_line);

    QTest::mouseClick(window->connection_window(), Qt::LeftButton);
    events();
    EXPECT_EQ(window->connection_state(), 2);
    EXPECT_TRUE(window->sheet_window()->isVisible());
    EXPECT_TRUE(window->statusBar()->isVisible());
    EXPECT_FALSE(window->menus().action(cmd::kConnectingDiagram)->isChecked());

    run(cmd::kConnectingDiagram);
    events();
    EXPECT_EQ(window->connection_state(), 1);
    EXPECT_TRUE(window->connection_window()->isVisible());
}

// What the painter cannot draw reaches the user in a box, after the paint that found it.
TEST_F(ShellTest, ThePaintersBoxesReachTheUserAfterThePaint) {
    start();
    prompt.clear();
    terminals::report_diagram_once({"test2", "test1", platform::Buttons::ok, platform::Icon::error});
    EXPECT_TRUE(prompt.asked().empty());
    events();
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, "test2");
    EXPECT_EQ(prompt.asked()[0].text, "test1");
    EXPECT_EQ(prompt.asked()[0].icon, platform::Icon::error);
}

} // namespace
} // namespace zm::editor::test
