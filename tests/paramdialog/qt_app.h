#pragma once
// The one QApplication of a test binary, made by whichever test needs it first and kept to
// the end of the process: torn down after main, Qt would outlive its platform.
#include <QApplication>

namespace zm::paramdialog::testing_support {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "paramdialog_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

} // namespace zm::paramdialog::testing_support
