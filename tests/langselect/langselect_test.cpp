// The language selection dialog, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "include/zlocsel.h"
#include "langselect/language_select_dialog.h"

namespace {

using zm::langselect::CLanguageSelectDlg;

QApplication& app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Kept to the end: destroyed among the statics it would outlive QTest's input devices.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Runs `act` on the dialog once it is showing modally.
void when_shown(std::function<void(CLanguageSelectDlg*)> act) {
    QTimer::singleShot(0, [act] {
        auto* dlg = dynamic_cast<CLanguageSelectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        act(dlg);
    });
}

TEST(LanguageSelect, NullLanguageIsRefused) {
    app();
    EXPECT_EQ(LanguageSelectDialog(nullptr, nullptr, nullptr, 7), -1);
}

// A caller without a Qt application and without a display gets -1 instead of an ended
// process. Each case runs in a child started afresh, which has no application yet.
TEST(LanguageSelectDeathTest, NoDisplayAnswersFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* platform; // QT_QPA_PLATFORM, nullptr: unset
        const char* display;  // DISPLAY
        const char* wayland;  // WAYLAND_DISPLAY
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {"xcb", nullptr, nullptr},
        {nullptr, ":4711", nullptr}, // a display nobody serves
        {"wayland", nullptr, "zm-no-such-wayland"},
        {"wayland;xcb", "", "zm-no-such-wayland"},
    };
    for (const Case& c : cases) {
        const auto put = [](const char* name, const char* value) {
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        EXPECT_EXIT(
            {
                put("QT_QPA_PLATFORM", c.platform);
                put("DISPLAY", c.display);
                put("WAYLAND_DISPLAY", c.wayland);
                ::unsetenv("XDG_SESSION_TYPE");
                int32_t language = 1;
                const int32_t result = LanguageSelectDialog(nullptr, nullptr, &language, 7);
                std::exit(result == -1 && language == 1 ? 0 : 10 + result);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.platform != nullptr ? c.platform : "(default)") << " "
            << (c.display != nullptr ? c.display : "-");
    }
}

TEST(LanguageSelect, MaskSevenStacksThreeButtons) {
    app();
    CLanguageSelectDlg dlg(nullptr, 1, 7);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(dlg.button(i)->isHidden()) << i;
        EXPECT_EQ(dlg.button(i)->x(), 20);
        EXPECT_EQ(dlg.button(i)->y(), 10 + i * (dlg.button(0)->height() + 4));
    }
    for (int i = 3; i < 6; ++i) {
        EXPECT_TRUE(dlg.button(i)->isHidden()) << i;
        EXPECT_FALSE(dlg.button(i)->isEnabled()) << i;
    }
    EXPECT_EQ(dlg.width(), dlg.button(0)->width() + 40);
    EXPECT_EQ(dlg.height(), 10 + 3 * (dlg.button(0)->height() + 4) + 10);
    EXPECT_EQ(dlg.windowTitle(), "Language");
    EXPECT_EQ(dlg.preferred_button(), dlg.button(1)) << "the current language's button has the focus";
}

TEST(LanguageSelect, LanguageOutsideTheTableHasNoTitle) {
    app();
    CLanguageSelectDlg dlg(nullptr, 9, 7);
    EXPECT_EQ(dlg.windowTitle(), "");
    EXPECT_EQ(dlg.preferred_button(), dlg.button(0)) << "the first offered button";
}

TEST(LanguageSelect, Answers) {
    app();
    struct Case {
        int current;
        int click; // -1: Escape
        int result;
        int language_after;
    };
    const Case cases[] = {
        {0, 2, 1, 2},  // another language
        {1, 1, 0, 1},  // the same language: written, but no change reported
        {2, -1, 0, 2}, // Escape leaves it
    };
    for (const Case& c : cases) {
        when_shown([&c](CLanguageSelectDlg* dlg) {
            if (c.click < 0) {
                dlg->reject();
            } else {
                dlg->button(c.click)->click();
            }
        });
        int32_t language = c.current;
        EXPECT_EQ(LanguageSelectDialog(nullptr, nullptr, &language, 7), c.result) << c.current << "->" << c.click;
        EXPECT_EQ(language, c.language_after);
    }
}

// The focused button shows it: its picture is not the one it shows without the focus, and
// the others keep theirs. Tab moves the focus from button to button, and Return chooses
// the one that shows it: Tab, Tab, Return from German chooses French.
TEST(LanguageSelect, TheFocusedButtonShowsItAndReturnChoosesIt) {
    app();
    bool checked = false;
    const auto drive = [&checked](CLanguageSelectDlg* dlg) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
        const auto look = [dlg](int i) { return dlg->button(i)->grab().toImage(); };
        // Each button as it looks without the focus: the first has it now, the others once
        // the focus has moved on.
        const QImage german_focused = look(0);
        const QImage english = look(1);
        QTest::keyClick(dlg, Qt::Key_Tab);
        ASSERT_TRUE(dlg->button(1)->hasFocus());
        const QImage german = look(0);
        const QImage english_focused = look(1);
        const QImage french = look(2);
        EXPECT_NE(german_focused, german) << "German shows no focus";
        EXPECT_NE(english_focused, english) << "English shows no focus";
        QTest::keyClick(dlg, Qt::Key_Tab);
        ASSERT_TRUE(dlg->button(2)->hasFocus());
        EXPECT_NE(look(2), french) << "French shows no focus";
        EXPECT_EQ(look(0), german);
        EXPECT_EQ(look(1), english) << "English keeps the focus picture after the focus left";
        checked = true;
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    };
    when_shown([&](CLanguageSelectDlg* dlg) {
        drive(dlg);
        // A check that failed leaves the dialog open: closed, so that the test ends.
        if (!checked) dlg->reject();
    });
    int32_t language = 0;
    EXPECT_EQ(LanguageSelectDialog(nullptr, nullptr, &language, 7), 1);
    EXPECT_EQ(language, 2);
    EXPECT_TRUE(checked);
}

} // namespace
