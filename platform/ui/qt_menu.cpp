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

// The style of every popup. A popup taller than the screen scrolls, with arrows at its ends,
// the wheel and the keys, so that each item can be reached on a small screen: without it
// such a popup breaks into columns, and a column of pictures wider than the screen is
// out of reach. In a popup of pictures each item takes its own picture's size (the
// picture's height and a pixel), not the small icon size; the column left of the texts is
// as wide as the widest picture of the popup.
class MenuStyle final : public QProxyStyle {
public:
    int column = 16;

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

} // namespace

QtMenuBinding::QtMenuBinding(CommandFn on_command, CommandFn on_hover)
    : on_command_(std::move(on_command)), on_hover_(std::move(on_hover)) {}

void QtMenuBinding::realise(QMenuBar* bar, const MenuBar& menu) {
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
            if (item.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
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
    int column = 16;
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
        if (checked) {
            a->setCheckable(true);
        }
        a->setChecked(checked);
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
