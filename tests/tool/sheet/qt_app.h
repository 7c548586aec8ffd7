#pragma once
// One application object for the widget and image tests (offscreen platform).
#include <QApplication>
#include <cstdlib>

namespace zm::editor::test {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_tool_sheet_qt";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: Qt's own objects (input devices) must not outlive it at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace zm::editor::test
