/*
 * Shows a MessageBox as a modal QMessageBox and turns the button pressed back into an Answer.
 * Drivers reach the same code through a C function, which first brings the call to the
 * application's thread, or writes to stderr when there is no application.
 */
#include "platform/ui/qt_prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "platform/os/user_box.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/qt_text.h"

namespace zm::platform {

Answer QtPrompt::ask(const MessageBox& box) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (box.icon) {
    case Icon::information:
        icon = QMessageBox::Information;
        break;
    case Icon::warning:
        icon = QMessageBox::Warning;
        break;
    case Icon::error:
        icon = QMessageBox::Critical;
        break;
    case Icon::question:
        icon = QMessageBox::Question;
        break;
    case Icon::none:
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // What Escape or closing the box stands for, the choice that declines: Cancel where there is
    // one, else No, else the lone Ok.
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (box.buttons) {
    case Buttons::ok:
        break;
    case Buttons::ok_cancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case Buttons::yes_no:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    case Buttons::yes_no_cancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    }
    QWidget* owner = dialog_owner();
    QMessageBox mb(icon, from_1252(box.caption), from_1252(box.text), buttons, owner);
    mb.setEscapeButton(escape);
    // Window modality blocks the owner and the windows above it; with no owner there is nothing to
    // attach to, so the whole application is blocked.
    mb.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    switch (mb.exec()) {
    case QMessageBox::Yes:
        return Answer::yes;
    case QMessageBox::No:
        return Answer::no;
    case QMessageBox::Cancel:
        return Answer::cancel;
    case QMessageBox::Ok:
        return Answer::ok;
    default:
        // Closed without a choice.
        if (box.buttons == Buttons::ok) {
            return Answer::ok;
        }
        // Agrees with the escape button above: yes_no gives no, ok_cancel and yes_no_cancel give
        // cancel.
        return box.buttons == Buttons::yes_no ? Answer::no : Answer::cancel;
    }
}

} // namespace zm::platform

// The drivers' boxes (platform/os/user_box.h): shown on the UI thread, whichever thread the
// driver runs on.
extern "C" __attribute__((visibility("default"))) void zm_show_user_box(const char* caption, const char* text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return;
    }
    const zm::platform::MessageBox box{caption, text, zm::platform::Buttons::ok, zm::platform::Icon::error};
    // Capturing box by reference holds because both ways of calling ask return only after it has
    // run.
    const auto ask = [&box] { zm::platform::QtPrompt().ask(box); };
    if (QThread::currentThread() == app->thread()) {
        ask();
    } else {
        // The driver's thread waits here until the user has closed the box. A blocking call queued
        // to the caller's own thread would deadlock, hence the direct call above.
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
    }
}
