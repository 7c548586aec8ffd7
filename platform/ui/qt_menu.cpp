#include "platform/ui/qt_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>

#include "platform/ui/qt_text.h"

namespace zm::platform {

namespace {

// The picture column of a popup before its pictures are drawn: the small icon size.
constexpr int kFirstColumn = 16;

// The style of every popup. A popup taller than the screen scrolls, with arrows at its ends,
// the wheel and the keys, so that each item can be reached on a small screen: without it
// such a popup breaks into columns, and a column of pictures wider than the screen is
// out of reach. In a popup of pictures each item takes its own picture's size (the
// picture's height and a pixel), not the small icon size; the column left of the texts is
// as wide as the widest picture of the popup.
class MenuStyle final : public QProxyStyle {
public:
    int column = kFirstColumn;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Menu_Scrollable) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) {
            // Asked with an item's option when it is drawn: a square that holds its picture
            // unscaled. Asked without one for the popup's picture column.
            if (const QSize size = picture_size(option); size.isValid()) {
                return std::max(size.width(), size.height());
            }
            return column;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        const QSize picture = type == CT_MenuItem ? picture_size(option) : QSize();
        if (!picture.isValid()) {
            return QProxyStyle::sizeFromContents(type, option, contents, widget);
        }
        // The text's row without the picture, then as tall as the picture where that is taller.
        QStyleOptionMenuItem text = *qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        text.icon = QIcon();
        QSize size = QProxyStyle::sizeFromContents(type, &text, contents, widget);
        size.setHeight(std::max(size.height(), picture.height() + 1));
        return size;
    }

    static QSize picture_size(const QStyleOption* option) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr || item->icon.isNull()) {
            return {};
        }
        const QList<QSize> sizes = item->icon.availableSizes();
        return sizes.isEmpty() ? QSize() : sizes.first();
    }
};

// Set when the popup is made: the change of style gives it its scroller.
void use_menu_style(QMenu* menu) {
    auto* style = new MenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
}

// Items that realise into the same menus and actions: texts and states aside.
bool same_shape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MenuItem& x, const MenuItem& y) {
        return x.kind == y.kind && x.command == y.command && x.owner_drawn == y.owner_drawn &&
               same_shape(x.items, y.items);
    });
}

// An item's mark as a new build shows it: a check box only while it is checked. An item
// that keeps an empty box once unchecked would look like a different kind of item.
void set_mark(QAction* a, bool checked) {
    if (checked) {
        a->setCheckable(true);
        a->setChecked(true);
    } else {
        a->setChecked(false);
        a->setCheckable(false);
    }
}

// A popup's title and state as a new build gives them. The menu's own state carries to
// its entry only when it changes, so the entry is set too.
void refresh_popup(QMenu* menu, const MenuItem& item) {
    menu->setTitle(from_1252(item.text));
    menu->setEnabled(!item.grayed);
    menu->menuAction()->setEnabled(!item.grayed);
}

} // namespace

QtMenuBinding::QtMenuBinding(CommandFn on_command, CommandFn on_hover)
    : on_command_(std::move(on_command)), on_hover_(std::move(on_hover)) {}

void QtMenuBinding::realise(QMenuBar* bar, const MenuBar& menu) {
    // Making the menus is most of a build's time, and most builds (a file opened, the
    // recent files, a language) change only texts and states.
    if (shows_shape_of(bar, menu)) {
        std::size_t next = 0;
        for (const auto& top : menu) {
            if (top.kind == MenuItem::Kind::popup) {
                QMenu* popup = popups_[next++];
                refresh_popup(popup, top);
                refresh_items(popup, top.items);
            }
        }
        shown_ = menu;
        return;
    }
    actions_.clear();
    // The menus of the tree that goes, their sub-menus with them: once the event that rebuilt
    // the bar has ended, as a command chosen in one of them may be what rebuilt it.
    for (QMenu* old : popups_) {
        old->deleteLater();
    }
    popups_.clear();
    bar->clear();
    for (const auto& top : menu) {
        if (top.kind != MenuItem::Kind::popup) {
            continue;
        }
        QMenu* popup = bar->addMenu(from_1252(top.text));
        use_menu_style(popup);
        popup->setEnabled(!top.grayed);
        popups_.push_back(popup);
        add_items(popup, top.items);
    }
    bar_ = bar;
    shown_ = menu;
}

bool QtMenuBinding::shows_shape_of(const QMenuBar* bar, const MenuBar& menu) const {
    if (bar == nullptr || bar != bar_ || !same_shape(shown_, menu)) {
        return false;
    }
    // The bar's entries are those of the menus built here, unless someone changed the bar.
    const QList<QAction*> entries = bar->actions();
    if (static_cast<std::size_t>(entries.size()) != popups_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < popups_.size(); ++i) {
        if (entries[static_cast<qsizetype>(i)]->menu() != popups_[i]) {
            return false;
        }
    }
    return true;
}

// Each item stands beside the action it was realised into, separators and sub-menus too.
void QtMenuBinding::refresh_items(QMenu* menu, const std::vector<MenuItem>& items) {
    const QList<QAction*> actions = menu->actions();
    bool pictures = false;
    for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(actions.size()); ++i) {
        const MenuItem& item = items[i];
        QAction* a = actions[static_cast<qsizetype>(i)];
        switch (item.kind) {
        case MenuItem::Kind::separator:
            break;
        case MenuItem::Kind::popup:
            if (QMenu* sub = a->menu()) {
                refresh_popup(sub, item);
                refresh_items(sub, item.items);
            }
            break;
        case MenuItem::Kind::item:
            a->setText(from_1252(item.text));
            a->setEnabled(!item.grayed);
            set_mark(a, item.checked);
            if (item.owner_drawn) {
                // Drawn again when the popup opens, as in a new build.
                a->setIcon(QIcon());
                pictures = true;
            }
            break;
        }
    }
    if (auto* style = dynamic_cast<MenuStyle*>(menu->style()); style != nullptr && pictures) {
        style->column = kFirstColumn;
    }
}

void QtMenuBinding::add_items(QMenu* menu, const std::vector<MenuItem>& items) {
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        if (on_hover_) {
            on_hover_(0);
        }
    });
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::popup: {
            QMenu* sub = menu->addMenu(from_1252(item.text));
            use_menu_style(sub);
            sub->setEnabled(!item.grayed);
            add_items(sub, item.items);
            break;
        }
        case MenuItem::Kind::item: {
            // QMenu shows the part after a tab as the shortcut text; the keys themselves
            // belong to the accelerator table, so the action gets no shortcut of its own.
            QAction* a = menu->addAction(from_1252(item.text));
            const int command = item.command;
            a->setEnabled(!item.grayed);
            set_mark(a, item.checked);
            QObject::connect(a, &QAction::triggered, a, [this, command] {
                if (on_command_) {
                    on_command_(command);
                }
            });
            QObject::connect(a, &QAction::hovered, a, [this, command] {
                if (on_hover_) {
                    on_hover_(command);
                }
            });
            actions_.emplace(command, a);
            if (item.owner_drawn) {
                a->setData(command);
                a->setProperty("owner_drawn", true);
                show_pictures(menu);
            }
            break;
        }
        }
    }
    // The pictures are drawn when their menu is about to show (show_pictures), not with
    // the menu bar: the palette's are all the block symbols, and a start shows none.
}

void QtMenuBinding::show_pictures(QMenu* menu) {
    if (menu->property("pictures").toBool()) {
        return;
    }
    menu->setProperty("pictures", true);
    // The pictures may change between two openings (the type chosen for insertion).
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { refresh_pictures(menu); });
}

void QtMenuBinding::refresh_pictures(QMenu* menu) {
    if (!item_picture) {
        return;
    }
    int column = kFirstColumn;
    for (QAction* a : menu->actions()) {
        if (a->property("owner_drawn").toBool()) {
            a->setIcon(item_picture(a->data().toInt()));
            for (const QSize& size : a->icon().availableSizes()) {
                column = std::max(column, size.width());
            }
        }
    }
    if (auto* style = dynamic_cast<MenuStyle*>(menu->style())) {
        style->column = column;
    }
}

QAction* QtMenuBinding::action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* QtMenuBinding::popup(int position) const {
    return position >= 0 && position < popup_count() ? popups_[static_cast<std::size_t>(position)] : nullptr;
}

void QtMenuBinding::enable(int command, bool enabled) {
    if (QAction* a = action(command)) {
        a->setEnabled(enabled);
    }
}

void QtMenuBinding::check(int command, bool checked) {
    if (QAction* a = action(command)) {
        set_mark(a, checked);
    }
}

void QtMenuBinding::set_text(int command, const std::string& text_1252) {
    if (QAction* a = action(command)) {
        a->setText(from_1252(text_1252));
    }
}

void QtMenuBinding::enable_popup(int position, bool enabled) {
    if (QMenu* m = popup(position)) {
        m->menuAction()->setEnabled(enabled);
    }
}

} // namespace zm::platform
