// The connection diagram's window through command 18: it takes the sheet's place, shows
// the diagram of the device of every line, and a left click brings the sheet back. The
// diagram, the survey view and the message window entered from each other.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "platform/draw/metafile_player.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "tests/editor/shell_fixture.h"
#include "tests/support/build_paths.h"
#include "tool/model/commands.h"
#include "tool/shell/ui_tables.h"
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

// One layer of a composed page as the window's painter plays it, at the page's own scale.
QImage played(const terminals::DiagramPage& page, terminals::DiagramPictures& pictures) {
    QImage image(terminals::kPageWidth, terminals::kPageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    platform::QtDrawingContext dc(painter);
    platform::play_metafile(dc, terminals::render_diagram_page(page, pictures, platform::qt_text_measure()),
                            {0, 0, image.width(), image.height()});
    return image;
}

bool inked(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 200; }

// The box of what a layer drew; empty for nothing.
QRect ink_box(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inked(image, x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Pixels both layers drew on.
int shared_pixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            n += inked(a, x, y) && inked(b, x, y) ? 1 : 0;
        }
    }
    return n;
}

// The shown page taken apart as the window draws it: the page's frame and its device, the
// slot pictures, and each text alone. Texts keep clear of each other and of every picture,
// a text that starts inside a slot's picture stays inside it, and the pictures of the
// slots lie inside the page's frame. Only the texts named in `meeting` (one pair a line)
// meet: those the page's own positions put at one point.
void expect_page_apart(MainWindow& window, model::Model& m, const std::vector<std::string>& meeting_expected) {
    terminals::DiagramQueries queries(m);
    terminals::DiagramPictures pictures(zm::test::bin_dir());
    const terminals::DiagramPage page = terminals::compose_diagram(queries, pictures);
    terminals::DiagramPage base = page, slot_layer = page, texts = page;
    base.slot_pictures.clear();
    base.texts.clear();
    slot_layer.base_pictures.clear();
    slot_layer.texts.clear();
    texts.base_pictures.clear();
    texts.slot_pictures.clear();
    // The layers below are what the window shows: the whole page, played as the window
    // plays it, is the window's picture.
    window.connection_window()->refresh();
    const QImage& shown = window.connection_window()->picture();
    QImage whole(shown.size(), QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        platform::QtDrawingContext dc(painter);
        platform::play_metafile_fitted(dc, whole.width(), whole.height(),
                                       terminals::render_diagram_page(page, pictures, platform::qt_text_measure()));
    }
    EXPECT_EQ(whole, shown.convertToFormat(QImage::Format_RGB32));
    const QImage base_ink = played(base, pictures);
    const QImage slot_ink = played(slot_layer, pictures);
    const QImage text_ink = played(texts, pictures);

    // The frame and the device keep out of every slot's picture.
    std::vector<QRect> rects;
    for (const auto& s : page.slot_pictures) {
        const platform::Rect r = platform::normalized(s.rect);
        rects.emplace_back(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
        const QRect inside = rects.back() & base_ink.rect();
        EXPECT_EQ(inside, rects.back()) << "slot " << s.slot << " leaves the page";
        int crossing = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                crossing += inked(base_ink, x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(crossing, 0) << "the page's own drawing crosses slot " << s.slot;
    }
    ASSERT_GE(rects.size(), 3u); // the supply, AINP1 and OUT1
    EXPECT_EQ(shared_pixels(text_ink, slot_ink), 0) << "a text runs into a slot's picture";
    EXPECT_EQ(shared_pixels(text_ink, base_ink), 0) << "a text runs into the frame or the device";

    // Each text alone: where it inks, measured as the painter draws it.
    std::vector<std::pair<const terminals::DiagramText*, QRect>> boxes;
    for (const auto& t : page.texts) {
        terminals::DiagramPage one = texts;
        one.texts = {t};
        const QRect box = ink_box(played(one, pictures));
        if (box.isEmpty()) {
            continue; // hidden by its position's empty clipping
        }
        for (const QRect& r : rects) {
            if (r.contains(t.x, t.y)) {
                EXPECT_TRUE(r.contains(box)) << "'" << t.text << "' runs past its slot's picture";
            }
        }
        boxes.emplace_back(&t, box);
    }
    std::vector<std::string> meeting;
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes[i].second.intersects(boxes[j].second)) {
                const auto& a = *boxes[i].first;
                const auto& b = *boxes[j].first;
                EXPECT_TRUE(a.x == b.x && a.y == b.y) << "'" << a.text << "' meets '" << b.text << "'";
                meeting.push_back(a.text + " / " + b.text);
            }
        }
    }
    EXPECT_EQ(meeting, meeting_expected);
}

TEST_F(ShellTest, SamplesDiagramKeepsItsTextsPicturesAndFrameApart) {
    start(file("Sample.edg"));
    window->resize(1000, 800);
    window->show();
    events();
    ASSERT_EQ(run(cmd::kConnectingDiagram), Handled::done);
    events();
    // OUT1 as an analog output: its output type on its second terminal row, and the pin
    // name that the block's second slot writes at that very point.
    {
        SCOPED_TRACE("as shipped");
        expect_page_apart(*window, shell->model(), {"4...20mA / X 1"});
    }
    // A relay output on the 24 V supply: the second slot's pin name alone on that row.
    auto d = shell->model().device.get_device_fields();
    d.po = 1;
    d.rel = 0;
    shell->model().device.set_device(d);
    {
        SCOPED_TRACE("relay outputs, 24 V supply");
        expect_page_apart(*window, shell->model(), {});
    }
}

// The ways a user changes what has the sheet's place: the keys of the survey view and of
// edit mode, the Window menu's items, and a click on what covers the sheet.
enum class Act { survey_key, edit_key, diagram_item, error_item, click };

class SheetCoverTest : public ShellTest {
protected:
    // Every toolbar button's enabled state, in the table's order.
    std::vector<bool> buttons() const {
        std::vector<bool> on;
        for (const auto& b : kToolbarTable) {
            if (b.style != ButtonStyle::separator) on.push_back(window->toolbar_action(b.command)->isEnabled());
        }
        return on;
    }
    bool checked(int command) const { return window->menus().action(command)->isChecked(); }
    // An item of the Window menu clicked with the mouse, as a user does.
    void click_window_item(int command) {
        QMenuBar* bar = window->menuBar();
        QMenu* menu = window->menus().popup(7);
        QAction* item = window->menus().action(command);
        ASSERT_TRUE(menu != nullptr && item != nullptr && item->isEnabled()) << command;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        for (int i = 0; i < 300 && !menu->isVisible(); ++i) QTest::qWait(10);
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        events();
    }
    QWidget* cover_widget() {
        switch (shell->sheet_cover()) {
        case SheetCover::diagram:
            return window->connection_window();
        case SheetCover::messages:
            return window->message_pane()->viewport();
        default:
            return &window->sheet_window()->canvas();
        }
    }
    void act(Act a) {
        // The offscreen platform leaves no window active once a menu has closed.
        QApplication::setActiveWindow(window.get());
        switch (a) {
        case Act::survey_key:
            QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
            break;
        case Act::edit_key:
            QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
            break;
        case Act::diagram_item:
            click_window_item(cmd::kConnectingDiagram);
            break;
        case Act::error_item:
            click_window_item(cmd::kError);
            break;
        case Act::click:
            QTest::mouseClick(cover_widget(), Qt::LeftButton, {}, QPoint(40, 40));
            break;
        }
        events();
    }
    // Exactly one thing has the sheet's place, and the menus, the toolbar and the status bar
    // say which.
    void expect_cover(SheetCover c, const std::vector<bool>& plain_buttons) {
        EXPECT_EQ(shell->sheet_cover(), c);
        const bool covered = c == SheetCover::diagram || c == SheetCover::messages;
        EXPECT_EQ(window->sheet_window()->isVisible(), !covered);
        EXPECT_EQ(window->sheet_window()->sheet().view.survey_on, c == SheetCover::survey ? 1 : 0);
        EXPECT_EQ(window->connection_window() != nullptr && window->connection_window()->isVisible(),
                  c == SheetCover::diagram);
        EXPECT_EQ(window->message_pane()->isVisible(), c == SheetCover::messages);
        EXPECT_EQ(checked(cmd::kSurvey), c == SheetCover::survey);
        EXPECT_EQ(checked(cmd::kConnectingDiagram), c == SheetCover::diagram);
        EXPECT_EQ(checked(cmd::kError), c == SheetCover::messages);
        EXPECT_EQ(window->toolbar()->isVisible(), c != SheetCover::messages);
        EXPECT_EQ(window->statusBar()->isVisible(), c != SheetCover::diagram);
        if (covered) {
            EXPECT_EQ(buttons(), std::vector<bool>(plain_buttons.size(), false));
        } else {
            EXPECT_EQ(buttons(), plain_buttons);
        }
    }
};

TEST_F(SheetCoverTest, DiagramSurveyAndMessagesEachTakeThePlaceOfTheOthers) {
    start(file("Sample.edg"));
    window->resize(1000, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A check's findings made the message window, which is hidden.
    shell->list_messages("Error in connection from 100 to 101");
    events();
    // Edit mode on, which enables the insert buttons that a menu refresh sets.
    if (window->sheet_window()->sheet().view.edit_mode == 0) {
        act(Act::edit_key);
    }
    ASSERT_EQ(window->sheet_window()->sheet().view.edit_mode, 1);
    const std::vector<bool> plain = buttons();
    ASSERT_TRUE(window->toolbar_action(cmd::kInsertFirst + 1)->isEnabled());
    using C = SheetCover;
    const auto enter = [](C c) {
        return c == C::survey ? Act::survey_key : c == C::diagram ? Act::diagram_item : Act::error_item;
    };
    struct Case {
        C from;
        Act act;
        C to;
        bool edit_toggled;
    };
    const Case cases[] = {
        {C::survey, Act::survey_key, C::sheet, false},     {C::survey, Act::edit_key, C::survey, true},
        {C::survey, Act::diagram_item, C::diagram, false}, {C::survey, Act::error_item, C::messages, false},
        {C::diagram, Act::survey_key, C::survey, false},   {C::diagram, Act::edit_key, C::sheet, true},
        {C::diagram, Act::diagram_item, C::sheet, false},  {C::diagram, Act::error_item, C::messages, false},
        {C::diagram, Act::click, C::sheet, false},         {C::messages, Act::survey_key, C::survey, false},
        {C::messages, Act::edit_key, C::messages, true},      {C::messages, Act::diagram_item, C::diagram, false},
        {C::messages, Act::error_item, C::sheet, false},   {C::messages, Act::click, C::sheet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " by " << int(c.act));
        act(enter(c.from));
        expect_cover(c.from, plain);
        // A refresh of the menus meanwhile changes none of it.
        shell->refresh_menus();
        expect_cover(c.from, plain);
        act(c.act);
        EXPECT_EQ(window->sheet_window()->sheet().view.edit_mode, c.edit_toggled ? 0 : 1);
        // Edit mode off grays the insert buttons; they come back with it.
        if (c.edit_toggled) {
            act(Act::edit_key);
        }
        expect_cover(c.to, plain);
        // Back to the plain sheet, the way the user leaves each.
        if (c.to == C::survey) act(Act::survey_key);
        if (c.to != C::survey && c.to != C::sheet) act(Act::click);
        expect_cover(C::sheet, plain);
    }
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
