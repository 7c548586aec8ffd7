#pragma once
// What the tests that drive the tool's real window share around it: the application they run
// in, a wait for what it does, the services of a user's start, and the tool's end.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/ui/desktop.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "tool/app/main_window.h"
#include "tool/app/pictures.h"
#include "tool/shell/shell.h"
#include "tool/shell/tool_io.h"

namespace zm::editor::test {

// Waits, with the events running, until done() holds; false after the limit.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 30000) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > limit_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// The application, made once for the process (under the name given); it stays to the end.
inline void make_test_application(char* name) {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's pooled threads (image conversions) stay until the end: one that expired while the
    // leak check stops the threads at exit would break the check.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

// The tool's services as a user's start has them: Qt's boxes and dialogs, the tool's file
// reader and writer; documents opened are recorded.
struct UserServices {
    platform::QtPrompt prompt;
    platform::QtFileDialogs files{nullptr};
    platform::QtDialogs dialogs{nullptr, named_icon};
    platform::RecordingDesktop desktop;
    platform::QtCursors cursors;
    ToolEngineeringIo io{prompt};
    ShellServices services() { return {prompt, files, dialogs, desktop, io, &cursors}; }
};

// Ends the tool as Exit does, with nothing to save, and lets both go.
inline void end_tool(std::unique_ptr<Shell>& shell, std::unique_ptr<MainWindow>& window) {
    if (shell && !shell->ended()) {
        shell->model().project.set_project_modified(0);
        shell->dispatch(999);
        QApplication::processEvents();
    }
    // Ending asks the application's loop to end, and with none running the request stays:
    // every later loop (the next road's dialogs) would end at once. A loop of the
    // application's own, ended at once, takes it back.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    window.reset();
    shell.reset();
}

} // namespace zm::editor::test
