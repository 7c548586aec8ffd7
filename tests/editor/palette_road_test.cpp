// The block palettes after the device was moved to another line in the device dialog: each
// item shows the symbol of the type its text names, the type chosen for insertion keeps its
// mark, and a click on an item and one on the sheet place that type.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <functional>

#include "platform/ui/menu.h"
#include "tool/model/block_types.h"
#include "tool/shell/ui_tables.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

class PaletteRoad : public WindowRoad {
protected:
    // The palette popups of a top-level menu (Functions or Fixed functions) that show
    // block symbols.
    std::vector<QMenu*> palettes(int position) const {
        std::vector<QMenu*> out;
        for (QAction* a : window_->menus().popup(position)->actions()) {
            if (a->menu() == nullptr)
                continue;
            const auto items = a->menu()->actions();
            if (std::any_of(items.begin(), items.end(), [](QAction* i) { return i->property("owner_drawn").toBool(); }))
                out.push_back(a->menu());
        }
        return out;
    }

    // Opens the palette by clicks on the menu bar and on its title, as a hand does.
    void open(int position, QMenu* palette) {
        QMenuBar* bar = window_->menuBar();
        QMenu* top = window_->menus().popup(position);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top->menuAction()).center());
        ASSERT_TRUE(wait_until([&] { return top->isVisible(); })) << top->title().toStdString();
        const QPoint title = top->actionGeometry(palette->menuAction()).center();
        QTest::mouseClick(top, Qt::LeftButton, {}, title);
        ASSERT_TRUE(wait_until([&] { return palette->isVisible(); })) << palette->title().toStdString();
    }
    void close(QMenu* palette) {
        QTest::keyClick(palette, Qt::Key_Escape);
        QMenu* top = qobject_cast<QMenu*>(palette->menuAction()->associatedObjects().value(0));
        if (top != nullptr && top->isVisible())
            QTest::keyClick(top, Qt::Key_Escape);
        ASSERT_TRUE(wait_until([&] { return !palette->isVisible() && (top == nullptr || !top->isVisible()); }));
        activate();
    }

    // The type index whose name the item shows, -1 when no type of the loaded server has it.
    int named(const QAction* item) const {
        const model::BlockTypes& types = shell_->model().types;
        for (int j = 0; j < types.type_count(); ++j) {
            if (item->text() == platform::from_1252(platform::escape_mnemonics(types.get_type_name(j))))
                return j;
        }
        return -1;
    }

    // Every item of the palettes of both menus, each popup opened by clicks: its picture is
    // the symbol of the type its text names, marked when that is the type to insert.
    // Answers the item of the type last in the map, the one to place.
    QAction* check_pictures(int marked_type) {
        const auto& symbols = window_->sheet_window()->sheet().symbols();
        const model::BlockTypes& types = shell_->model().types;
        QAction* last = nullptr;
        int last_index = -1;
        for (const int position : {kFunctionsPopup, kFixedFunctionsPopup}) {
            for (QMenu* palette : palettes(position)) {
                SCOPED_TRACE(palette->title().toStdString());
                open(position, palette);
                if (HasFatalFailure())
                    return nullptr;
                for (QAction* item : palette->actions()) {
                    if (!item->property("owner_drawn").toBool())
                        continue;
                    const int j = named(item);
                    EXPECT_GE(j, 0) << "no type of the server is named " << item->text().toStdString();
                    if (j < 0)
                        continue;
                    const QIcon want =
                        palette_picture(symbols, j, types.get_block_type_of_index(j) == marked_type, markers_);
                    const QSize size = want.availableSizes().value(0);
                    EXPECT_EQ(item->icon().availableSizes().value(0), size) << item->text().toStdString();
                    EXPECT_EQ(item->icon().pixmap(size).toImage().convertToFormat(QImage::Format_RGB32),
                              want.pixmap(size).toImage().convertToFormat(QImage::Format_RGB32))
                        << item->text().toStdString();
                    if (j > last_index) {
                        last_index = j;
                        last = item;
                    }
                }
                close(palette);
            }
        }
        return last;
    }

    // The item clicked in its palette, then the sheet: the block placed is of the type
    // the item names. Undone again, so that the next device takes an empty engineering.
    int place(QAction* item) {
        const int j = named(item);
        const int type = shell_->model().types.get_block_type_of_index(j);
        QMenu* palette = qobject_cast<QMenu*>(item->associatedObjects().value(0));
        EXPECT_NE(palette, nullptr);
        if (palette == nullptr)
            return 0;
        const std::vector<QMenu*> functions = palettes(kFunctionsPopup);
        const int position = std::find(functions.begin(), functions.end(), palette) != functions.end()
                                 ? kFunctionsPopup
                                 : kFixedFunctionsPopup;
        open(position, palette);
        if (HasFatalFailure())
            return 0;
        const QPoint at = palette->actionGeometry(item).center();
        QTest::mouseMove(palette, at);
        QTest::mouseClick(palette, Qt::LeftButton, {}, at);
        EXPECT_TRUE(wait_until([&] { return !palette->isVisible(); }));
        activate();
        auto& t = shell_->model().tables;
        // Each time elsewhere: a click where the last block was placed places none.
        ++placed_;
        QTest::mouseClick(&window_->sheet_window()->canvas(), Qt::LeftButton, {}, QPoint(200 + 24 * placed_, 300));
        EXPECT_EQ(t.block_count, 1) << item->text().toStdString();
        if (t.block_count == 1) {
            EXPECT_EQ(shell_->model().types.get_block_type_of_index(t.row(0).type_index), type)
                << item->text().toStdString();
        }
        choose(cmd::kUndo);
        EXPECT_EQ(t.block_count, 0);
        return type;
    }

    // How many menus the menu bar holds beyond those of the present menu tree.
    long long menus_beside_the_tree() const {
        const std::function<long long(const QMenu*)> in_tree = [&](const QMenu* m) {
            long long n = 1;
            for (const QAction* a : m->actions())
                if (a->menu() != nullptr) n += in_tree(a->menu());
            return n;
        };
        long long beside = window_->menuBar()->findChildren<QMenu*>().size();
        for (int i = 0; i < window_->menus().popup_count(); ++i) beside -= in_tree(window_->menus().popup(i));
        return beside;
    }

    int placed_ = 0;
    PaletteMarkers markers_ = PaletteMarkers::load(zm::test::bin_dir());
};

// From a first start (ZM84-2, version 1) to every other line and back, each pair of lines
// once in each direction, the device and version chosen by clicks in the device dialog.
TEST_F(PaletteRoad, EachLineChangeShowsAndPlacesTheTypesOfTheNewServer) {
    start("", 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    // A new engineering is made in edit mode, where the palettes are offered.
    ASSERT_EQ(window_->sheet_window()->sheet().view.edit_mode, 1);
    // Device type (0 X, 3 F, 6 ZM84-2) and the version's place in the list (-1 the last).
    const struct {
        int type, version_position, version;
    } route[] = {{0, -1, 9}, {3, -1, 22}, {6, 1, 32}, {3, 0, 21}, {0, 6, 7}, {6, -1, 33}};
    // The first start has the first type chosen for insertion.
    int marked = shell_->model().types.get_block_type_of_index(0);
    QAction* last = check_pictures(marked);
    ASSERT_NE(last, nullptr);
    marked = place(last);
    const long long beside_at_start = menus_beside_the_tree(); // the bar's own, for its overflow
    for (const auto& step : route) {
        SCOPED_TRACE("to device type " + std::to_string(step.type) + ", version " + std::to_string(step.version));
        choose_device(step.type, step.version_position);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(shell_->model().versions.get_operating_version(), step.version);
        // The type placed last keeps its mark where the new server has it; else the first
        // type is chosen, as at a start.
        const model::BlockTypes& types = shell_->model().types;
        if (types.get_type_index(marked) < 0)
            marked = types.get_block_type_of_index(0);
        last = check_pictures(marked);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(last, nullptr);
        marked = place(last);
        ASSERT_FALSE(HasFatalFailure());
        // The menus of the bar before the change went with it.
        EXPECT_EQ(menus_beside_the_tree(), beside_at_start);
    }
}

} // namespace
} // namespace zm::editor::test
