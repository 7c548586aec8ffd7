// Frames offscreen: each is saved when destroyed, created again and found where it was;
// child frames of one name share their size, and splitters keep their pane sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>

#include "paramdialog/frames.h"
#include "tests/paramdialog/qt_app.h"

namespace zm::paramdialog {
namespace {

using testing_support::app;

// Each test starts with an empty profile, and the constructor calls app() first because Qt needs
// its application object before a widget is made. The tests drive frames through showing, closing
// and destruction, then check the strings left in the profile.
class FramesTest : public ::testing::Test {
protected:
    FramesTest() { app(); }
    std::optional<std::string> stored(const std::string& key) const { return profile.read("WindowSettings", key); }
    // Frames write here as they are destroyed, so the profile must outlive them. As a fixture
    // member it does: the locals of a test body are destroyed first.
    platform::MemoryProfile profile;
};

TEST_F(FramesTest, MainFrameComesBackWhereItWas) {
    {
        CFrameWndX never(profile);
        never.setGeometry(5, 5, 300, 200);
    }
    EXPECT_EQ(profile.size(), 0u) << "a frame never shown stores nothing";

    auto first = std::make_unique<CFrameWndX>(profile);
    first->setGeometry(60, 70, 400, 300);
    first->show();
    QCoreApplication::processEvents();
    // Moved after showing, so that the stored numbers prove the final place is saved and not the
    // one it was shown at.
    first->setGeometry(61, 72, 410, 320);
    QCoreApplication::processEvents();
    first.reset();
    // The last four numbers are left, top, right and bottom, with right and bottom one past the
    // last pixel: 61 + 410 = 471 and 72 + 320 = 392.
    EXPECT_EQ(stored("WindowPos.MainFrame"), "0,1,-1,-1,-1,-1,61,72,471,392");

    CFrameWndX again(profile);
    // Deliberately different from the stored place, so that a restore that did nothing would be
    // noticed.
    again.setGeometry(0, 0, 150, 120);
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.geometry(), QRect(61, 72, 410, 320));
    // Only the first showing restores.
    again.hide();
    again.setGeometry(10, 10, 200, 150);
    again.show();
    EXPECT_EQ(again.geometry(), QRect(10, 10, 200, 150));

    // A stored placement too small to be one is left alone.
    profile.write("WindowSettings", "WindowPos.MainFrame", "0,1,-1,-1,-1,-1,0,0,99,300");
    // The stored rectangle is 99 wide and 300 high; one side that is too small is enough to reject
    // it.
    CFrameWndX tiny(profile);
    tiny.setGeometry(20, 30, 250, 180);
    tiny.show();
    EXPECT_EQ(tiny.geometry(), QRect(20, 30, 250, 180));
}

TEST_F(FramesTest, HiddenOnRestoreStaysHidden) {
    profile.write("WindowSettings", "WindowPos.MainFrame", "0,1,-1,-1,-1,-1,10,20,310,220");
    CFrameWndX f(profile);
    f.settings().show_on_restore = false;
    // The first show restores the geometry but leaves the frame hidden. The restore is then used
    // up, so the second show is an ordinary one.
    f.show();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.geometry(), QRect(10, 20, 300, 200));
    f.show();
    EXPECT_TRUE(f.isVisible());
}

// Child frames of one name: the first takes the stored place, one opened beside it only
// the size; titles count the visible ones.
TEST_F(FramesTest, ChildFramesOfOneName) {
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // The name is set before the frame is shown because it is part of the profile key. The
    // geometry comes before the show as well, since the first show may replace it with stored
    // values.
    const auto open = [&](QRect at) {
        auto* f = new CMDIChildWndX(profile);
        f->SetFrameName("Trend");
        f->set_document_title("Plant");
        f->setWidget(new QLabel("view"));
        area.addSubWindow(f);
        f->setGeometry(at);
        f->show();
        QCoreApplication::processEvents();
        return f;
    };
    CMDIChildWndX* a = open({10, 10, 300, 200});
    EXPECT_EQ(a->windowTitle(), "Trend - Plant");
    EXPECT_EQ(stored("WindowVisible.Trend"), "1");
    a->setGeometry(15, 25, 320, 210);
    // Destroying the frame saves it: 15 + 320 = 335 and 25 + 210 = 235.
    delete a;
    EXPECT_EQ(stored("WindowPos.Trend"), "0,1,-1,-1,-1,-1,15,25,335,235");

    CMDIChildWndX* b = open({100, 100, 200, 150});
    EXPECT_EQ(b->geometry(), QRect(15, 25, 320, 210));
    CMDIChildWndX* c = open({80, 90, 120, 100});
    EXPECT_EQ(c->geometry(), QRect(80, 90, 320, 210)) << "beside another of its name: the size only";
    EXPECT_EQ(b->windowTitle(), "Trend - Plant:1");
    EXPECT_EQ(c->windowTitle(), "Trend - Plant:2");

    // Close modes: hide keeps the frame; the destroy flag drops with the frame.
    c->SetCloseMode(CMDIChildWndX::kHide);
    // The close turns into a hide, so c stays valid for the checks below. With one visible Trend
    // frame left, the other title loses its number.
    c->close();
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(stored("WindowVisible.Trend"), "0");
    EXPECT_EQ(b->windowTitle(), "Trend - Plant");
    int alive = 1;
    // The frame keeps this address and writes 0 there when it is destroyed, so the variable must
    // live longer than the frame.
    c->SetDestroyNotify(&alive);
    c->SetItem(42, "Channel");
    // The lookup starts at a widget inside the frame and finds the frame around it. The area lies
    // outside any such frame and gives nothing.
    EXPECT_EQ(GetFrameItem(c->widget(), "Channel"), 42);
    EXPECT_FALSE(GetFrameItem(c->widget(), "channel")) << "names keep their case";
    EXPECT_FALSE(GetFrameItem(&area, "Channel"));
    delete c;
    EXPECT_EQ(alive, 0);
}

// The menu as "Popup[Item=command,-,Sub[...]]", for comparing whole bars.
std::string dump(const QList<QAction*>& actions) {
    std::string out;
    // Submenus are dumped by recursion. Commands come out in decimal, so 0x8200 shows as 33280,
    // and an action without a number would show as 0.
    for (QAction* a : actions) {
        if (!out.empty()) out += ',';
        if (a->isSeparator()) {
            out += '-';
        } else if (QMenu* m = a->menu()) {
            out += a->text().toStdString() + '[' + dump(m->actions()) + ']';
        } else {
            out += a->text().toStdString() + '=' + std::to_string(a->data().toUInt());
        }
    }
    return out;
}

TEST_F(FramesTest, LoadFrameReplacesPopupsByPositionAndByFirstCommand) {
    FrameTemplate t;
    t.title = "Trend\nTrend files";
    t.menu = 100;
    t.menus[100] = {{"File", 0, {{"New", 0x8001}, {"Open", 0x8002}}},
                    {"View", 0, {{"Tree", 0x8100}}},
                    {"Help", 0, {{"About", 0x8200}}}};
    // An empty entry becomes a separator. These popups have no title, so a replaced popup keeps
    // the one it had. The text of 300 characters is cut to 255 when the menu is built.
    t.menus[200] = {{"", 0, {{"A", 10}, {}, {"Sub", 0, {{"B", 11}}}}}, {"", 0, {{std::string(300, 'c'), 12}}}};
    t.menus[300] = {{"Own", 0, {{"X", 1}}}};
    QMdiArea area;
    auto* f = new CMDIChildWndX(profile);
    // The fields are the popup to replace, the menu to take from and the index of the popup there.
    // Entries are applied in the order added: once View holds popup 0 of menu 200 its first
    // command is 10, so the last entry finds nothing. They have to be added before LoadFrame
    // builds the bar.
    f->AddMenuReplacement({1, 200, 0});      // View by position
    f->AddMenuReplacement({0x8001, 200, 1}); // File by its first command
    f->AddMenuReplacement({2, 999, 0});      // no such menu: Help stays
    f->AddMenuReplacement({0x8100, 200, 1}); // View's first command is gone by now
    ASSERT_TRUE(f->LoadFrame(t, &area, nullptr));
    EXPECT_EQ(f->windowTitle(), "Trend") << "the first line titles it";
    EXPECT_EQ(f->mdiArea(), &area);
    ASSERT_NE(f->menu(), nullptr);
    EXPECT_EQ(dump(f->menu()->actions()),
              "File[" + std::string(255, 'c') + "=12],View[A=10,-,Sub[B=11]],Help[About=33280]");

    auto* own = new CMDIChildWndX(profile);
    // Takes the place of the template's own menu number, 100, and must be set before loading.
    own->SetMenuId(300);
    ASSERT_TRUE(own->LoadFrame(t, &area, nullptr));
    EXPECT_EQ(dump(own->menu()->actions()), "Own[X=1]");
    EXPECT_FALSE(own->LoadFrame(t, nullptr, nullptr));

    // A title pattern by the number of a string of the template.
    t.strings[400] = "Curves of %s";
    auto* titled = new CMDIChildWndX(profile);
    ASSERT_TRUE(titled->LoadFrame(t, &area, nullptr));
    titled->set_document_title("Plant");
    EXPECT_FALSE(titled->SetTitlePatternId(401));
    EXPECT_EQ(titled->windowTitle(), "Trend") << "no such string: the title stays";
    // The document title set earlier fills the %s at once; no further call is needed.
    EXPECT_TRUE(titled->SetTitlePatternId(400));
    EXPECT_EQ(titled->windowTitle(), "Curves of Plant");
}

// Frames opened for documents: found by document and name, titled by their document, and
// closed as their close mode and the main frame say.
TEST_F(FramesTest, DocumentFramesLookupTitlesAndClosing) {
    CFrameWndX main(profile);
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    CDocumentX plant("Plant"), other("Other");
    FrameTemplate t;
    t.title = "Trend";
    // No area is passed, so OpenFrame has to find one through the main window, which is why main
    // is given its area and shown first.
    const auto open = [&](CDocumentX& doc, const char* name) {
        auto* f = new CMDIChildWndX(profile);
        f->setWidget(new QLabel("view"));
        f->SetFrameName(name);
        EXPECT_TRUE(f->OpenFrame(&doc, t));
        return f;
    };
    CMDIChildWndX* a = open(plant, "Trend");
    CMDIChildWndX* b = open(plant, "Trend");
    CMDIChildWndX* c = open(plant, "List");
    CMDIChildWndX* d = open(other, "Trend");
    EXPECT_EQ(a->mdiArea(), area) << "the main window's area when none is given";
    // Frames are numbered among those with the same document and the same name, so neither c nor d
    // changes these titles.
    EXPECT_EQ(a->windowTitle(), "Trend - Plant:1");
    EXPECT_EQ(b->windowTitle(), "Trend - Plant:2");
    EXPECT_EQ(d->windowTitle(), "Trend - Other") << "frames of another document do not count";
    plant.SetTitle("Boiler");
    EXPECT_EQ(c->windowTitle(), "List - Boiler");

    const std::string trend = "Trend", lower = "trend", any;
    EXPECT_EQ(CollectFrames(&plant), (std::vector<QMdiSubWindow*>{a, b, c}));
    // A null name means no filter, and a given name must match in case. A pointer to an empty name
    // matches all frames of our class but leaves out the plain subwindow: 4 instead of 5.
    EXPECT_EQ(CollectFrames(&plant, &trend), (std::vector<QMdiSubWindow*>{a, b}));
    EXPECT_TRUE(CollectFrames(&plant, &lower).empty());
    area->addSubWindow(new QLabel("plain"));
    EXPECT_EQ(CollectFrames(nullptr).size(), 5u);
    EXPECT_EQ(CollectFrames(nullptr, &any).size(), 4u) << "a filter takes only our frames";
    EXPECT_EQ(FirstFrameOf(&other), d);
    EXPECT_EQ(FindFrameByName(&plant, "List"), c);
    EXPECT_EQ(FindFrameByName(&other, "List"), nullptr);
    area->setActiveSubWindow(c);
    EXPECT_EQ(GetMainActiveDocument(), &plant);
    auto* view = new QLabel("hidden view");
    // The last argument keeps the new frame hidden, yet it is still found as a frame of its
    // document.
    CMDIChildWndX* hidden = CreateChildFrame(new CMDIChildWndX(profile), &other, view, area, t, false);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->widget(), view);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(CollectFrames(&other), (std::vector<QMdiSubWindow*>{d, hidden}));
    // Removed so that d is again the one frame of its document, as the closing checks need.
    delete hidden;

    // The last normal frame of a document asks the main frame first.
    std::vector<CMDIChildWndX*> asked, closing;
    // A reply of -1 refuses the close and 0 allows it. The callback holds this variable by
    // reference, so changing it below changes the next reply.
    int answer = -1;
    main.on_last_frame_closing = [&](CMDIChildWndX* f) {
        asked.push_back(f);
        return answer;
    };
    other.on_frame_closing = [&](CMDIChildWndX* f) { closing.push_back(f); };
    // The copied callback still refers to the same vector, so closings from both documents are
    // collected together.
    plant.on_frame_closing = other.on_frame_closing;
    EXPECT_FALSE(d->close());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(asked, (std::vector<CMDIChildWndX*>{d}));
    EXPECT_TRUE(closing.empty());
    // Frames that minimize or hide on close do not count as normal ones. This leaves a as the
    // plant's last normal frame, although b and c still exist.
    b->SetCloseMode(CMDIChildWndX::kMinimize);
    c->SetCloseMode(CMDIChildWndX::kHide);
    EXPECT_FALSE(b->close());
    EXPECT_TRUE(b->isMinimized());
    EXPECT_FALSE(a->close()) << "the plant's only normal frame now";
    answer = 0;
    QPointer<CMDIChildWndX> gone = a;
    EXPECT_TRUE(a->close());
    // Asked for d and twice for a; b was minimized without a question. The document is told just
    // of the close that went through.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(closing, (std::vector<CMDIChildWndX*>{a}));
    // An accepted close deletes the frame later, through a posted event. Sending the deferred
    // deletes here runs it, so that the guarded pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// Hiding the active frame hands the activation to another frame of its document; a frame
// that does not show on restore stays hidden when activated.
TEST_F(FramesTest, ShowActivateAndHide) {
    CFrameWndX main(profile);
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    CDocumentX plant("Plant");
    FrameTemplate t;
    t.title = "Trend";
    const auto open = [&](const char* name) {
        auto* f = new CMDIChildWndX(profile);
        f->setWidget(new QLabel("view"));
        f->SetFrameName(name);
        EXPECT_TRUE(f->OpenFrame(&plant, t));
        return f;
    };
    CMDIChildWndX* a = open("Trend");
    CMDIChildWndX* b = open("List");
    area->setActiveSubWindow(b);
    // Hiding the active frame must pass the activation on, or the area would be left without an
    // active frame of this document.
    b->ShowFrame(kShowHide);
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(area->activeSubWindow(), a);
    EXPECT_EQ(stored("WindowVisible.List"), "0");
    b->ShowFrame(kShowMaximized);
    EXPECT_TRUE(b->isMaximized());
    EXPECT_EQ(stored("WindowVisible.List"), "1");

    b->ShowFrame(kShowHide);
    b->SetShow(false);
    b->ActivateFrame(kShowNormal);
    EXPECT_FALSE(b->isVisible()) << "not shown on restore";
    // Makes the frame visible and active right away, without a second ActivateFrame.
    b->SetShow(true);
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(area->activeSubWindow(), b);
}

TEST_F(FramesTest, SplitterKeepsItsPaneSizes) {
    // Builds the same window twice, so that the second can be compared with what the first one
    // saved. All four panes are filled because the splitter restores its sizes only once none is
    // empty.
    const auto frame = [&] {
        auto f = std::make_unique<CFrameWndX>(profile);
        f->setGeometry(0, 0, 600, 400);
        f->show();
        QCoreApplication::processEvents();
        CSplitterWndX* s = f->CreateSplitter(2, 2);
        EXPECT_EQ(s->settings_name(), "MainFrame");
        QCoreApplication::processEvents();
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                EXPECT_TRUE(f->settings().CreatePaneView(new QLabel("pane"), r, c, c == 0 ? 150 : 450, 200));
            }
        }
        QCoreApplication::processEvents();
        // The splitter belongs to the frame, so the plain pointer is good only while the frame
        // lives.
        return std::pair{std::move(f), s};
    };
    auto [first, s] = frame();
    const int w0 = s->column_width(0), h0 = s->row_height(0), h1 = s->row_height(1);
    EXPECT_LT(w0, s->column_width(1));
    // Halves row 0 and gives the rest to row 1; the total stays the same, give or take a pixel of
    // rounding.
    s->setSizes({h0 / 2, h0 / 2 + h1});
    const int moved = s->row_height(0);
    EXPECT_LT(moved, h0);
    // Saves the pane sizes and destroys the splitter too, which is why the height was copied out
    // beforehand.
    first.reset();
    const auto text = stored("WindowSize.MainFrame.1.0");
    ASSERT_TRUE(text);
    EXPECT_TRUE(stored("WindowSize.MainFrame.0.1"));

    auto [again, t] = frame();
    EXPECT_EQ(t->row_height(0), moved);
    EXPECT_EQ(t->column_width(0), w0);
    again.reset();

    // Sizes stored for row 0 only: row 1 keeps what its views asked for.
    platform::MemoryProfile only_row0;
    // The first number in the key is the column and the second the row, so these two entries are
    // both panes of row 0. Read the other way round, row 1 would get 100 as well and the check
    // below would fail.
    only_row0.write("WindowSettings", "WindowSize.Grid.0.0", "100,100");
    only_row0.write("WindowSettings", "WindowSize.Grid.1.0", "100,100");
    QWidget host;
    host.resize(400, 400);
    host.show();
    // Declared after its parent so that it is destroyed first. In the reverse order the parent
    // would delete a child that lives on the stack.
    CSplitterWndX split(only_row0, &host);
    split.resize(400, 400);
    // Must be set before the last pane is filled, because that is when the stored sizes are looked
    // up under this name.
    split.set_settings_name("Grid");
    ASSERT_TRUE(split.CreateStatic(2, 2));
    EXPECT_TRUE(split.CreateView(0, 0, new QLabel("a"), {200, 300}, true));
    EXPECT_EQ(split.row_height(0), split.row_height(1)) << "nothing restored while panes are empty";
    for (const auto& [r, c] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
        EXPECT_TRUE(split.CreateView(r, c, new QLabel("b"), {200, 300}, true));
    }
    EXPECT_LT(split.row_height(0), split.row_height(1)) << "row 0 from the profile (100), row 1 as asked (300)";
    EXPECT_EQ(split.column_width(0), split.column_width(1));
    EXPECT_FALSE(split.GetPane(2, 0));
    // Any pane leads to its neighbours through the splitter that holds it. A cell outside the
    // grid, or a widget in no splitter, gives null.
    EXPECT_EQ(GetSplitterSibling(split.GetPane(0, 0), 1, 1), split.GetPane(1, 1));
    EXPECT_FALSE(GetSplitterSibling(split.GetPane(0, 0), 0, 2));
    EXPECT_FALSE(GetSplitterSibling(&host, 0, 0));
    EXPECT_FALSE(split.CreateStatic(1, 1)) << "made once";
}

// A main window with its MDI children under a key of their own, and back.
TEST_F(FramesTest, FrameTreeUnderItsOwnKey) {
    auto main = std::make_unique<QMainWindow>();
    auto* area = new QMdiArea;
    main->setCentralWidget(area);
    main->setGeometry(30, 40, 700, 500);
    main->show();
    std::vector<QMdiSubWindow*> children;
    for (const QRect at : {QRect(5, 5, 200, 150), QRect(50, 60, 250, 180)}) {
        QMdiSubWindow* c = area->addSubWindow(new QLabel("view"));
        c->setGeometry(at);
        c->show();
        children.push_back(c);
    }
    // The second child is made active, and "WindowActive" stores 2: children are numbered from 1,
    // in step with the keys "Tree.1" and "Tree.2".
    area->setActiveSubWindow(children[1]);
    QCoreApplication::processEvents();
    ASSERT_TRUE(SaveFrameTree(profile, main.get(), "Tree"));
    EXPECT_EQ(profile.read("Tree", "WindowActive"), "2");
    EXPECT_EQ(profile.read("Tree", "WindowPos"), "0,1,-1,-1,-1,-1,30,40,730,540");
    EXPECT_EQ(profile.read("Tree.1", "WindowPos"), "0,1,-1,-1,-1,-1,5,5,205,155");
    EXPECT_EQ(profile.read("Tree.2", "WindowPos"), "0,1,-1,-1,-1,-1,50,60,300,240");
    EXPECT_TRUE(profile.read("Tree", "DockState"));
    main.reset();

    QMainWindow again;
    auto* area2 = new QMdiArea;
    again.setCentralWidget(area2);
    // Without a child number this restores the main window itself and also shows it, as nothing
    // here calls show.
    ASSERT_TRUE(RestoreFrameTree(profile, &again, "Tree"));
    EXPECT_EQ(again.geometry(), QRect(30, 40, 700, 500));
    EXPECT_TRUE(again.isVisible());
    // Restoring the main window does not bring its children back. The caller adds each one and
    // passes the number it was saved under.
    QMdiSubWindow* second = area2->addSubWindow(new QLabel("view"));
    ASSERT_TRUE(RestoreFrameTree(profile, second, "Tree", 2));
    EXPECT_EQ(second->geometry(), QRect(50, 60, 250, 180));
    QMdiSubWindow* unknown = area2->addSubWindow(new QLabel("view"));
    // Nothing is stored under "Tree.7", but this is no failure: the call still returns true.
    ASSERT_TRUE(RestoreFrameTree(profile, unknown, "Tree", 7));
    EXPECT_TRUE(unknown->isMinimized()) << "a child without a stored place starts minimized";
}

} // namespace
} // namespace zm::paramdialog
