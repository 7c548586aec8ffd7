#pragma once
// The online debug view over the sample after a download to a zm84sim process, for the
// roads that enter and leave it through the real window: the window's modes, its Edit
// menu and keys, and what the user has made, compared before and after.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tool/model/block_types.h"
#include "tool/shell/ui_tables.h"
#include "window_road.h"

namespace zm::editor::test {

// The online debug view over the sample, with an analog display on the input's value, after
// a download to the simulator: the view has a value to draw, and counts what it draws.
class DebugViewRoad : public WindowRoad {
protected:
    // The window's modes the view is entered from and left into.
    enum class Mode { edit_off, edit_on, survey, diagram };

    // The row of the sample's block of a type.
    int row_of_type(int type) const {
        const model::Model& m = shell_->model();
        for (int r = 0; r < m.tables.block_count; ++r) {
            if (m.types.get_block_type_of_index(m.tables.row(r).type_index) == type)
                return r;
        }
        return -1;
    }

    void start_downloaded() {
        start(sample_);
        ASSERT_FALSE(HasFatalFailure());
        model::Model& m = shell_->model();
        const int input = row_of_type(110); // AINP1
        ASSERT_GE(input, 0);
        const int display = m.project.append_block_row(m.types.get_type_index(model::kTypeXDisp));
        ASSERT_GE(display, 0);
        model::block_row& row = m.tables.row(display);
        row.block_number = 2000;
        row.x = 48;
        row.y = 240;
        const model::type_descriptor& d = m.tables.descriptor_of_row(display);
        m.project.append_connection(
            model::connection_row{input, model::kFirstPin, display, model::kFirstPin + d.analog_out + d.digital_out, 0},
            model::route_row{});
        shell_->dispatch(cmd::kRepaint);
        choose_line(true);
        ASSERT_FALSE(HasFatalFailure());
        download();
        ASSERT_FALSE(HasFatalFailure());
        // As saved: a change made while the view runs shows in the flag.
        m.project.set_project_modified(0);
        const auto draw = shell_->online_view.paint;
        shell_->online_view.paint = [this, draw](int r, int x, int y, int tx, int ty, const std::string& text) {
            ++drawn_;
            draw(r, x, y, tx, ty, text);
        };
        activate();
    }

    // A key to the window, where its keyboard is.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(to, k, mods);
    }

    bool running() const { return shell_->online_debug_running(); }
    bool online_shown() const { return window_->status_text(0).contains("O N L I N E"); }
    bool debug_checked() const {
        return window_->toolbar_action(cmd::kDebug)->isChecked() && window_->menus().action(cmd::kDebug)->isChecked();
    }

    // F4 starts the view; it draws its first value (on the sheet, when the sheet is shown).
    void debug_on(bool draws) {
        const int seen = drawn_;
        key(Qt::Key_F4);
        ASSERT_TRUE(running());
        EXPECT_TRUE(debug_checked());
        EXPECT_TRUE(online_shown()) << window_->status_text(0).toStdString();
        if (draws) {
            EXPECT_TRUE(wait_until([&] { return drawn_ > seen; })) << "the view draws nothing";
        }
    }
    void debug_off() {
        key(Qt::Key_F4);
        ASSERT_FALSE(running());
        EXPECT_FALSE(window_->toolbar_action(cmd::kDebug)->isChecked());
        EXPECT_FALSE(window_->menus().action(cmd::kDebug)->isChecked());
        EXPECT_FALSE(online_shown()) << window_->status_text(0).toStdString();
    }

    Mode mode() const {
        if (shell_->sheet_cover() == SheetCover::diagram)
            return Mode::diagram;
        if (shell_->sheet_cover() == SheetCover::survey)
            return Mode::survey;
        return shell_->edit_mode() ? Mode::edit_on : Mode::edit_off;
    }
    // The window brought into a mode with keys and the menus, from whichever it is in.
    void set_mode(Mode wanted) {
        if (shell_->sheet_cover() == SheetCover::diagram)
            choose(cmd::kConnectingDiagram);
        if (shell_->sheet_cover() == SheetCover::survey)
            key(Qt::Key_A, Qt::ControlModifier);
        activate();
        if (shell_->edit_mode() != (wanted == Mode::edit_on))
            key(Qt::Key_E, Qt::ControlModifier);
        if (wanted == Mode::survey)
            key(Qt::Key_A, Qt::ControlModifier);
        if (wanted == Mode::diagram)
            choose(cmd::kConnectingDiagram);
        activate();
        ASSERT_EQ(mode(), wanted);
    }

    // The Edit menu's items, enabled or grey, in the menu's order.
    std::vector<std::pair<int, bool>> edit_items() const {
        std::vector<std::pair<int, bool>> items;
        for (const int command : {534, 127, 555, 556, 1, 14, 130, 131, 132, 10})
            items.emplace_back(command, window_->menus().action(command)->isEnabled());
        return items;
    }

    // The Edit menu opened from the menu bar and the item clicked; a grey item leaves the
    // menu open, and Escape closes it.
    void click_edit_item(int command) {
        QMenuBar* bar = window_->menuBar();
        QMenu* edit = window_->menus().popup(kEditPopup);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit->menuAction()).center());
        ASSERT_TRUE(wait_until([&] { return edit->isVisible(); }));
        QAction* item = window_->menus().action(command);
        QTest::mouseMove(edit, edit->actionGeometry(item).center());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(item).center());
        if (edit->isVisible())
            QTest::keyClick(edit, Qt::Key_Escape);
        ASSERT_TRUE(wait_until([&] { return !edit->isVisible(); }));
        activate();
    }

    int drawn_ = 0;
};

// What the user has made: the tables (blocks, wires, values, numbers, names, time slices),
// the free texts, and whether it counts as changed.
struct Made {
    explicit Made(model::Model& m)
        : tables(std::make_unique<model::EngineeringTables>(m.tables)), texts(m.records.texts),
          modified(m.project.set_project_modified(-1)) {}
    std::unique_ptr<model::EngineeringTables> tables;
    model::TextObjects texts;
    int modified = 0;
};

inline void expect_same(const Made& a, const Made& b) {
    const model::EngineeringTables& x = *a.tables;
    const model::EngineeringTables& y = *b.tables;
    ASSERT_EQ(x.block_count, y.block_count) << "blocks";
    for (int r = 0; r < x.block_count; ++r)
        EXPECT_TRUE(x.row(r) == y.row(r)) << "block row " << r;
    ASSERT_EQ(x.connection_count, y.connection_count) << "wires";
    for (int c = 0; c < x.connection_count; ++c) {
        EXPECT_TRUE(x.connection(c) == y.connection(c)) << "wire " << c;
        EXPECT_EQ(x.route_table[std::size_t(c)], y.route_table[std::size_t(c)]) << "route of wire " << c;
    }
    EXPECT_TRUE(x.int_value_pool == y.int_value_pool) << "integer values";
    EXPECT_TRUE(x.float_value_pool == y.float_value_pool) << "float values";
    EXPECT_TRUE(x.text_value_pool == y.text_value_pool) << "names and texts";
    EXPECT_TRUE(a.texts == b.texts) << "free texts";
    EXPECT_EQ(a.modified, b.modified) << "the modified flag";
}

} // namespace zm::editor::test
