// Dialogs from templates on Qt: what the user does to their controls reaches the procedure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "platform/os/user_box.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_menu.h"
#include "platform/ui/qt_prompt.h"
#include "qt_app.h"

namespace zm::platform {
namespace {

QApplication& app() { return testing_support::qt_app(); }

// 200 x 100 units, no controls yet.
DialogTemplate blank_dialog(int id) {
    DialogTemplate t;
    t.id = id;
    t.width = 200;
    t.height = 100;
    return t;
}

DialogTemplate combo_dialog() {
    DialogTemplate t = blank_dialog(1);
    t.height = 60;
    t.controls = {{ControlKind::combo, 10, "", 5, 5, 100, 80}, {ControlKind::button, kIdOk, "OK", 120, 5, 50, 14}};
    return t;
}

// Runs the dialog; `act` works on its combo once it is shown. The events the procedure
// saw after init, each with the combo's selection then, and the result.
std::vector<std::tuple<DialogEvent, int, int>> run_with(const std::function<void(QComboBox*)>& act) {
    app();
    std::vector<std::tuple<DialogEvent, int, int>> seen;
    QtDialogs dialogs(nullptr, {});
    QTimer::singleShot(0, [&] {
        auto* combo = QApplication::activeModalWidget()->findChild<QComboBox*>();
        act(combo);
    });
    const int result = dialogs.run(combo_dialog(), [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            c.add_list_item(10, "first");
            c.add_list_item(10, "second");
            c.add_list_item(10, "third");
            c.set_list_selection(10, 1);
            return 1;
        }
        seen.emplace_back(e, id, c.list_selection(10));
        // What the procedure does to the list tells it nothing.
        if (e == DialogEvent::command && id == 10) {
            c.set_list_selection(10, c.list_selection(10));
        }
        if (e == DialogEvent::pick || id == kIdOk) {
            c.end(1);
        }
        return 1;
    });
    seen.emplace_back(DialogEvent::init, -1, result);
    return seen;
}

// A drop-down takes only its entries. Keys and letters on the closed box change the
// selection (a command); an entry taken from the open list is a pick as well.
TEST(QtDialogs, DropDownTellsSelectionChangesAndPicks) {
    using E = DialogEvent;
    using Seen = std::vector<std::tuple<DialogEvent, int, int>>;
    bool editable = true;
    auto seen = run_with([&](QComboBox* c) {
        editable = c->isEditable();
        QTest::keyClick(c, Qt::Key_Up);
        QTest::keyClicks(c, "t"); // steps to "third"
        c->window()->findChild<QPushButton*>()->click();
    });
    EXPECT_FALSE(editable);
    EXPECT_EQ(seen,
              (Seen{{E::command, 10, 0}, {E::command, 10, 2}, {E::command, kIdOk, 2}, {E::init, -1, 1}}));

    seen = run_with([](QComboBox* c) {
        c->showPopup();
        QTest::keyClick(c->view(), Qt::Key_Down);
        QTest::keyClick(c->view(), Qt::Key_Return);
    });
    EXPECT_EQ(seen, (Seen{{E::command, 10, 2}, {E::pick, 10, 2}, {E::init, -1, 1}}));

    // The entry already selected, taken again: a pick without a change.
    seen = run_with([](QComboBox* c) {
        c->showPopup();
        QTest::keyClick(c->view(), Qt::Key_Return);
    });
    EXPECT_EQ(seen, (Seen{{E::pick, 10, 1}, {E::init, -1, 1}}));
}

// A list of several: a click, Ctrl and Shift clicks tell the procedure each change; it
// reads every selected entry; its own selection tells nothing.
TEST(QtDialogs, ListOfSeveralTellsEveryClick) {
    app();
    DialogTemplate t = blank_dialog(5);
    t.controls = {{ControlKind::list, 10, "", 5, 5, 100, 80},
                  {ControlKind::list, 11, "", 110, 5, 80, 80},
                  {ControlKind::button, kIdOk, "OK", 120, 85, 50, 14}};
    t.controls[0].multiple = true;
    std::vector<std::vector<int>> seen;
    QtDialogs dialogs(nullptr, {});
    const auto click = [](QListWidget* l, int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, mods, l->visualItemRect(l->item(row)).center());
    };
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* several = d->findChild<QListWidget*>("control10");
        auto* one = d->findChild<QListWidget*>("control11");
        click(several, 1, Qt::NoModifier);
        click(several, 3, Qt::ControlModifier);
        click(several, 0, Qt::ShiftModifier);
        click(one, 0, Qt::NoModifier);
        click(one, 1, Qt::ControlModifier); // one entry only
        d->findChild<QPushButton*>()->click();
    });
    dialogs.run(t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            for (const char* s : {"a", "b", "c", "d"}) {
                c.add_list_item(10, s);
            }
            c.add_list_item(11, "x");
            c.add_list_item(11, "y");
            c.set_list_selection(10, 2);
            return 1;
        }
        if (id == kIdOk) {
            c.end(1);
            return 1;
        }
        seen.push_back(c.list_selections(id));
        seen.back().insert(seen.back().begin(), c.list_selection(id));
        // Picking in one list clears the other, as the timing dialog does.
        c.set_list_selection(id == 10 ? 11 : 10, -1);
        return 1;
    });
    // First entry: list_selection; then every selected one.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 1}, {1, 1, 3}, {0, 0, 1, 2, 3}, {0, 0}, {1, 1}}));
}

// The edit that tells when the focus leaves it, the round buttons the procedure checks
// itself, and the multi-line box that keeps CR LF.
TEST(QtDialogs, LeaveRadioAndTextBox) {
    app();
    DialogTemplate t = blank_dialog(2);
    t.controls = {{ControlKind::edit, 10, "", 5, 5, 60, 12, true},
                  {ControlKind::edit, 11, "", 5, 20, 60, 12},
                  {ControlKind::radio, 12, "one", 5, 35, 60, 10},
                  {ControlKind::text_box, 13, "", 5, 50, 100, 30},
                  {ControlKind::button, kIdOk, "OK", 120, 5, 50, 14}};
    std::vector<std::pair<DialogEvent, int>> seen;
    std::string box;
    QtDialogs dialogs(nullptr, {});
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto edits = d->findChildren<QLineEdit*>();
        edits[0]->setFocus();
        QApplication::processEvents();
        edits[1]->setFocus();
        QApplication::processEvents();
        d->findChild<QRadioButton*>()->click();
        d->findChild<QPushButton*>()->click();
    });
    const int result = dialogs.run(t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            c.set_text(13, "a\r\n\r\nb");
            return 1;
        }
        seen.emplace_back(e, id);
        if (id == 12) {
            EXPECT_TRUE(c.checked(12));
        }
        if (id == kIdOk) {
            box = c.text(13);
            c.end(1);
        }
        return 1;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen, (std::vector<std::pair<DialogEvent, int>>{
                        {DialogEvent::leave, 10}, {DialogEvent::command, 12}, {DialogEvent::command, kIdOk}}));
    EXPECT_EQ(box, "a\r\n\r\nb");
}

// A line break pasted into an edit is a blank, as the edit shows it (a CR LF pair one, a NEL
// one), and so is any other control character, the C1 controls too; the cursor stands behind
// what was pasted. A text the procedure sets is kept so too, and the procedure takes what the
// edit shows.
TEST(QtDialogs, AnEditKeepsOneLine) {
    app();
    DialogTemplate t = blank_dialog(3);
    t.controls = {{ControlKind::edit, 10, "", 5, 5, 100, 12},
                  {ControlKind::edit, 11, "", 5, 20, 100, 12},
                  {ControlKind::button, kIdOk, "OK", 120, 5, 50, 14}};
    std::string pasted, set;
    QtDialogs dialogs(nullptr, {});
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* edit = d->findChild<QLineEdit*>("control10");
        ASSERT_NE(edit, nullptr);
        QApplication::clipboard()->setText(QString::fromUtf8("ab\r\ncd\tef\n\u2028g\u0085h\u0080i\u009f"));
        edit->setFocus();
        QTest::keyClicks(edit, "12");
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), QStringLiteral("1ab cd ef  g h i 2"));
        EXPECT_EQ(edit->cursorPosition(), 17);
        EXPECT_EQ(d->findChild<QLineEdit*>("control11")->text(), QStringLiteral("x y "));
        d->findChild<QPushButton*>()->click();
    });
    dialogs.run(t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            c.set_text(11, "x\r\ny\x01");
            return 1;
        }
        if (id == kIdOk) {
            pasted = c.text(10);
            set = c.text(11);
            c.end(1);
        }
        return 1;
    });
    EXPECT_EQ(pasted, "1ab cd ef  g h i 2");
    EXPECT_EQ(set, "x y ");
}

// The edit that tells when it gains the focus, the background picture that tells clicks,
// a function key of the template, and what the procedure does to the controls: a
// selection in an edit, label colours.
TEST(QtDialogs, FocusClickFunctionKeySelectionAndColours) {
    app();
    DialogTemplate t = blank_dialog(3);
    t.function_keys = {2};
    t.controls = {{ControlKind::picture, 20, "", 0, 0, 200, 100}, {ControlKind::edit, 10, "", 5, 5, 60, 12},
                  {ControlKind::edit, 11, "", 5, 20, 60, 12}, {ControlKind::label, 12, "load", 5, 35, 60, 10},
                  {ControlKind::button, kIdOk, "OK", 120, 5, 50, 14}};
    t.controls[0].tells_click = true;
    t.controls[1].tells_focus = true;
    t.controls[1].tells_leave = true;
    std::vector<std::pair<DialogEvent, int>> seen;
    QString selected;
    QPalette label;
    QtDialogs dialogs(nullptr, {});
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* first = d->findChild<QLineEdit*>("control10");
        selected = first->selectedText();
        first->setFocus();
        QApplication::processEvents();
        d->findChild<QLineEdit*>("control11")->setFocus();
        QApplication::processEvents();
        QWidget* background = d->findChild<QWidget*>("control20");
        QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(190, 90));
        QTest::mouseClick(background, Qt::RightButton, {}, QPoint(190, 90));
        QTest::keyClick(d, Qt::Key_F2);
        label = d->findChild<QWidget*>("control12")->palette();
        d->findChild<QPushButton*>()->click();
    });
    dialogs.run(t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            c.set_text(10, "abc~de");
            c.select_text(10, 3, 1);
            c.set_colours(12, rgb(0, 255, 255), rgb(255, 0, 0));
            return 1;
        }
        seen.emplace_back(e, id);
        if (id == kIdOk) {
            c.end(1);
        }
        return 1;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<DialogEvent, int>>{{DialogEvent::focus, 10},
                                                              {DialogEvent::leave, 10},
                                                              {DialogEvent::click, 20},
                                                              {DialogEvent::right_click, 20},
                                                              {DialogEvent::key, 2},
                                                              {DialogEvent::command, kIdOk}}));
    EXPECT_EQ(selected, "~");
    EXPECT_EQ(label.color(QPalette::WindowText), QColor(0, 255, 255));
    EXPECT_EQ(label.color(QPalette::Window), QColor(255, 0, 0));
}

// A control hidden while the dialog opens is not seen when it shows, and comes back when
// shown again; a hidden button is not a grayed one.
TEST(QtDialogs, HiddenControls) {
    app();
    DialogTemplate t = blank_dialog(4);
    t.controls = {{ControlKind::button, 20, "More", 5, 5, 50, 14}, {ControlKind::button, kIdOk, "OK", 120, 5, 50, 14}};
    QtDialogs dialogs(nullptr, {});
    bool visible_when_open = true, enabled_when_open = false, visible_again = false;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* more = d->findChild<QPushButton*>("control20");
        visible_when_open = more->isVisible();
        enabled_when_open = more->isEnabled();
        d->findChild<QPushButton*>(QString("control%1").arg(kIdOk))->click();
    });
    dialogs.run(t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            c.show(20, false);
            return 1;
        }
        if (id == kIdOk) {
            c.show(20, true);
            visible_again = QApplication::activeModalWidget()->findChild<QPushButton*>("control20")->isVisible();
            c.end(1);
        }
        return 1;
    });
    EXPECT_FALSE(visible_when_open);
    EXPECT_TRUE(enabled_when_open);
    EXPECT_TRUE(visible_again);
}

// A command chosen in a menu may rebuild the menu bar, whose old menus then go as soon as an
// event loop runs: in the loop of the dialog, box or file dialog that the same command
// opens, while the closed menu is still the active window. None of them may be among the
// children that go with it: each runs to its end, with the main window as its parent, and
// a program that marks no main window gives them the window of the menu's bar.
TEST(QtDialogs, EveryDialogOutlivesTheMenusARebuiltBarReplaces) {
    app();
    MenuItem open_item;
    open_item.command = 100;
    open_item.text = "Open";
    MenuItem file;
    file.kind = MenuItem::Kind::popup;
    file.text = "File";
    file.items = {open_item};
    const MenuBar tree = {file};
    // Of another shape: the bar makes its menus anew.
    MenuBar rebuilt = tree;
    rebuilt[0].items.push_back(open_item);
    const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"dialog from a template",
         [] {
             QtDialogs dialogs(nullptr, {});
             dialogs.run(blank_dialog(7), [](DialogControls&, DialogEvent, int) { return 0; });
         }},
        {"box", [] { QtPrompt().ask({"Caption", "Text", Buttons::ok, Icon::none}); }},
        {"file dialog",
         [] {
             FileDialogRequest request;
             request.offer_read_only = true; // Qt's own dialog, never the desktop's
             QtFileDialogs(nullptr).choose(request, "*.edg");
         }},
    };
    for (const bool marked : {true, false}) {
        for (const auto& [kind, open] : kinds) {
            SCOPED_TRACE(std::string(kind) + (marked ? ", main window marked" : ", no main window marked"));
            QMainWindow main;
            if (marked) {
                mark_main_window(&main);
            }
            main.show();
            QtMenuBinding menus({}, {});
            menus.realise(main.menuBar(), tree);
            QPointer<QMenu> replaced = menus.popup(0);
            replaced->popup(main.mapToGlobal(QPoint(0, 0)));
            QApplication::setActiveWindow(replaced);
            menus.realise(main.menuBar(), rebuilt);
            ASSERT_EQ(QApplication::activeWindow(), replaced.data());
            // Looked at once the old menu has gone, then the window is closed. (The count only
            // ends a run in which the menu never goes, failed below.)
            QWidget* parent = nullptr;
            QTimer look;
            int looks = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                QWidget* shown = QApplication::activeModalWidget();
                if ((!replaced.isNull() && ++looks < 5000) || shown == nullptr) {
                    return;
                }
                look.stop();
                parent = shown->parentWidget();
                shown->close();
            });
            look.start(1);
            open();
            EXPECT_TRUE(replaced.isNull());
            EXPECT_EQ(parent, &main);
        }
    }
}

// The "Printing..." box, ended by its Cancel button or closed with its close box while a
// printout runs: the printout learns at its next look that it was cancelled, and the box that
// has gone meanwhile is not used by the printout's end.
TEST(QtPrintDialogs, PrintingBoxEndedEitherWayCancels) {
    testing_support::qt_app();
    const std::pair<const char*, std::function<void(QWidget&)>> endings[] = {
        {"Cancel", [](QWidget& box) { QTest::mouseClick(box.findChild<QPushButton*>(), Qt::LeftButton); }},
        {"its close box", [](QWidget& box) { box.close(); }},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        QtPrintDialogs dialogs(nullptr);
        auto abort = dialogs.open_abort_dialog("Printout", "Printing...", "Cancel");
        QWidget* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "Printout") box = w;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(abort->cancelled());
        end(*box);
        EXPECT_TRUE(abort->cancelled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the box has gone
        abort->close();
        abort.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->windowTitle().toStdString(), "Printout");
    }
}

// A driver's box, asked for on a thread of its own, shows on the UI thread as an error box.
TEST(QtDialogs, DriverBoxesShowOnTheUiThread) {
    app();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    close.start(10);
    std::atomic<bool> done{false};
    std::thread driver([&done] {
        show_user_box("Error", "CLSIDFromProgID failed for Nobody.Here\n");
        done = true;
    });
    // The box waits for this thread's loop: run it until the driver is through (at most
    // ten seconds; a driver still waiting then is left behind, failed).
    for (int i = 0; i < 6000 && !done; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
        driver.detach();
        FAIL() << "the box never showed";
    }
    driver.join();
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text.trimmed(), "CLSIDFromProgID failed for Nobody.Here");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

} // namespace
} // namespace zm::platform
