/*
 * Builds the frame once in its constructor and leaves the rest to signal connections: the exit
 * entry closes the window, two checkable entries show or hide the bars. The toolbar button and the
 * help entry each build a new about box through make_about_box and run it modally over this
 * window.
 */
#include "devlibserver/server_window.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace zm::devlib {

ServerWindow::ServerWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("ZB84FXX"));
    setCentralWidget(new QWidget(this)); // the view paints nothing
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Datei"));
    exit_ = file->addAction(QStringLiteral("&Beenden"), this, &QWidget::close);
    // The server edits nothing: the usual entries are there, grayed.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    for (const QString& name : {QStringLiteral("&R\u00fcckg\u00e4ngig"), QStringLiteral("&Ausschneiden"),
                                QStringLiteral("&Kopieren"), QStringLiteral("&Einf\u00fcgen")}) {
        edit->addAction(name)->setEnabled(false);
    }
    tools_ = addToolBar(QStringLiteral("Symbolleiste"));
    tools_->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), QStringLiteral("Info"),
                      [this] { make_about_box(this)->exec(); });
    statusBar()->showMessage(QStringLiteral("Bereit"));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&Ansicht"));
    QAction* toolbar = view->addAction(QStringLiteral("&Symbolleiste"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    // Connected after setChecked(true), so setting the initial check mark does not call
    // setVisible; the bar is visible by default and the two already agree.
    connect(toolbar, &QAction::toggled, tools_, &QWidget::setVisible);
    QAction* status = view->addAction(QStringLiteral("S&tatusleiste"));
    status->setCheckable(true);
    status->setChecked(true);
    // statusBar() creates the bar on first use, so this is the same bar that got the message
    // above.
    connect(status, &QAction::toggled, statusBar(), &QWidget::setVisible);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    about_ = help->addAction(QStringLiteral("Inf&o \u00fcber ZB84FXX..."), [this] { make_about_box(this)->exec(); });
    resize(480, 240);
}

QDialog* ServerWindow::make_about_box(QWidget* parent) {
    auto* box = new QDialog(parent);
    // The box deletes itself once closed: callers must not use the pointer after exec() returns,
    // nor delete it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("about"));
    box->setWindowTitle(QStringLiteral("Info \u00fcber ZB84FXX"));
    auto* icon = new QLabel(box);
    icon->setPixmap(box->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    // Created without a parent; addLayout hands this column to the row, and the row to the layout
    // installed on the box, which then owns them.
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("ZB84FXX Version 1.0"), box));
    texts->addWidget(new QLabel(QStringLiteral("Ger\u00e4tebibliothek f\u00fcr die Parameterdialoge"), box));
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(texts);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    // accept() ends the exec() loop, which in turn lets the box be deleted.
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return box;
}

} // namespace zm::devlib
