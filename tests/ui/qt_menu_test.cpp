// Menus realised on a Qt menu bar: a rebuild of the shape the bar shows keeps its menus and
// actions, and leaves them as a new build of the tree on a new bar would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/qt_menu.h"
#include "qt_app.h"

namespace zm::platform {
namespace {

QApplication& menu_app() { return testing_support::qt_app(); }

MenuItem item(int command, std::string text, bool grayed = false, bool checked = false) {
    MenuItem i;
    i.command = command;
    i.text = std::move(text);
    i.grayed = grayed;
    i.checked = checked;
    return i;
}

MenuItem picture_item(int command, std::string text) {
    MenuItem i = item(command, std::move(text));
    i.owner_drawn = true;
    return i;
}

MenuItem separator() {
    MenuItem i;
    i.kind = MenuItem::Kind::separator;
    return i;
}

MenuItem popup(std::string text, std::vector<MenuItem> items, bool grayed = false) {
    MenuItem i;
    i.kind = MenuItem::Kind::popup;
    i.text = std::move(text);
    i.items = std::move(items);
    i.grayed = grayed;
    return i;
}

// The menus of the tool in small: recent files, a mark, a sub-menu, a popup of pictures.
// `german` gives every text another word and turns greying and marks around, as a change
// of language with other states would.
MenuBar tree(bool german) {
    const auto t = [german](const char* en, const char* de) { return std::string(german ? de : en); };
    return {popup(t("&File", "&Datei"), {item(1, t("&Open", "\xD6&ffnen")), item(2, t("a.edg", "b.edg")), separator(),
                                        item(3, t("E&xit", "&Beenden"))}),
            popup(t("&View", "&Ansicht"),
                  {item(10, t("&Survey", "\xDC&bersicht"), false, !german),
                   popup(t("&Zoom", "&Zoomen"), {item(11, t("In", "Gr\xF6\xDF" "er"), german), item(12, t("Out", "Kleiner"), !german)},
                         german)}),
            popup(t("&Blocks", "&Bausteine"), {picture_item(20, t("ADD", "ADD")), picture_item(21, t("SUB", "SUB"))},
                  !german)};
}

// All a user sees of the bar or reaches with a command, menu by menu.
std::string describe(const QList<QAction*>& actions) {
    std::string out;
    for (const QAction* a : actions) {
        out += "[" + a->text().toStdString() + (a->isSeparator() ? " -" : "") + (a->isEnabled() ? " on" : " off") +
               (a->isCheckable() ? " checkable" : "") + (a->isChecked() ? " checked" : "") +
               (a->icon().isNull() ? "" : " picture");
        if (const QMenu* m = a->menu()) {
            out += " menu " + m->title().toStdString() + (m->isEnabled() ? " on" : " off") + " " + describe(m->actions());
        }
        out += "]";
    }
    return out;
}

struct Bar {
    std::vector<int> chosen;
    QMenuBar bar;
    QtMenuBinding menus{[this](int c) { chosen.push_back(c); }, [](int) {}};
    Bar() {
        menus.item_picture = [](int) {
            QPixmap p(24, 20);
            p.fill(Qt::blue);
            return QIcon(p);
        };
    }
    std::string shown() const { return describe(bar.actions()); }
};

std::vector<QMenu*> menus_of(const Bar& b) {
    std::vector<QMenu*> out;
    for (int i = 0; i < b.menus.popup_count(); ++i) {
        out.push_back(b.menus.popup(i));
    }
    return out;
}

TEST(QtMenuRebuild, KeepsTheMenusOnlyForTheShapeTheBarShows) {
    menu_app();
    struct Case {
        const char* name;
        std::function<MenuBar()> next;
        // Something beside the binding changes the bar first.
        std::function<void(QMenuBar&)> meddle;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the same tree", [] { return tree(false); }, {}, true},
        {"texts and states of another language", [] { return tree(true); }, {}, true},
        {"one more recent file",
         [] {
             MenuBar t = tree(false);
             t[0].items.insert(t[0].items.begin() + 2, item(4, "c.edg"));
             return t;
         },
         {}, false},
        {"an item with another command",
         [] {
             MenuBar t = tree(false);
             t[1].items[1].items[1].command = 13;
             return t;
         },
         {}, false},
        {"a picture item that became a plain one",
         [] {
             MenuBar t = tree(false);
             t[2].items[1].owner_drawn = false;
             return t;
         },
         {}, false},
        {"a bar cleared elsewhere", [] { return tree(false); }, [](QMenuBar& bar) { bar.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b;
        b.menus.realise(&b.bar, tree(false));
        // What the program and the user did since: items greyed, marked and renamed, a
        // popup greyed, the pictures drawn by opening their menu.
        b.menus.enable(1, false);
        b.menus.check(12, true);
        b.menus.check(10, false);
        b.menus.set_text(2, "renamed.edg");
        b.menus.enable_popup(0, false);
        b.menus.popup(1)->setEnabled(false);
        emit b.menus.popup(2)->aboutToShow();
        ASSERT_FALSE(b.menus.action(20)->icon().isNull());
        const std::vector<QMenu*> before = menus_of(b);
        QPointer<QAction> open = b.menus.action(1);
        if (c.meddle) {
            c.meddle(b.bar);
        }

        const MenuBar next = c.next();
        b.menus.realise(&b.bar, next);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        Bar fresh;
        fresh.menus.realise(&fresh.bar, next);
        EXPECT_EQ(b.shown(), fresh.shown());
        EXPECT_EQ(b.menus.popup_count(), fresh.menus.popup_count());
        EXPECT_EQ(menus_of(b) == before, c.kept);
        EXPECT_EQ(open == b.menus.action(1), c.kept);
        // The menus of a tree that went are gone with it; kept ones stay on the bar alone.
        EXPECT_EQ(b.bar.findChildren<QMenu*>().size(), fresh.bar.findChildren<QMenu*>().size());
        // Each item still gives its command, once.
        for (const int command : menu_commands(next)) {
            b.chosen.clear();
            // A greyed item takes no trigger at all.
            b.menus.action(command)->setEnabled(true);
            b.menus.action(command)->trigger();
            EXPECT_EQ(b.chosen, std::vector<int>{command}) << command;
        }
    }
}

// Items checked and unchecked again by the program, before and after a rebuild that keeps
// the menus, show as a new build of the tree shows them: an unchecked item has no check box.
TEST(QtMenuRebuild, AnItemUncheckedAgainShowsNoCheckBox) {
    menu_app();
    Bar fresh;
    fresh.menus.realise(&fresh.bar, tree(false));
    Bar b;
    b.menus.realise(&b.bar, tree(false));
    for (const char* when : {"first build", "kept by a rebuild"}) {
        SCOPED_TRACE(when);
        // Item 10 is checked in the tree, 1 and 11 are not.
        for (const int command : {1, 10, 11}) {
            b.menus.check(command, true);
            b.menus.check(command, false);
            b.menus.check(command, command == 10);
        }
        EXPECT_EQ(b.shown(), fresh.shown());
        EXPECT_FALSE(b.menus.action(1)->isCheckable());
        b.menus.realise(&b.bar, tree(false));
    }
}

} // namespace
} // namespace zm::platform
