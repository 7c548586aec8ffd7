#pragma once
// The parent of a dialog, box or file dialog that is made on the stack.
//
// Qt deletes a widget's children with it, and a stack object so deleted is freed a second
// time when its scope ends. So such a window takes a parent that outlives it: never merely
// the active window, which may be a menu that a rebuilt menu bar deletes while the dialog's
// loop runs, or the splash that goes after its time. Header only, so that the libraries the
// tool loads (the parameter dialogs, the language dialog) find the same main window.
#include <QApplication>
#include <QWidget>

namespace zm::platform {

// The window a program's dialogs belong to when nobody names another: the tool's main
// window marks itself (the trend program names its window at each dialog).
inline constexpr const char* kMainWindowProperty = "zm_main_window";

inline void mark_main_window(QWidget* window) { window->setProperty(kMainWindowProperty, true); }

// owner when given; else the modal dialog that runs (its loop is below this one on the
// stack, so it ends after it); else the program's main window; else, in a program without
// one, the plain window the active one belongs to, past menus, lists and splashes.
inline QWidget* dialog_owner(QWidget* owner = nullptr) {
    if (owner != nullptr) {
        return owner;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    const auto plain = [](const QWidget* w) {
        const Qt::WindowType type = w->windowType();
        return type == Qt::Window || type == Qt::Dialog;
    };
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (plain(w) && w->property(kMainWindowProperty).toBool()) {
            return w;
        }
    }
    QWidget* w = QApplication::activeWindow();
    while (w != nullptr && !plain(w)) {
        w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr;
    }
    return w;
}

} // namespace zm::platform
