#pragma once
// The window a host hands a library by a bare handle, and the library's modal dialogs over
// a window that the host may delete while they run.
//
// A handle is looked up, never followed: only one that names a live window of this process
// (the widget's address, or its native window id) is taken, and it is taken as a guarded
// pointer at once, so that its death is seen and a later widget at the same address is never
// mistaken for it. Header only, for the libraries the tool and the trend program load.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cstdint>

namespace zm::platform {

// Whether the caller runs on the thread of the process's Qt application (false without one).
inline bool on_application_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Whether a library may make or touch widgets for this call. Only a QApplication has them:
// in a QCoreApplication or QGuiApplication the first widget ends the process. And only on
// its thread: a widget made on another one is destroyed there, the timers of its dialog's
// loop never run, and the host ends in a crash.
inline bool widgets_here() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && on_application_thread();
}

// The live widget `handle` names, or null. On the application's thread only (the widget
// list is that thread's); elsewhere, and without an application, null.
inline QWidget* find_live_window(const void* handle) {
    if (handle == nullptr || !widgets_here()) {
        return nullptr;
    }
    const QWidgetList live = QApplication::allWidgets();
    for (QWidget* w : live) {
        if (static_cast<const void*>(w) == handle)
            return w;
    }
    // A native window id: only windows that already have one are asked (winId() would make one).
    const auto id = static_cast<WId>(reinterpret_cast<std::uintptr_t>(handle));
    for (QWidget* w : live) {
        if (w->isWindow() && w->internalWinId() == id)
            return w;
    }
    return nullptr;
}

// Ends a running dialog and those over it as Cancel; its loop returns once the caller's
// handler has.
inline void end_as_cancel(QDialog* dialog) {
    if (dialog == nullptr)
        return;
    for (QDialog* inner : dialog->findChildren<QDialog*>())
        inner->reject();
    dialog->reject();
}

// Ends `dialog` (and the dialogs that run over it) as Cancel when the widget it belongs to
// goes. The widget announces its end before it deletes its children: the dialog leaves it
// then, so the host's delete never frees it, its loop returns and its owner lets it go.
inline void end_with_owner(QDialog* dialog) {
    QWidget* owner = dialog->parentWidget();
    if (owner == nullptr)
        return;
    QObject::connect(owner, &QObject::destroyed, dialog, [dialog] {
        end_as_cancel(dialog);
        dialog->setParent(nullptr);
    });
}

} // namespace zm::platform
