#pragma once
// The one application of the program, whichever of its tests makes it first.
#include <QApplication>

namespace zm::platform::testing_support {

inline QApplication& qt_app() {
    if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *a;
    }
    static int argc = 1;
    static char name[] = "ui_qt_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the input devices the test's mouse clicks made go down with the
    // process, not with the application after its platform has gone.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

} // namespace zm::platform::testing_support
