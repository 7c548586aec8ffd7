// Frames offscreen: each is saved when destroyed, created again and found where it was;
// child frames of one name share their size, and splitters keep their pane sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>

#include "paramdialog/frames.h"
#include "tests/paramdialog/qt_app.h"

namespace zm::paramdialog {
namespace {

using testing_support::app;

class FramesTest : public ::testing::Test {
protected:
    FramesTest() { app(); }
    std::optional<std::string> stored(const std::string& key) const { return profile.read("WindowSettings", key); }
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
    first->setGeometry(61, 72, 410, 320);
    QCoreApplication::processEvents();
    first.reset();
    EXPECT_EQ(stored("WindowPos.MainFrame"), "0,1,-1,-1,-1,-1,61,72,471,392");

    CFrameWndX again(profile);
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
    CFrameWndX tiny(profile);
    tiny.setGeometry(20, 30, 250, 180);
    tiny.show();
    EXPECT_EQ(tiny.geometry(), QRect(20, 30, 250, 180));
}

TEST_F(FramesTest, HiddenOnRestoreStaysHidden) {
    profile.write("WindowSettings", "WindowPos.MainFrame", "0,1,-1,-1,-1,-1,10,20,310,220");
    CFrameWndX f(profile);
    f.settings().show_on_restore = false;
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
    c->close();
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(stored("WindowVisible.Trend"), "0");
    EXPECT_EQ(b->windowTitle(), "Trend - Plant");
    int alive = 1;
    c->SetDestroyNotify(&alive);
    c->SetItem(42, "Channel");
    EXPECT_EQ(GetFrameItem(c->widget(), "Channel"), 42);
    EXPECT_FALSE(GetFrameItem(c->widget(), "channel")) << "names keep their case";
    EXPECT_FALSE(GetFrameItem(&area, "Channel"));
    delete c;
    EXPECT_EQ(alive, 0);
}

TEST_F(FramesTest, SplitterKeepsItsPaneSizes) {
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
        return std::pair{std::move(f), s};
    };
    auto [first, s] = frame();
    const int w0 = s->column_width(0), h0 = s->row_height(0), h1 = s->row_height(1);
    EXPECT_LT(w0, s->column_width(1));
    s->setSizes({h0 / 2, h0 / 2 + h1});
    const int moved = s->row_height(0);
    EXPECT_LT(moved, h0);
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
    only_row0.write("WindowSettings", "WindowSize.Grid.0.0", "100,100");
    only_row0.write("WindowSettings", "WindowSize.Grid.1.0", "100,100");
    QWidget host;
    host.resize(400, 400);
    host.show();
    CSplitterWndX split(only_row0, &host);
    split.resize(400, 400);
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
    ASSERT_TRUE(RestoreFrameTree(profile, &again, "Tree"));
    EXPECT_EQ(again.geometry(), QRect(30, 40, 700, 500));
    EXPECT_TRUE(again.isVisible());
    QMdiSubWindow* second = area2->addSubWindow(new QLabel("view"));
    ASSERT_TRUE(RestoreFrameTree(profile, second, "Tree", 2));
    EXPECT_EQ(second->geometry(), QRect(50, 60, 250, 180));
    QMdiSubWindow* unknown = area2->addSubWindow(new QLabel("view"));
    ASSERT_TRUE(RestoreFrameTree(profile, unknown, "Tree", 7));
    EXPECT_TRUE(unknown->isMinimized()) << "a child without a stored place starts minimized";
}

} // namespace
} // namespace zm::paramdialog
