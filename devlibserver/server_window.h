#pragma once
// The server's window, shown only when it was started by hand with "/debug": a frame with
// its menu, toolbar and status bar over an empty client, and the about box. Closing the
// frame (or "Beenden") ends the program; the program closes the frame itself when the
// channel has ended (the client's end request, or the watchdog).
#include <QMainWindow>

class QAction;
class QDialog;
class QToolBar;

namespace zm::devlib {

class ServerWindow final : public QMainWindow {
public:
    explicit ServerWindow(QWidget* parent = nullptr);

    QAction* exit_action() const { return exit_; }
    QAction* about_action() const { return about_; }
    // The modal about box (dialog 100): its caption, icon, version line and OK.
    static QDialog* make_about_box(QWidget* parent);

private:
    QAction* exit_ = nullptr;
    QAction* about_ = nullptr;
    QToolBar* tools_ = nullptr;
};

} // namespace zm::devlib
