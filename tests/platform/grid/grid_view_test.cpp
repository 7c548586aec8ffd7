// The parameter grid on screen (offscreen): every cell kind through its editor, merged
// rows, hidden columns, widths kept in the profile, F1 and tool tips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <tuple>
#include <unistd.h>

#include "platform/grid/grid_view.h"
#include "platform/ui/one_line_edit.h"
#include "tests/support/scratch_folder.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// Lives to the end of the process: torn down after main, Qt would outlive its platform.
QApplication& app() {
    static int argc = 1;
    static char name[] = "grid_view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class GridViewTest : public ::testing::Test {
protected:
    GridViewTest() {
        app();
        grid.SetCellChangedCallback([this](int r, int c, int t) { changes.emplace_back(r, c, t); });
        grid.SetCols(4);
        grid.SetRows(7);
        grid.SetRowTexts(0, 0, "Name|Text|Value|on", 1, 0, false);
        view = std::make_unique<GridView>(grid);
        view->resize(600, 400);
        view->show();
        QCoreApplication::processEvents();
    }
    QModelIndex at(int r, int c) { return view->model()->index(r, c); }
    template <class W> W* open(int r, int c) {
        view->setCurrentIndex(at(r, c)); // opens the editor when the cell has one
        QCoreApplication::processEvents();
        return qobject_cast<W*>(view->open_editor());
    }

    CParamGrid grid;
    std::unique_ptr<GridView> view;
    std::vector<std::tuple<int, int, int>> changes;
};

TEST_F(GridViewTest, EveryCellKindEditsThroughItsEditor) {
    grid.SetCellEditable(-1, 2, true);
    grid.SetCellType(2, 2, kCellCheck);
    grid.SetCellType(3, 2, kCellChoice);
    grid.InsertChoice(3, 2, 0, "0: off");
    grid.InsertChoice(3, 2, 1, "1: on");
    grid.SelectChoice(3, 2, 0, true);
    grid.SetCellType(4, 2, kCellButton);
    grid.SetCellType(5, 2, kCellBar);
    grid.SetCellType(6, 2, kCellLamp);
    grid.SetCellEditable(6, 2, false);

    // Text: pasted and taken on Enter. The edit has what its owner gives it, here what the
    // dialog library gives: a line break in it (a NEL too) is a blank, as the edit shows it.
    view->set_text_edit_setup([](QLineEdit* edit) { keep_one_line(edit); });
    auto* line = open<QLineEdit>(1, 2);
    ASSERT_NE(line, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("4\r\n2\u00853"));
    line->selectAll();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line->text(), "4 2 3");
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.GetCellText(1, 2), "4 2 3");
    EXPECT_EQ(view->model()->data(at(1, 2)).toString(), "4 2 3");

    // Check box: the view's toggle.
    EXPECT_TRUE(view->model()->flags(at(2, 2)) & Qt::ItemIsUserCheckable);
    view->model()->setData(at(2, 2), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(grid.IsCellChecked(2, 2));
    EXPECT_EQ(view->model()->data(at(2, 2), Qt::CheckStateRole).toInt(), Qt::Checked);

    // Choice list: its choices, the chosen one current.
    auto* combo = open<QComboBox>(3, 2);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "1: on");
    EXPECT_EQ(combo->currentIndex(), 0);
    emit combo->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.GetChosenValue(3, 2), 1);
    EXPECT_EQ(grid.GetCellText(3, 2), "1: on");
    EXPECT_EQ(view->open_editor(), nullptr);

    // Edit button.
    auto* button = open<QPushButton>(4, 2);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();

    // A cell that may not be edited opens nothing.
    EXPECT_EQ(open<QWidget>(6, 2), nullptr);
    EXPECT_FALSE(grid.editing());
    EXPECT_EQ(changes, (std::vector<std::tuple<int, int, int>>{
                           {1, 2, kCellText}, {2, 2, kCellCheck}, {3, 2, kCellChoice}, {4, 2, kCellButton}}));

    // Bar and lamp pictures are painted into their cells.
    grid.SetPictureColour(5, 2, 0x0000FF);
    grid.SetBarValue(5, 2, 100);
    grid.SetPictureColour(6, 2, 0x00FF00);
    QCoreApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    const QRect bar = view->visualRect(at(5, 2)), lamp = view->visualRect(at(6, 2));
    EXPECT_EQ(shot.pixelColor(bar.left() + 10, bar.center().y()), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(lamp.center()), QColor(0, 255, 0));
    EXPECT_NE(shot.pixelColor(lamp.left() + 2, lamp.center().y()), QColor(0, 255, 0));
}

TEST_F(GridViewTest, MergedRowsHiddenColumnsAndWidthsInTheProfile) {
    const fs::path file = zm::test::process_folder() / "grid_profile.ini";
    fs::remove(file);
    QtProfile profile(file);
    grid.set_profile(&profile);
    grid.SetProfileNames("WindowSettings", "Grid.Parameter");

    grid.set_merge_cells(true);
    grid.SetRowTexts(1, 0, "Parameter", 1, 0, true);
    grid.SetCellFont(1, -1, nullptr, true);
    EXPECT_EQ(view->columnSpan(1, 0), 4);
    EXPECT_TRUE(view->model()->data(at(1, 3), Qt::FontRole).value<QFont>().bold());
    grid.SetCellText(1, 3, "other");
    EXPECT_EQ(view->columnSpan(1, 0), 3) << "a run of equal texts";
    EXPECT_EQ(view->columnSpan(2, 0), 1);

    grid.set_col_hidden(3, true);
    EXPECT_TRUE(view->isColumnHidden(3));
    grid.set_col_hidden(3, false);

    grid.SetColWidths("900,3135,1245,375");
    EXPECT_EQ(view->columnWidth(1), view->pixels(3135));
    view->horizontalHeader()->resizeSection(2, 150); // as the user drags it
    EXPECT_EQ(grid.col_width(2), view->twips(150));
    {
        QtProfile again(file);
        CParamGrid other(&again);
        other.SetCols(4);
        other.SetProfileNames("WindowSettings", "Grid.Parameter");
        ASSERT_TRUE(other.LoadColWidths());
        EXPECT_EQ(other.col_width(1), 3135);
        EXPECT_EQ(other.col_width(2), view->twips(150));
    }
    grid.set_profile(nullptr);
    fs::remove(file);
}

TEST_F(GridViewTest, F1GoesToTheParentAndCellsShowTheirTips) {
    std::vector<int> commands;
    grid.set_parent_command([&](int id) { commands.push_back(id); });
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_F1);
    EXPECT_EQ(commands, std::vector<int>{CParamGrid::kCommandHelp});

    grid.SetToolTipCallback([](int r, int c, std::string& text) {
        if (r == 2) text = "tip " + std::to_string(c) + " \xB0"; // CP1252 degree sign
    });
    const auto hover = [&](int r, int c) {
        const QRect cell = view->visualRect(at(r, c));
        QHelpEvent e(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view->viewport(), &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_TRUE(hover(2, 1).contains(QString::fromUtf8("tip 1 \xC2\xB0")));
    hover(3, 1); // a cell without a tip empties it (the label fades out on its own)
    EXPECT_EQ(grid.tool_tip_text(), "");
}

// Texts wider than the template's widths: a wider view gives the cut columns the room while
// the profile keeps the widths in twips; in a narrow view a cut cell shows its whole text on
// hover; the title row's borders drag a column wider, and the profile keeps that.
TEST_F(GridViewTest, CutTextsGetTheRoomTheirWholeTextOnHoverAndBordersToDrag) {
    // Removed with the process's folder when the tests end.
    const fs::path file = zm::test::process_folder() / "grid_cut.ini";
    fs::remove(file);
    QtProfile profile(file);
    grid.set_profile(&profile);
    grid.SetProfileNames("WindowSettings", "Grid.Parameter");
    grid.set_fixed_rows(1);
    grid.SetColWidths("600,600,600,375");
    const struct {
        int row, column;
        const char* text;
    } texts[] = {{1, 1,
                  "Filterzeitkonstante der Eingangsgr\xF6\xDF"
                  "e"},
                 {2, 2, "10: zehn Sekunden Mittelwert"},
                 {3, 2, "-29999.0...29999.0"}};
    for (const auto& t : texts)
        grid.SetCellText(t.row, t.column, t.text);
    const auto whole = [&](int r, int c) {
        QString text = view->model()->data(at(r, c)).toString();
        return view->visualRect(at(r, c)).width() >= view->fontMetrics().horizontalAdvance(text);
    };
    const auto hover = [&](int r, int c) {
        const QRect cell = view->visualRect(at(r, c));
        QHelpEvent e(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view->viewport(), &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };

    view->resize(900, 400);
    QCoreApplication::processEvents();
    for (const auto& t : texts)
        EXPECT_TRUE(whole(t.row, t.column)) << t.text;
    EXPECT_EQ(view->columnWidth(3), view->pixels(375)) << "a column whose text fits keeps its width";
    EXPECT_EQ(grid.col_width(1), 600);
    EXPECT_FALSE(profile.read("WindowSettings", "Grid.Parameter.ColWidth")) << "room is no user's width";

    view->resize(220, 400);
    QCoreApplication::processEvents();
    for (const auto& t : texts) {
        EXPECT_FALSE(whole(t.row, t.column)) << t.text;
        EXPECT_TRUE(hover(t.row, t.column).contains(view->model()->data(at(t.row, t.column)).toString()))
            << t.text;
    }

    // The border of column 1 in the title row, taken a pixel inside and dragged 80 to the right.
    const int y = view->visualRect(at(0, 1)).center().y();
    const int border = view->columnViewportPosition(1) + view->columnWidth(1) - 1;
    const int wider = border + 80 - view->columnViewportPosition(1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(view->viewport(), QPoint(border + 40, y));
    QTest::mouseMove(view->viewport(), QPoint(border + 80, y));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(border + 80, y));
    EXPECT_EQ(view->columnWidth(1), wider);
    EXPECT_EQ(grid.col_width(1), view->twips(wider));
    EXPECT_EQ(profile.read("WindowSettings", "Grid.Parameter.ColWidth").value_or(""),
              "600," + std::to_string(view->twips(wider)) + ",600,375");
    grid.set_profile(nullptr);
    fs::remove(file);
}

} // namespace
} // namespace zm::platform
