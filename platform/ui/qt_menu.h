#pragma once
// A menu tree realised on a QMenuBar, with its actions reachable by command number.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "platform/ui/menu.h"

class QAction;
class QMenu;
class QMenuBar;

namespace zm::platform {

class QtMenuBinding {
public:
    using CommandFn = std::function<void(int command)>;

    // Triggered items call on_command; hovered items call on_hover with their command,
    // and a closed menu calls on_hover with 0.
    QtMenuBinding(CommandFn on_command, CommandFn on_hover);

    // Clears the bar and builds it from the tree. A tree of the shape the bar shows (the
    // same items and popups in the same places) keeps the bar's menus and actions, with
    // texts and states set as a new build sets them.
    void realise(QMenuBar* bar, const MenuBar& menu);

    QAction* action(int command) const;
    QMenu* popup(int position) const;
    int popup_count() const { return static_cast<int>(popups_.size()); }

    void enable(int command, bool enabled);
    void check(int command, bool checked);
    void set_text(int command, const std::string& text_1252);
    void enable_popup(int position, bool enabled);

    // The picture of an owner-drawn item (its command), made afresh each time its popup
    // opens; the item takes the picture's size.
    std::function<QIcon(int command)> item_picture;

private:
    void add_items(QMenu* menu, const std::vector<MenuItem>& items);
    // Whether the bar still holds the menus realised last, for a tree of their shape.
    bool shows_shape_of(const QMenuBar* bar, const MenuBar& menu) const;
    void refresh_items(QMenu* menu, const std::vector<MenuItem>& items);
    // A popup that holds owner-drawn items: sized for their pictures, drawn on opening.
    void show_pictures(QMenu* menu);
    void refresh_pictures(QMenu* menu);

    CommandFn on_command_;
    CommandFn on_hover_;
    std::map<int, QAction*> actions_;
    std::vector<QMenu*> popups_;
    QPointer<QMenuBar> bar_;
    MenuBar shown_;
};

} // namespace zm::platform
