// The tool's main window on a small screen of a real desktop: an Xvfb server with a window
// manager, which frames the window with its title bar as a user's desktop does. The frame is
// read from the X server, not from Qt. The screen's size comes from ZM_TEST_SCREEN ("800x600"
// unless set) and the window manager from ZM_TEST_MANAGER ("openbox" unless "twm", which
// tells a window nothing of its frame), so that one program runs on several desktops.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/keysym.h>

#include "platform/ui/desktop.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "tests/support/build_paths.h"
#include "tests/support/x_desktop.h"
#include "tool/app/pictures.h"
#include "tool/app/startup.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/shell/tool_io.h"
#include "tool/shell/ui_tables.h"
#include "desktop_keys.h"
#include "tool_end.h"

// fontconfig keeps a cache it never frees once Qt has asked it for fonts, and Qt's X11
// platform keeps a D-Bus connection's buffer to the end; not ours to fix.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// A rectangle in a failure's message.
static void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace zm::editor::test {
namespace {

using zm::test::XRect;

std::pair<int, int> screen_size() { return zm::test::screen_from_environment(); }

zm::test::WindowManager window_manager() {
    const char* m = std::getenv("ZM_TEST_MANAGER");
    return m != nullptr && std::string(m) == "twm" ? zm::test::WindowManager::twm : zm::test::WindowManager::openbox;
}

zm::test::XDesktop* x_desktop = nullptr;

// The desktop first, then the application on it.
class DesktopWorld : public ::testing::Environment {
public:
    void SetUp() override {
        x_desktop = new zm::test::XDesktop({screen_size()}, window_manager());
        ASSERT_TRUE(x_desktop->ok()) << x_desktop->error();
        static int argc = 1;
        static char name[] = "editor_screen_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // Qt's pooled threads stay until the end: one that expired while the leak check stops
        // the threads at exit would break the check.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
    }
    void TearDown() override {
        delete QApplication::instance();
        delete x_desktop;
        x_desktop = nullptr;
    }
};
const auto* world = ::testing::AddGlobalTestEnvironment(new DesktopWorld);


std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(x_desktop, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("zm_screen_tests-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        settings_ = dir_ / "ENG_ZM84-2.ini";
        // No box belongs to these roads: one that shows fails the test and is closed.
        QObject::connect(&boxes_, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a box nobody expected: " << box->windowTitle().toStdString();
                box->close();
            }
        });
        boxes_.start(50);
    }

    void TearDown() override {
        end();
        boxes_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The tool as the user starts it, on the settings file as it stands (none: a first start).
    void start() {
        shell_ = std::make_unique<Shell>(user_.services(),
                                         ShellOptions{zm::test::bin_dir(), settings_});
        window_ = start_zmtool(*shell_, "", false);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), zm::test::kDesktopWaitMs));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), zm::test::kDesktopWaitMs));
    }

    // Ends the tool as Exit does; the settings are written then.
    void end() { end_tool(shell_, window_); }

    std::optional<XRect> frame() const { return x_desktop->frame_of(window_->winId()); }
    // The window lies on the screen, and where Qt takes it to lie: clicks at a widget's place
    // reach it.
    bool placed() const {
        const std::optional<XRect> f = frame();
        const QRect q = window_->frameGeometry();
        return f && f->y >= 0 && XRect{q.x(), q.y(), q.width(), q.height()} == *f;
    }

    std::filesystem::path dir_;
    std::filesystem::path settings_;
    QTimer boxes_;
    UserServices user_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<MainWindow> window_;
};

std::string shown(const std::optional<XRect>& r) { return r ? zm::test::to_string(*r) : "none"; }

// The whole window, title bar and frame included, lies on the screen's free area, in the
// place stored where that fits, and the next start finds it where it lay.
TEST_F(Screen, TheWholeWindowLandsOnTheScreenAndIsStoredWhereItLies) {
    struct Case {
        std::pair<int, int> screen;
        const char* stored; // the settings' line, nullptr: a first start
        XRect frame;
    };
    const Case cases[] = {
        // A first start on a screen of the window's least size: the window fills it.
        {{800, 600}, nullptr, {0, 0, 800, 600}},
        {{800, 600}, "Window=100,100,900,700", {0, 0, 800, 600}},
        // From a larger screen, and from a monitor left of this one.
        {{800, 600}, "Window=1000,700,2600,1900", {0, 0, 800, 600}},
        {{800, 600}, "Window=-1700,100,-100,1000", {0, 0, 800, 600}},
        // Where it fits, the stored place stands, up to the screen's corner.
        {{1024, 768}, nullptr, {100, 100, 800, 600}},
        {{1024, 768}, "Window=224,168,1024,768", {224, 168, 800, 600}},
        {{1024, 768}, "Window=12,30,922,730", {12, 30, 910, 700}},
        // Moved in, and made as large as the screen.
        {{1024, 768}, "Window=300,200,1200,900", {124, 68, 900, 700}},
        {{1024, 768}, "Window=0,0,1600,1200", {0, 0, 1024, 768}},
    };
    const auto size = screen_size();
    int run = 0;
    for (const Case& c : cases) {
        if (c.screen != size) continue;
        ++run;
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "first start");
        std::filesystem::remove(settings_);
        if (c.stored != nullptr) std::ofstream(settings_, std::ios::binary) << "[Settings]\r\n" << c.stored << "\r\n";
        start();
        ASSERT_FALSE(HasFatalFailure());
        const QRect area = window_->screen()->availableGeometry();
        ASSERT_EQ(area, QRect(0, 0, size.first, size.second)) << "the desktop keeps no room of its own";
        EXPECT_TRUE(wait_until([&] { return frame() == c.frame; })) << "the frame lies at " << shown(frame());
        end();
        const XRect& f = c.frame;
        const std::string line = "Window=" + std::to_string(f.x) + "," + std::to_string(f.y) + "," +
                                 std::to_string(f.x + f.width) + "," + std::to_string(f.y + f.height) + "\r\n";
        EXPECT_NE(slurp(settings_).find(line), std::string::npos) << "stored: " << slurp(settings_);
        // The next start puts it where it was.
        start();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(wait_until([&] { return frame() == c.frame; })) << "again at " << shown(frame()) << " qt " << window_->frameGeometry().x() << "," << window_->frameGeometry().y() << " " << window_->frameGeometry().width() << "x" << window_->frameGeometry().height() << " file " << slurp(settings_);
        end();
    }
    EXPECT_GT(run, 0) << "no case for a screen of " << size.first << "x" << size.second;
}

// Ended while maximized, the window is stored where it lay before, frame and all: the next
// start finds it there, and so does the one after.
TEST_F(Screen, TheWholeWindowIsStoredAsItLayBeforeItWasMaximized) {
    if (screen_size().first <= 800 || window_manager() != zm::test::WindowManager::openbox)
        GTEST_SKIP() << "a screen larger than the least size, and a window manager that maximizes";
    const XRect place{100, 100, 800, 600};
    const std::string line = "Window=100,100,900,700\r\n";
    std::ofstream(settings_, std::ios::binary) << "[Settings]\r\n" << line;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(wait_until([&] { return frame() == place; })) << "the frame lies at " << shown(frame());
        // Maximized as a user does it: a double click on the title bar.
        x_desktop->click(place.x + place.width / 2, place.y + 8, 2);
        ASSERT_TRUE(wait_until([&] { return window_->isMaximized() && frame() && frame()->width > place.width; }))
            << "not maximized: the frame lies at " << shown(frame());
        end();
        EXPECT_NE(slurp(settings_).find(line), std::string::npos) << "stored: " << slurp(settings_);
    }
}

// The window, frame included, cannot be made smaller than its least size of 800 x 600.
TEST_F(Screen, TheWholeWindowKeepsItsLeastSize) {
    if (screen_size().first <= 800) GTEST_SKIP() << "a screen larger than the least size";
    std::ofstream(settings_, std::ios::binary) << "[Settings]\r\nWindow=0,0,1000,700\r\n";
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_until([&] { return frame() && frame()->width > 800; })) << shown(frame());
    window_->resize(10, 10);
    EXPECT_TRUE(wait_until([&] { return frame() && frame()->width == 800 && frame()->height == 600; }))
        << "the smallest window measures " << shown(frame());
}

// A click through the X server on the middle of a control of a window just shown, where the X
// server has the window: the window manager may have placed it elsewhere than the toolkit
// asked, and the toolkit may not know that yet.
void click_in_new_window(const QWidget& w) {
    const QPoint in_window = w.mapTo(w.window(), w.rect().center()) * w.devicePixelRatioF();
    const std::optional<zm::test::XRect> area = x_desktop->area_of(w.window()->winId());
    const QPoint at = area ? QPoint(area->x, area->y) + in_window : w.mapToGlobal(w.rect().center());
    x_desktop->click(at.x(), at.y());
}

// Once a box has ended, the keys reach the window again, through the X server as a user's
// do: Alt+D typed as soon as the box has gone opens the File menu. The box (Help > Statistics,
// chosen with the mouse) ends by each of its ways: Return, Escape, a click on its button.
TEST_F(Screen, KeysReachTheWindowAsSoonAsABoxHasEnded) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_until([&] { return placed(); })) << shown(frame());
    boxes_.stop();
    QMenuBar* bar = window_->menuBar();
    QMenu* help = window_->menus().popup(8); // the last of the nine menus
    QAction* statistics = window_->menus().action(cmd::kStatistic);
    ASSERT_TRUE(help != nullptr && statistics != nullptr);
    // The menu bar and its menu lie where the toolkit put them: no window manager places them.
    const auto click_on = [](const QWidget* w, const QRect& r) {
        const QPoint at = w->mapToGlobal(r.center());
        x_desktop->click(at.x(), at.y());
    };
    using Ending = std::function<void(QMessageBox&)>;
    const std::vector<std::pair<const char*, Ending>> endings = {
        {"Return", [](QMessageBox&) { x_desktop->keys({XK_Return}); }},
        {"Escape", [](QMessageBox&) { x_desktop->keys({XK_Escape}); }},
        {"a click on its button",
         [](QMessageBox& b) { click_in_new_window(*b.buttons().front()); }},
    };
    for (const auto& [how, ending] : endings) {
        SCOPED_TRACE(std::string("the box ended by ") + how);
        // The box runs its own loop until it ends: it is ended from a timer once it has the
        // keyboard, as a user sees it come up and then answers, and closed by the test should
        // it never take the answer.
        bool answered = false;
        QElapsedTimer since;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&, ending = ending] {
            auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (b == nullptr || !b->isVisible()) return;
            if (!since.isValid()) since.start();
            if (!answered && b->isActiveWindow()) {
                answered = true;
                ending(*b);
            } else if (since.elapsed() > 10000) {
                ADD_FAILURE() << (answered ? "the box stays" : "the box never has the keyboard")
                              << ": the X keyboard is with window " << x_desktop->keyboard_window();
                answered = true;
                b->reject();
            }
        });
        look.start(20);
        click_on(bar, bar->actionGeometry(help->menuAction()));
        ASSERT_TRUE(wait_until([&] { return help->isVisible(); }, zm::test::kDesktopWaitMs)) << "no Help menu";
        click_on(help, help->actionGeometry(statistics));
        ASSERT_TRUE(wait_until([&] { return answered && QApplication::activeModalWidget() == nullptr; }, zm::test::kDesktopWaitMs))
            << "no box, or it stays";
        look.stop();
        expect_alt_d_opens_the_file_menu(*x_desktop, *window_);
        ASSERT_FALSE(HasFatalFailure());
    }
    boxes_.start(50);
}

// The range test of the tool's own parameter dialog (its Test button, clicked with the mouse)
// shows its box over the dialog. Once the box has ended with Return, the keys reach the dialog
// again, through the X server as a user's do: Escape, typed as soon as the box has gone, ends
// the dialog, and Alt+D then opens the File menu.
TEST_F(Screen, KeysReachTheParameterDialogAsSoonAsItsRangeBoxHasEnded) {
    const auto sample = dir_ / "Sample.edg";
    std::filesystem::copy_file(std::filesystem::path(zm::test::bin_dir()) / "Sample.edg", sample);
    shell_ = std::make_unique<Shell>(user_.services(), ShellOptions{zm::test::bin_dir(), settings_});
    window_ = start_zmtool(*shell_, sample.string(), false);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), zm::test::kDesktopWaitMs));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), zm::test::kDesktopWaitMs));
    model::Model& m = shell_->model();
    ASSERT_TRUE(wait_until([&] { return m.tables.block_count > 0 && placed(); })) << "the sample never opened";
    boxes_.stop();
    // The tool's own dialog, which tests the ranges: the dialog library counts as failed.
    m.param_library.set_server_ready(false);
    // The middle of the first block, on the screen.
    const auto g = window_->sheet_window()->sheet().geometry.get_block_rect(0);
    const auto& v = window_->sheet_window()->sheet().view;
    const QPoint block = window_->sheet_window()->canvas().mapToGlobal(
        QPoint(m.tables.row(0).x + (g[0] + g[2]) / 2 - v.scroll_x, m.tables.row(0).y + g[3] / 2 - v.scroll_y));

    // Each step once the window it is for has the keyboard; a step that never comes fails
    // the test and closes what is open.
    enum Step { dialog_opens, box_opens, box_ended, escaped, done };
    Step step = dialog_opens;
    QPointer<QWidget> dialog;
    QElapsedTimer since;
    since.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool box = qobject_cast<QMessageBox*>(modal) != nullptr;
        if (step == dialog_opens && modal != nullptr && !box && modal->isActiveWindow()) {
            dialog = modal;
            auto* test = modal->findChild<QWidget*>(QStringLiteral("control%1").arg(model::param_ids::kTest));
            ASSERT_NE(test, nullptr);
            click_in_new_window(*test);
            step = box_opens;
            since.restart();
        } else if (step == box_opens && box && modal->isActiveWindow()) {
            x_desktop->keys({XK_Return});
            step = box_ended;
            since.restart();
        } else if (step == box_ended && modal != nullptr && modal == dialog) {
            x_desktop->keys({XK_Escape});
            step = escaped;
            since.restart();
        } else if (step == escaped && modal == nullptr) {
            step = done;
        } else if (step != done && since.elapsed() > 10000) {
            ADD_FAILURE() << "step " << step << " never came: the X keyboard is with window "
                          << x_desktop->keyboard_window();
            step = done;
            if (modal != nullptr) modal->close();
            if (dialog) dialog->close();
        }
    });
    look.start(20);
    x_desktop->click(block.x(), block.y(), 2);
    ASSERT_TRUE(wait_until([&] { return step == done && QApplication::activeModalWidget() == nullptr; }, 60000))
        << "the dialog never came, or stays";
    look.stop();
    expect_alt_d_opens_the_file_menu(*x_desktop, *window_);
    boxes_.start(50);
}

// The status bar's panes keep their places whatever the first one says: the hint of each
// toolbar button, pointed at with the mouse, goes there, and the progress bar and the panes
// after it stay where they are, the first pane ending left of the progress bar.
TEST_F(Screen, TheStatusPanesKeepTheirPlacesWhateverTheHintSays) {
    if (screen_size() != std::pair{800, 600}) GTEST_SKIP() << "the small screen, where the first pane is narrowest";
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_until([&] { return placed(); })) << shown(frame());
    QWidget* first = window_->findChild<QWidget*>("pane0");
    std::vector<QWidget*> after;
    for (const char* name : {"progress", "pane2", "pane3", "pane4"}) after.push_back(window_->findChild<QWidget*>(name));
    ASSERT_TRUE(first != nullptr && std::count(after.begin(), after.end(), nullptr) == 0);
    const auto places = [&] {
        std::vector<QRect> r;
        for (QWidget* w : after) r.emplace_back(w->mapTo(window_.get(), QPoint()), w->size());
        return r;
    };
    const std::vector<QRect> empty = places();
    int longest = 0;
    for (QAction* button : window_->toolbar()->actions()) {
        QWidget* b = window_->toolbar()->widgetForAction(button);
        if (button->isSeparator() || !button->isVisible() || !button->isEnabled() || b == nullptr) continue;
        SCOPED_TRACE(button->toolTip().toStdString());
        // The hint is shown as the button tells it is pointed at.
        bool pointed = false;
        const auto told = QObject::connect(button, &QAction::hovered, [&] { pointed = true; });
        const QPoint at = b->mapToGlobal(b->rect().center());
        x_desktop->point(at.x(), at.y());
        EXPECT_TRUE(wait_until([&] { return pointed; }, zm::test::kDesktopWaitMs)) << "not pointed at";
        QObject::disconnect(told);
        QApplication::processEvents();
        longest = std::max(longest, first->fontMetrics().horizontalAdvance(window_->status_text(0)));
        EXPECT_EQ(places(), empty) << "\"" << window_->status_text(0).toStdString() << "\" moved the panes beside it";
        EXPECT_LE(first->mapTo(window_.get(), QPoint()).x() + first->width(), places()[0].left());
    }
    EXPECT_GT(longest, first->width()) << "no hint is longer than the first pane is wide";
}

// The item lies in the popup's visible part, clear of its scroll arrows, and on the screen:
// its whole height and its left part with the symbol (a picture whose description is wider
// than the screen is cut at the screen's edge).
bool shown_whole(QMenu* menu, QAction* item) {
    QRect r = menu->actionGeometry(item);
    // A popup scrolled away from an end shows an arrow there, over the items.
    const QList<QAction*> all = menu->actions();
    const int arrow = menu->style()->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, menu);
    QRect visible = menu->rect();
    if (menu->actionGeometry(all.front()).top() < 0) visible.setTop(visible.top() + arrow);
    if (menu->actionGeometry(all.back()).bottom() >= menu->height()) visible.setBottom(visible.bottom() - arrow);
    r.setWidth(std::min(r.width(), 200));
    const QRect on_screen(menu->mapToGlobal(r.topLeft()), r.size());
    return menu->isVisible() && visible.contains(r) && menu->screen()->geometry().contains(on_screen);
}

std::vector<QAction*> items_of(QMenu* menu) {
    std::vector<QAction*> items;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible()) items.push_back(a);
    }
    return items;
}

std::string name_of(QAction* a) { return a->text().toStdString() + " (" + std::to_string(a->data().toInt()) + ")"; }

// Where the item lies in its popup, for a failure's message.
std::string where(QMenu* menu, QAction* item) {
    const QRect r = menu->actionGeometry(item), m = menu->geometry();
    const auto text = [](const QRect& q) {
        return std::to_string(q.x()) + "," + std::to_string(q.y()) + " " + std::to_string(q.width()) + "x" +
               std::to_string(q.height());
    };
    return " at " + text(r) + " in a popup at " + text(m) + " asking " + std::to_string(menu->sizeHint().height()) +
           ", first item at " + std::to_string(menu->actionGeometry(menu->actions().front()).top()) +
           ", last ending at " + std::to_string(menu->actionGeometry(menu->actions().back()).bottom());
}

// Every item of every palette popup is reached on the small screen, in each language: with
// the keys (each item shown whole while it is the current one, the last chosen with Return)
// and with the mouse (the popup scrolled by resting on its arrow, each item pointed at, the
// last clicked).
TEST_F(Screen, EveryPaletteItemIsReachedWithTheKeysAndTheMouse) {
    if (screen_size() != std::pair{800, 600}) GTEST_SKIP() << "a road of the small screen";
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE("language " + std::to_string(language));
        if (language != 0) {
            // The first start's settings, in another language.
            std::string text = slurp(settings_);
            text = std::regex_replace(text, std::regex("language=\\d"), "language=" + std::to_string(language));
            std::ofstream(settings_, std::ios::binary) << text;
        }
        start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(wait_until([&] { return frame() && frame()->y >= 0; }));
        QMenuBar* bar = window_->menuBar();
        int chosen = 0;
        for (const int position : {kFunctionsPopup, kFixedFunctionsPopup}) {
            QMenu* palette = window_->menus().popup(position);
            ASSERT_NE(palette, nullptr);
            const auto open_palette = [&] {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(palette->menuAction()).center());
                ASSERT_TRUE(wait_until([&] { return palette->isVisible(); })) << palette->title().toStdString();
            };
            for (QAction* group : items_of(palette)) {
                QMenu* popup = group->menu();
                if (popup == nullptr) continue;
                SCOPED_TRACE(group->text().toStdString());
                const std::vector<QAction*> items = items_of(popup);
                // The last item that picks something to place (Add text asks for its text).
                QAction* last = nullptr;
                for (QAction* a : items) {
                    if (a != window_->menus().action(cmd::kAddText)) last = a;
                }
                ASSERT_NE(last, nullptr);
                int triggered = 0;
                const auto counter = QObject::connect(last, &QAction::triggered, [&] { ++triggered; });

                // The keys: down to the group, into it, down through its items.
                open_palette();
                ASSERT_FALSE(HasFatalFailure());
                for (int i = 0; palette->activeAction() != group && i <= palette->actions().size(); ++i)
                    QTest::keyClick(palette, Qt::Key_Down);
                ASSERT_EQ(palette->activeAction(), group);
                EXPECT_TRUE(shown_whole(palette, group));
                QTest::keyClick(palette, Qt::Key_Right);
                ASSERT_TRUE(wait_until([&] { return popup->isVisible(); }));
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (i > 0) QTest::keyClick(popup, Qt::Key_Down);
                    ASSERT_EQ(popup->activeAction(), items[i]) << name_of(items[i]);
                    EXPECT_TRUE(shown_whole(popup, items[i])) << name_of(items[i]) << " is not shown whole" << where(popup, items[i]);
                }
                for (std::size_t up = 0; popup->activeAction() != last && up <= items.size(); ++up)
                    QTest::keyClick(popup, Qt::Key_Up);
                ASSERT_EQ(popup->activeAction(), last) << name_of(last) << " not reached with the Up key";
                QTest::keyClick(popup, Qt::Key_Return);
                EXPECT_EQ(triggered, 1) << name_of(last) << " not chosen with Return";
                EXPECT_FALSE(popup->isVisible());

                // The mouse: onto the group, then onto each item, resting on the popup's
                // arrow while an item lies beyond it.
                open_palette();
                ASSERT_FALSE(HasFatalFailure());
                QTest::mouseClick(palette, Qt::LeftButton, {}, palette->actionGeometry(group).center());
                ASSERT_TRUE(wait_until([&] { return popup->isVisible(); }));
                for (QAction* item : items) {
                    if (!shown_whole(popup, item)) {
                        const bool below = popup->actionGeometry(item).top() > 0;
                        QTest::mouseMove(popup, QPoint(popup->width() / 2, below ? popup->height() - 3 : 3));
                        EXPECT_TRUE(wait_until([&] { return shown_whole(popup, item); }, zm::test::kDesktopWaitMs))
                            << name_of(item) << " never comes into view" << where(popup, item);
                    }
                    // Onto the item where it is now (a popup still scrolling moves it on), a
                    // little to and fro: a popup takes no move to where the pointer opened it.
                    int step = 0;
                    EXPECT_TRUE(wait_until(
                        [&] {
                            QTest::mouseMove(popup, popup->actionGeometry(item).center() + QPoint(++step % 2 * 12, 0));
                            return popup->activeAction() == item && shown_whole(popup, item);
                        },
                        10000))
                        << name_of(item) << " cannot be pointed at" << where(popup, item);
                }
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(last).center());
                EXPECT_EQ(triggered, 2) << name_of(last) << " not chosen with a click";
                QObject::disconnect(counter);
                // A palette item makes its block type the one to place.
                const int command = last->data().toInt();
                if (command >= cmd::kPaletteFirst && command < cmd::kPaletteFirst + 256) {
                    EXPECT_EQ(window_->sheet_window()->sheet().view.insert_type, command - cmd::kPaletteFirst);
                }
                ++chosen;
                for (int open = 0; QApplication::activePopupWidget() != nullptr && open < 4; ++open)
                    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
                ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "Escape closes the palette's popups";
            }
        }
        EXPECT_GT(chosen, 20) << "the palette's groups";
        end();
    }
}

// File > Save as, chosen with the mouse, shows a save dialog whose every text speaks the
// tool's language: its labels, buttons, tips, columns and the read-only check box.
TEST_F(Screen, TheSaveDialogSpeaksTheToolsLanguage) {
    // Qt's own English texts of the dialog, and the tool's check box.
    const QStringList english = {"Look in:", "File name:", "Files of type:", "Save", "Cancel", "Read-only",
                                 "Back", "Forward", "Parent Directory", "Create New Folder", "List View",
                                 "Detail View", "Name", "Size", "Type", "Date Modified", "Open"};
    struct Case {
        int language;
        const char* read_only;
        QString same; // the English word that is the language's own as well
    };
    const Case cases[] = {{0, "Schreibgeschützt", "Name"}, {2, "Lecture seule", "Type"}};
    for (const auto& [language, read_only, same] : cases) {
        SCOPED_TRACE("language " + std::to_string(language));
        std::ofstream(settings_, std::ios::binary) << "[Settings]\r\nlanguage=" << language << "\r\n";
        start();
        ASSERT_FALSE(HasFatalFailure());
        boxes_.stop();
        QStringList shown;
        QString box;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !box.isNull()) return;
            box = dialog->windowTitle();
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(dialog)) continue;
                if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
                if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text() << b->toolTip();
                if (auto* h = qobject_cast<QHeaderView*>(w); h != nullptr && h->model() != nullptr) {
                    for (int c = 0; c < h->count(); ++c)
                        shown << h->model()->headerData(c, h->orientation()).toString();
                }
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        look.start(20);
        QMenuBar* bar = window_->menuBar();
        QMenu* file = window_->menus().popup(kFilePopup);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        ASSERT_TRUE(wait_until([&] { return file->isVisible(); }));
        QAction* save_as = window_->menus().action(cmd::kSaveAs);
        QTimer::singleShot(0, [&] { QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(save_as).center()); });
        EXPECT_TRUE(wait_until([&] { return !box.isNull() && QApplication::activeModalWidget() == nullptr; }))
            << "no save dialog";
        look.stop();
        boxes_.start(50);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(read_only))) << shown.join("|").toStdString();
        for (QString text : shown) {
            text.remove('&');
            EXPECT_FALSE(text != same && english.contains(text)) << "\"" << text.toStdString() << "\" in " << box.toStdString();
        }
        end();
    }
}

} // namespace
} // namespace zm::editor::test
