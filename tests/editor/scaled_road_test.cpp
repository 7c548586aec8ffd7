// The tool at 200 % on a screen of 1024 x 768, which leaves 512 x 384 to lay out in: the main
// window as a first start and a saved placement put it, the file dialogs and the block search
// each lie whole on the screen, every control of the search within reach. Run with the
// screen and the scale the test's entry sets (an offscreen screen of that size).
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <cstdlib>
#include <fstream>
#include <string>

#include "window_road.h"

namespace zm::editor::test {
namespace {

class ScaledRoad : public WindowRoad {
protected:
    void SetUp() override {
        WindowRoad::SetUp();
        // Its entries set the scale and the screen; run by hand without them it has neither.
        if (!at_200_percent())
            GTEST_SKIP() << "not at 200 % (QT_SCALE_FACTOR=2)";
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        area_ = screen->availableGeometry();
        ASSERT_EQ(area_.size(), QSize(512, 384)) << "not the screen of 1024 x 768 at 200 %";
    }
    // The window with its frame lies whole on the screen's free area.
    void expect_on_screen(const QWidget& w) const {
        EXPECT_TRUE(area_.contains(w.frameGeometry()))
            << shown_text(w).toStdString() << ": " << w.frameGeometry().x() << "," << w.frameGeometry().y()
            << " " << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    }
    QRect area_;
};

// The first start's placement (100, 100, 900, 700), and a saved one larger than the screen.
TEST_F(ScaledRoad, TheMainWindowLiesOnTheScreen) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    expect_on_screen(*window_);
    end_tool(shell_, window_);
    std::ofstream(settings_, std::ios::app) << "Window=-40,30,1900,1400\r\n";
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    expect_on_screen(*window_);
}

// Open and Speichern unter: each file dialog on the screen, closed with Escape.
TEST_F(ScaledRoad, TheFileDialogsLieOnTheScreen) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    each_file_dialog([this](QWidget& dialog) { expect_on_screen(dialog); });
}

// Block suchen: the dialog on the screen and each of its controls inside it; Abbrechen clicked.
TEST_F(ScaledRoad, TheBlockSearchLiesOnTheScreen) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("Suchen", [this](QWidget& dialog) {
        expect_on_screen(dialog);
        for (const QWidget* control : dialog.findChildren<QWidget*>(QRegularExpression("^control"))) {
            EXPECT_TRUE(dialog.rect().contains(QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size())))
                << control->objectName().toStdString();
        }
        click_later(dialog, platform::kIdCancel);
    });
    choose(cmd::kSearch);
    boxes_.check_all_answered();
}

} // namespace
} // namespace zm::editor::test
