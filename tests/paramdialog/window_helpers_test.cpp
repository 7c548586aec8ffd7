// The framework's window side offscreen: control rectangles, positions and placements in
// the profile, the item and font helpers, colours, the range warning, the status bar's
// panes, the two dialogs laying themselves out with them, and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>
#include <unistd.h>

#include "paramdialog/clipboard_access.h"
#include "paramdialog/dialog_windows.h"
#include "paramdialog/item_server.h"
#include "paramdialog/window_helpers.h"
#include "tests/paramdialog/qt_app.h"

namespace zm::paramdialog {
namespace {

using testing_support::app;

// A dialog of 400 x 300 with item 10 at 20,30 (80 x 20) and item 11 inside a panel.
class LayoutTest : public ::testing::Test {
protected:
    // app() comes first because Qt allows no widget before the QApplication exists.
    LayoutTest() {
        app();
        dialog = std::make_unique<QWidget>();
        dialog->resize(400, 300);
        item = new QPushButton("item", dialog.get());
        set_item_id(item, 10);
        item->setGeometry(20, 30, 80, 20);
        // The panel sits at 100,100, so the label at 5,6 inside it is at 105,106 in the dialog:
        // parent and dialog coordinates differ, and a helper that mixed them up would show.
        auto* panel = new QWidget(dialog.get());
        panel->setGeometry(100, 100, 200, 150);
        inner = new QLabel("inner", panel);
        set_item_id(inner, 11);
        inner->setGeometry(5, 6, 50, 10);
        dialog->show();
        // The show is delivered before a test measures anything, so a late event cannot change the
        // geometry in the middle of it.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<QWidget> dialog;
    // Both widgets are children of the dialog and die with it. The pointers dangle once a test
    // resets the dialog.
    QPushButton* item;
    QLabel* inner;
};

// The two codes are the near and the far edge on one axis. The same pair is tried on both axes,
// and since the item is 80 wide but only 20 high, one pair can give different outcomes.
TEST_F(LayoutTest, EdgesMoveAsTheirCodesSay) {
    struct Case {
        int first, second;
        QRect horizontal, vertical; // the item after SetItemHorz and after SetItemVert
    };
    // The far edge lies just outside the item: 40,300 gives a width of 300 - 40 = 260. With the
    // size kept, 50 puts the left edge at 50 - 80 = -30, so it becomes 1, while the top becomes 50
    // - 20 = 30, where it already was. For 200 the results are 120 and 180.
    const Case cases[] = {
        // Kept on both sides: nothing moves.
        {kKeepEdge, kKeepEdge, {20, 30, 80, 20}, {20, 30, 80, 20}},
        // The size kept from the new far edge; pushed to 0 or less it sits at 1.
        {kKeepSize, 50, {1, 30, 80, 20}, {20, 30, 80, 20}},
        {kKeepSize, 15, {1, 30, 80, 20}, {20, 1, 80, 20}},
        {kKeepSize, 200, {120, 30, 80, 20}, {20, 180, 80, 20}},
        {30, kKeepSize, {30, 30, 80, 20}, {20, 30, 80, 20}},
        {kKeepEdge, 150, {20, 30, 130, 20}, {20, 30, 80, 120}},
        {40, 300, {40, 30, 260, 20}, {20, 40, 80, 260}},
    };
    CCtrlLayout l;
    ASSERT_TRUE(l.Attach(dialog.get()));
    for (const Case& c : cases) {
        item->setGeometry(20, 30, 80, 20);
        ASSERT_TRUE(l.SetItemHorz(10, c.first, c.second));
        EXPECT_EQ(item->geometry(), c.horizontal) << c.first << "," << c.second;
        // Put back between the two calls, so that the vertical result does not carry the
        // horizontal move.
        item->setGeometry(20, 30, 80, 20);
        ASSERT_TRUE(l.SetItemVert(10, c.first, c.second));
        EXPECT_EQ(item->geometry(), c.vertical) << c.first << "," << c.second;
    }
    item->setGeometry(20, 30, 80, 20);
    EXPECT_EQ(l.GetItemLeft(10), 20);
    EXPECT_EQ(l.GetItemTop(10), 30);
    // The getter counts differently from the setters: 20 + 80 - 1 = 99, while a setter would be
    // given 100 as the far edge of the same item.
    EXPECT_EQ(l.GetItemRight(10), 99) << "the last pixel inside";
    EXPECT_EQ(l.GetItemBottom(10), 49);
    EXPECT_EQ(l.GetItemWidth(10), 80);
    EXPECT_EQ(l.GetItemHeight(10), 20);

    // An item inside another widget is read and placed in the dialog's coordinates.
    QRect r;
    ASSERT_TRUE(l.GetItemRect(11, r));
    EXPECT_EQ(r, QRect(105, 106, 50, 10));
    // The order is left, top, right, bottom. The kept size leaves the width at 50, and the height
    // is 140 - 120 = 20. Less the panel's 100,100, the label lands at 10,20 in its parent.
    ASSERT_TRUE(l.SetItemRect(11, 110, 120, kKeepSize, 140));
    EXPECT_EQ(inner->geometry(), QRect(10, 20, 50, 20));
    // Id 0 means the dialog itself, measured with its frame and not just the client area.
    ASSERT_TRUE(l.GetItemRect(0, r));
    EXPECT_EQ(r.size(), dialog->frameGeometry().size());

    // No such item: nothing to read or move.
    EXPECT_FALSE(l.GetItemRect(99, r));
    // The single getters answer 0 for a missing item, which is also a possible coordinate. Only
    // the result of GetItemRect tells the two apart.
    EXPECT_EQ(l.GetItemRight(99), 0);
    EXPECT_FALSE(l.SetItemHorz(99, 1, 2));
}

// A layout that outlives its dialog finds no window; nothing probes freed memory.
TEST_F(LayoutTest, NoParentOnceTheDialogIsGone) {
    CCtrlLayout l;
    EXPECT_FALSE(l.Attach(nullptr));
    EXPECT_FALSE(IsValidWindow(nullptr));
    ASSERT_TRUE(l.Attach(dialog.get()));
    // From here on item and inner point to deleted widgets, so the rest of the test goes through
    // the layout alone.
    dialog.reset();
    QRect r;
    EXPECT_FALSE(l.GetItemRect(10, r));
    EXPECT_FALSE(l.GetItemRect(0, r));
    EXPECT_FALSE(l.SetItemVert(10, kKeepEdge, kKeepEdge));
    QWidget empty;
    empty.resize(0, 10);
    EXPECT_FALSE(l.Attach(&empty)) << "a client area without width";
}

TEST_F(LayoutTest, ItemHelpersAndFonts) {
    auto* box = new QCheckBox("box", dialog.get());
    set_item_id(box, 12);
    // The byte FC is ü in Windows-1252. The escape ends by itself here because g is no hex digit.
    EXPECT_TRUE(SetItemText(dialog.get(), 10, "Einf\xFCgen"));
    EXPECT_EQ(item->text(), QString::fromUtf8("Einfügen")) << "Windows-1252 in";
    EXPECT_TRUE(SetItemText(dialog.get(), 11, "label"));
    EXPECT_EQ(inner->text(), "label");
    EXPECT_TRUE(SetItemTextId(dialog.get(), 10, 23, 1));
    EXPECT_EQ(item->text(), "Texts");
    EXPECT_FALSE(SetItemText(dialog.get(), 99, "x"));
    EXPECT_FALSE(IsChecked(dialog.get(), 12));
    EXPECT_TRUE(SetCheck(dialog.get(), 12, 1));
    EXPECT_TRUE(IsChecked(dialog.get(), 12));
    // The check values are not Qt's own numbers: 2 means partially checked here, but
    // Qt::PartiallyChecked is 1 and Qt::Checked is 2. A plain cast would swap the two states.
    EXPECT_TRUE(SetCheck(dialog.get(), 12, 2));
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(IsChecked(dialog.get(), 12)) << "any state but unchecked";
    EXPECT_FALSE(SetCheck(dialog.get(), 11, 1)) << "a label is no button";
    EXPECT_TRUE(EnableItem(dialog.get(), 12, false));
    EXPECT_FALSE(box->isEnabled());
    // The label covers x from 105 to 154 in the dialog's coordinates, so 105 is its first column
    // and 155 the first one outside.
    EXPECT_TRUE(PointInItem(dialog.get(), inner, {105, 106}));
    EXPECT_FALSE(PointInItem(dialog.get(), inner, {155, 106}));
    const QSize before = dialog->size();
    NudgeWindow(dialog.get());
    EXPECT_EQ(dialog->size(), before);

    QFont f;
    ASSERT_TRUE(CreateFontByName(f, "Arial", 13, true, true));
    // QFont reports the family it was asked for, so this holds on a machine without Arial too.
    EXPECT_EQ(f.family(), "Arial");
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
}

TEST(WindowProfile, PositionsAndPlacements) {
    app();
    platform::MemoryProfile profile;
    QWidget w;
    w.setGeometry(40, 50, 320, 240);
    EXPECT_FALSE(SaveWindowPos(nullptr, "Dlg", profile));
    ASSERT_TRUE(SaveWindowPos(&w, "Dlg", profile));
    // Left, top, width and height, in contrast to the placement text below, which stores the right
    // and bottom edges.
    EXPECT_EQ(profile.read("WindowSettings", "WindowPos.Dlg"), "40,50,320,240");
    QWidget v;
    v.setGeometry(1, 2, 110, 120);
    ASSERT_TRUE(RestoreWindowPos(&v, "Dlg", profile));
    EXPECT_EQ(v.geometry(), QRect(40, 50, 320, 240));
    profile.write("WindowSettings", "WindowPos.Three", "1,2,3");
    EXPECT_FALSE(RestoreWindowPos(&v, "Three", profile));
    EXPECT_FALSE(RestoreWindowPos(&v, "Missing", profile));
    // Neither the short entry nor the missing one may move the window: it still has the geometry
    // from the restore that worked.
    EXPECT_EQ(v.geometry(), QRect(40, 50, 320, 240));

    WindowPlacement p;
    p.show = kShowMaximized;
    p.set_normal(QRect(10, 20, 300, 200));
    WritePlacementText(profile, "WindowSettings", "WindowPos.Main", p);
    // The second number is the show state, and the last four are the edges of the normal
    // rectangle: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_EQ(profile.read("WindowSettings", "WindowPos.Main"), "0,3,-1,-1,-1,-1,10,20,310,220");
    const auto back = ReadPlacementText(profile, "WindowSettings", "WindowPos.Main");
    ASSERT_TRUE(back);
    // The length is not among the ten numbers of the text, so reading has to fill it in. 44 is the
    // size of the Windows WINDOWPLACEMENT structure: eleven values of four bytes.
    EXPECT_EQ(back->length, 44u);
    EXPECT_EQ(back->show, kShowMaximized);
    EXPECT_EQ(back->normal(), QRect(10, 20, 300, 200));

    struct Case {
        const char* text;
        bool ok;
    };
    // A normal rectangle must be at least 100 wide and 50 high. The size counts and not the right
    // edge: 5 to 104 is only 99 wide and fails. Nine numbers instead of ten fail as well.
    for (const Case c : {Case{"0,1,0,0,0,0,0,0,100,50", true}, Case{"0,1,0,0,0,0,0,0,99,50", false},
                         Case{"0,1,0,0,0,0,0,0,100,49", false}, Case{"0,1,0,0,0,0,5,5,104,200", false},
                         Case{"0,1,0,0,0,0,0,0,100", false}, Case{"garbage", false}}) {
        profile.write("S", "K", c.text);
        EXPECT_EQ(ReadPlacementText(profile, "S", "K").has_value(), c.ok) << c.text;
    }
}

// The profile's nested sections are QSettings groups: an archive exported into the file
// profile and imported from a fresh one comes back section by section.
TEST(WindowProfile, ArchiveThroughTheSettingsFile) {
    app();
    // The process id in the name keeps test processes running at the same time out of each other's
    // file.
    const auto file = std::filesystem::temp_directory_path() / ("zm_profile_" + std::to_string(getpid()) + ".ini");
    CApArcFile a;
    a.open_section("\\A");
    a.set_string("K", "v");
    // The leading dot makes the path relative to the open section, so this is \A\B. \C starts from
    // the root again.
    a.open_section(".\\B");
    a.set_long("L", 7);
    a.open_section("\\C");
    a.set_string("M", "x y");
    {
        // This profile is gone before the next one opens the file, so what is read below has been
        // through the disk and not through a shared object.
        platform::QtProfile profile(file);
        ASSERT_TRUE(a.export_to_profile(profile, "Software\\Copy"));
        profile.write("WindowSettings", "WindowPos.Dlg", "1,2,3,4");
    }
    platform::QtProfile profile(file);
    EXPECT_EQ(profile.read("WindowSettings", "WindowPos.Dlg"), "1,2,3,4");
    EXPECT_EQ(profile.read("Software\\Copy\\A\\B", "L"), "7");
    // Only direct children are listed: B belongs to A and does not appear here, nor among the keys
    // of A below.
    EXPECT_EQ(profile.subsections("Software\\Copy"), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(profile.keys("Software\\Copy\\A"), std::vector<std::string>{"K"});
    CApArcFile b;
    ASSERT_TRUE(b.import_from_profile(profile, "Software\\Copy"));
    ASSERT_EQ(b.section_count(), 3u);
    // The import drops the root it was given: the section is \A\B again, without Software\Copy in
    // front.
    ASSERT_TRUE(b.select_section("\\A\\B"));
    EXPECT_EQ(b.get_long("L"), 7);
    ASSERT_TRUE(b.select_section("\\C"));
    EXPECT_EQ(b.get_string("M"), "x y");
    std::filesystem::remove(file);
}

TEST(WindowProfile, ColoursAndNumbers) {
    platform::MemoryProfile profile;
    // The key does not exist yet, so the default comes back.
    EXPECT_EQ(GetProfileColour(profile, "Colours", "Back", 0xFF00FF), 0xFF00FFu);
    WriteProfileULong(profile, "Colours", "Back", 0x12345678);
    EXPECT_EQ(profile.read("Colours", "Back"), "305419896");
    EXPECT_EQ(GetProfileColour(profile, "Colours", "Back", 0), 0x345678u) << "cut to 24 bits";
    WriteProfileULong(profile, "Colours", "Max", 0xFFFFFFFF);
    // Written as an unsigned number: a signed conversion would have stored -1.
    EXPECT_EQ(profile.read("Colours", "Max"), "4294967295");
}

TEST(WindowProfile, RangeWarningNamesBothLimits) {
    app();
    platform::ScriptedPrompt prompt;
    ShowRangeWarning(prompt, -5, 100, 2);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Geben Sie bitte eine Zahl zwischen -5.00 und 100.0 ein.");
    EXPECT_EQ(prompt.asked()[0].icon, platform::Icon::warning);
}

TEST(StatusBar, TextAndProgressPanes) {
    app();
    struct Case {
        int done, total;
        const char* text;
    };
    // The result is held between 0 and 100 and rounded to the nearest: 2 of 3 is 66.7 and gives
    // 67%, 1 of 3 gives 33%. A total of 0 must give 0% without dividing by it.
    for (const Case c : {Case{0, 100, "0%"}, Case{150, 100, "100%"}, Case{-5, 100, "0%"}, Case{50, 200, "25%"},
                         Case{1, 3, "33%"}, Case{2, 3, "67%"}, Case{7, 0, "0%"}}) {
        EXPECT_EQ(progress_text(c.done, c.total), c.text) << c.done << "/" << c.total;
    }
    QPalette palette;
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    // Samples the first and the last column of a bar 100 pixels wide. The done part swaps the
    // palette's two colours, so at 50 of 100 the left end is black and the right end still white.
    const auto ends = [&](int done, int total) {
        const QImage i = progress_image(QSize(100, 16), done, total, palette);
        return std::pair{QColor(i.pixel(0, 0)), QColor(i.pixel(99, 0))};
    };
    EXPECT_EQ(ends(150, 100), std::pair(QColor(Qt::black), QColor(Qt::black))) << "all of the bar inverted";
    EXPECT_EQ(ends(0, 100), std::pair(QColor(Qt::white), QColor(Qt::white))) << "nothing inverted";
    EXPECT_EQ(ends(50, 100), std::pair(QColor(Qt::black), QColor(Qt::white)));

    QMainWindow main;
    auto* pane = new QLabel(&main);
    // Panes are found by this property, not by their position in the bar. An id that no pane
    // carries makes the calls below return false.
    pane->setProperty("zm_pane_id", 5);
    main.statusBar()->addPermanentWidget(pane);
    pane->setFixedSize(60, 18);
    main.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(main_status_bar(), main.statusBar());
    // Pane 0 is the bar's own message area and needs no label.
    EXPECT_TRUE(SetStatusText(0, "Bereit"));
    EXPECT_EQ(main.statusBar()->currentMessage(), "Bereit");
    EXPECT_TRUE(SetStatusText(5, "pane"));
    EXPECT_EQ(pane->text(), "pane");
    EXPECT_FALSE(SetStatusText(6, "none"));
    ASSERT_TRUE(ShowStatusProgress(5, 30, 60));
    // The pane is fixed at 60 x 18, and the picture is one pixel smaller on every side.
    EXPECT_EQ(pane->pixmap().size(), QSize(58, 16));
    EXPECT_FALSE(ShowStatusProgress(6, 30, 60));
}

// The parameter dialog follows its size: buttons at the right margin, the status line at
// the bottom one, the grid filling the rest; its position is kept in the profile.
TEST(DialogLayout, ParameterDialogFollowsItsSize) {
    app();
    NoServer server;
    platform::CParamGrid grid;
    platform::ScriptedPrompt prompt;
    platform::MemoryProfile profile;
    std::int32_t slot_int = 0;
    float slot_float = 0;
    CParameterDialog dialog(server, grid, prompt, false, &slot_int, &slot_float, false);
    {
        ParameterDialogWindow w(dialog, grid, profile, nullptr);
        w.show();
        // The sizes both grow and shrink in each direction. The last one, 900 x 380, is what the
        // second window must come up with.
        for (const QSize size : {QSize(700, 500), QSize(520, 420), QSize(900, 380)}) {
            w.resize(size);
            QCoreApplication::processEvents();
            CCtrlLayout l;
            ASSERT_TRUE(l.Attach(&w));
            // The grid's left edge serves as the margin, so the checks below hold for whatever
            // margin the dialog uses.
            const int m = l.GetItemLeft(kIdGrid);
            const int r = w.width() - 1 - m;
            for (const int id : {1, 2, int{kIdDefault}, int{kIdHelp}}) {
                EXPECT_EQ(l.GetItemLeft(id) + l.GetItemWidth(id), r) << id << " at " << size.width();
            }
            EXPECT_EQ(l.GetItemLeft(kIdStatus) + l.GetItemWidth(kIdStatus), r);
            EXPECT_EQ(l.GetItemTop(kIdStatus) + l.GetItemHeight(kIdStatus), w.height() - 1 - m);
            EXPECT_EQ(l.GetItemLeft(kIdGrid) + l.GetItemWidth(kIdGrid), l.GetItemLeft(1) - m);
            EXPECT_EQ(l.GetItemTop(kIdGrid) + l.GetItemHeight(kIdGrid), l.GetItemTop(kIdStatus) - m);
        }
        w.setGeometry(QRect(QPoint(33, 44), w.size()));
        w.done(0);
    }
    // Never shown or moved: the constructor alone must take position and size from the profile,
    // since the first window is already destroyed.
    ParameterDialogWindow again(dialog, grid, profile, nullptr);
    EXPECT_EQ(again.geometry().topLeft(), QPoint(33, 44));
    EXPECT_EQ(again.size(), QSize(900, 380));
}

// The bit editor is as wide as its digits; a long title widens it and moves the buttons.
TEST(DialogLayout, BitEditorFitsItsDigitsAndTitle) {
    app();
    const auto open = [](const std::string& title, int digits) {
        auto grid = std::make_unique<platform::CParamGrid>();
        auto d = std::make_unique<CStatusParamDialog>(*grid);
        d->title = title;
        d->digits = digits;
        d->open();
        // Declared last and so destroyed first, while the dialog and the grid it refers to still
        // exist.
        auto w = std::make_unique<StatusDialogWindow>(*d, *grid, nullptr);
        CCtrlLayout l;
        EXPECT_TRUE(l.Attach(w.get()));
        int columns = 0;
        for (int c = 0; c < digits; ++c) columns += w->grid_view()->columnWidth(c);
        const int m = l.GetItemLeft(kIdBitGrid);
        // Checked for the long title too: there the window grows, but the grid stays as wide as
        // its digits.
        EXPECT_EQ(l.GetItemWidth(kIdBitGrid), columns + 2 * w->grid_view()->frameWidth() + 2);
        EXPECT_GT(l.GetItemLeft(1), l.GetItemRight(kIdBitGrid));
        EXPECT_EQ(l.GetItemLeft(1), l.GetItemLeft(2));
        EXPECT_LE(l.GetItemRight(1), w->width() - m);
        return std::pair{w->width(), l.GetItemLeft(1)};
    };
    const auto narrow = open("Bits", 4);
    const auto wide = open("Bits", 8);
    EXPECT_GT(wide.first, narrow.first);
    const auto titled = open(std::string(120, 'W'), 4);
    EXPECT_GT(titled.first, wide.first);
    // The buttons shift by exactly as much as the window widens, so their distance from the right
    // edge stays the same.
    EXPECT_EQ(titled.first - narrow.first, titled.second - narrow.second) << "the buttons move with the edge";
}

// Through Qt's clipboard: 1252 text both ways, nested opens, data held until released,
// other formats left in place by a set.
TEST(ClipboardAccessTest, TextAndFormatsThroughQt) {
    app();
    CClipboardAccess clip;
    // The clipboard belongs to the whole application. Without emptying it, text left there earlier
    // would spoil the next check.
    ASSERT_TRUE(clip.Empty());
    EXPECT_EQ(clip.GetData(CClipboardAccess::kFormatText), nullptr);
    EXPECT_EQ(clip.open_count(), 0) << "a missing format closes again";

    // The literal is split because the b of bytes is a hex digit and would be read into the
    // escape. The nine bytes are passed with their length, unlike the text below.
    ASSERT_TRUE(clip.SetData(7, "raw\x01" "bytes", 9));
    ASSERT_TRUE(clip.SetData(CClipboardAccess::kFormatText, "Ventil\xe4 \x80", 0)); // length from the zero
    std::size_t size = 0;
    const char* text = clip.GetData(CClipboardAccess::kFormatText, &size);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Ventil\xe4 \x80");
    // Nine characters and the closing zero.
    EXPECT_GE(size, 10u);
    EXPECT_EQ(clip.open_count(), 1) << "open while the data is held";
    clip.ReleaseData();
    EXPECT_EQ(clip.open_count(), 0);
    clip.ReleaseData(); // nothing held: no further close
    EXPECT_EQ(clip.open_count(), 0);

    const char* raw = clip.GetData(7, &size);
    ASSERT_NE(raw, nullptr) << "setting text kept the other format";
    EXPECT_EQ(std::string(raw, 9), "raw\x01" "bytes");
    // One more than the nine bytes that were set, so a reader must not take this size for the
    // length of the data.
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(clip.Close()) << "the close lets go of the data too";
    EXPECT_EQ(clip.open_count(), 0);
    // The byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
    // tells the two conversions apart.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Ventil\u00e4 \u20ac");

    ASSERT_TRUE(clip.Open());
    ASSERT_TRUE(clip.Open());
    // Opens are counted, and only the close that ends the last one returns true. False therefore
    // means either still open or not open at all; open_count tells which.
    EXPECT_FALSE(clip.Close());
    EXPECT_TRUE(clip.Close());
    EXPECT_FALSE(clip.Close()) << "not open";

    QtArchiveClipboard archive;
    // Split for the same reason as above: C is a hex digit. The line break must come back as CR
    // LF, not as a bare LF.
    ASSERT_TRUE(archive.set_text("[ApArcHdr]\r\n\xb0" "C"));
    EXPECT_EQ(archive.text(), "[ApArcHdr]\r\n\xb0" "C");
}

} // namespace
} // namespace zm::paramdialog
