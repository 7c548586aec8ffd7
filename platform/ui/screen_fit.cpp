#include "platform/ui/screen_fit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace zm::platform {

namespace {

// What a window was fitted with last: the size of its frame and the frame's margins (as
// left, top, right, bottom), so that it is fitted again only when it grows or its frame
// changes, never in turn with the window manager.
constexpr char kFittedSize[] = "zm_fitted_size";
constexpr char kFittedMargins[] = "zm_fitted_margins";
// The room the controls of a window that scrolls asked for at its last fit.
constexpr char kFittedWanted[] = "zm_fitted_wanted";
// Whether that fit could move the window: it had a place by then.
constexpr char kFittedPlaced[] = "zm_fitted_placed";
// The window manager has moved the window since it showed: it placed it.
constexpr char kPlacedByManager[] = "zm_fit_placed_by_manager";
constexpr char kFitQueued[] = "zm_fit_queued";
// The scroll area that holds a window's controls when they need more room than the screen has,
// and the widget inside it.
constexpr char kScroller[] = "zm_fit_scroller";
constexpr char kScrolled[] = "zm_fit_scrolled";
// A window that fits itself (ScreenFit::watch): an application's fit leaves it alone.
constexpr char kOwnFit[] = "zm_fit_own";

QMargins known_frame(const QWidget* w) {
    const QWindow* handle = w != nullptr ? w->windowHandle() : nullptr;
    const QMargins m = handle != nullptr ? handle->frameMargins() : QMargins();
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

QRect as_rect(const QMargins& m) {
    return {m.left(), m.top(), m.right(), m.bottom()};
}

bool fits(const QSize& size, const QSize& room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

// A layout item handed on as what it is: a layout, a widget (its item goes), or a spacer.
void move_item(QLayoutItem* item, const std::function<void(QLayoutItem*)>& add_item,
               const std::function<void(QWidget*)>& add_widget,
               const std::function<void(QLayout*)>& add_layout) {
    if (QLayout* sub = item->layout()) {
        sub->setParent(nullptr);
        add_layout(sub);
    } else if (QWidget* control = item->widget()) {
        add_widget(control);
        delete item;
    } else {
        add_item(item);
    }
}

// A control in the scroll area takes the wheel only while it has the focus: the wheel over
// any other scrolls the area, where it changed a choice the user only scrolled past (the
// paper size of the printer's properties). No control there takes the focus from the wheel
// either; the wheel is passed on up to the area's viewport, as a control that takes none
// passes it.
class WheelScrollsArea final : public QObject {
public:
    explicit WheelScrollsArea(QScrollArea* area) : QObject(area), area_(area) {
        for (QWidget* w : area->widget()->findChildren<QWidget*>())
            no_wheel_focus(w);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const QWidget* inner = area_->widget();
        if (inner == nullptr || !inner->isAncestorOf(w))
            return false;
        if (type == QEvent::Polish) {
            no_wheel_focus(w);
            return false;
        }
        // The control the wheel is over: the widget, or the nearest one around it that takes
        // the focus (a text box's viewport is part of the box).
        const QWidget* control = w;
        while (control != inner && control->focusPolicy() == Qt::NoFocus)
            control = control->parentWidget();
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && (control == focus || control->isAncestorOf(focus)))
            return false;
        event->ignore();
        return true;
    }

private:
    static void no_wheel_focus(QWidget* w) {
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
    }
    QScrollArea* area_;
};

QScrollArea* make_scroller(QWidget& w, QWidget* inner) {
    inner->setObjectName(kScrolled);
    auto* scroller = new QScrollArea(&w);
    scroller->setObjectName(kScroller);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(inner);
    new WheelScrollsArea(scroller);
    return scroller;
}

// A row of boxes or lines: every item but the buttons into the scroll area, which takes the
// place of the first.
bool scroll_box(QWidget& w, QBoxLayout& top) {
    auto* inner = new QWidget;
    auto* layout = new QBoxLayout(top.direction(), inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(top.spacing());
    for (int i = 0; i < top.count();) {
        QLayoutItem* item = top.itemAt(i);
        if (qobject_cast<QDialogButtonBox*>(item->widget()) != nullptr) {
            ++i;
            continue;
        }
        const int stretch = top.stretch(i);
        top.takeAt(i);
        move_item(
            item, [&](QLayoutItem* x) { layout->addItem(x); },
            [&](QWidget* x) { layout->addWidget(x, 0, item->alignment()); },
            [&](QLayout* x) { layout->addLayout(x); });
        layout->setStretch(layout->count() - 1, stretch);
    }
    QScrollArea* scroller = make_scroller(w, inner);
    top.insertWidget(0, scroller, 1);
    scroller->setVisible(w.isVisible());
    return true;
}

// A grid whose buttons lie below all else (a message box): everything above them into the
// scroll area, at the places it had.
bool scroll_grid(QWidget& w, QGridLayout& top) {
    int buttons_row = -1;
    for (int i = 0; i < top.count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        top.getItemPosition(i, &row, &column, &rows, &columns);
        if (qobject_cast<QDialogButtonBox*>(top.itemAt(i)->widget()) != nullptr)
            buttons_row = buttons_row < 0 ? row : std::min(buttons_row, row);
    }
    for (int i = 0; i < top.count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        top.getItemPosition(i, &row, &column, &rows, &columns);
        if (qobject_cast<QDialogButtonBox*>(top.itemAt(i)->widget()) == nullptr && row + rows > buttons_row)
            return false;
    }
    if (buttons_row <= 0)
        return false;
    auto* inner = new QWidget;
    auto* layout = new QGridLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(top.horizontalSpacing());
    layout->setVerticalSpacing(top.verticalSpacing());
    for (int r = 0; r < buttons_row; ++r)
        layout->setRowStretch(r, top.rowStretch(r));
    for (int c = 0; c < top.columnCount(); ++c)
        layout->setColumnStretch(c, top.columnStretch(c));
    for (int i = top.count() - 1; i >= 0; --i) {
        QLayoutItem* item = top.itemAt(i);
        if (qobject_cast<QDialogButtonBox*>(item->widget()) != nullptr)
            continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        top.getItemPosition(i, &row, &column, &rows, &columns);
        top.takeAt(i);
        move_item(
            item, [&](QLayoutItem* x) { layout->addItem(x, row, column, rows, columns); },
            [&](QWidget* x) { layout->addWidget(x, row, column, rows, columns, item->alignment()); },
            [&](QLayout* x) { layout->addLayout(x, row, column, rows, columns); });
    }
    QScrollArea* scroller = make_scroller(w, inner);
    top.addWidget(scroller, 0, 0, buttons_row, std::max(1, top.columnCount()));
    scroller->setVisible(w.isVisible());
    return true;
}

// The layout's items but its row of buttons move into a scroll area in their place, each at
// its least size; false when the window has no such layout or scrolls already.
bool scroll_contents(QWidget& w) {
    if (w.findChild<QScrollArea*>(kScroller, Qt::FindDirectChildrenOnly) != nullptr)
        return false;
    bool moved = false;
    if (auto* box = qobject_cast<QBoxLayout*>(w.layout()))
        moved = scroll_box(w, *box);
    else if (auto* grid = qobject_cast<QGridLayout*>(w.layout()))
        moved = scroll_grid(w, *grid);
    if (moved)
        w.layout()->activate();
    return moved;
}

QSize wanted_room(const QWidget& scrolled) {
    return scrolled.sizeHint().expandedTo(scrolled.minimumSizeHint());
}

void fit_window(QWidget& w, bool place) {
    const QMargins m = window_frame(w);
    const QRect area = free_screen_area(&w);
    const QSize room = area.marginsRemoved(m).size();
    // Controls squeezed below their least size cannot be used: rather they scroll. The least
    // size is the layout's, or the window's own (a message box sizes itself to its text).
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    if (!area.isEmpty() && w.layout() != nullptr && !fits(least, room))
        scroll_contents(w);
    QSize size = w.size();
    QSize chrome; // what a window that scrolls has beside its scroll area: margins, buttons
    auto* scroller = w.findChild<QScrollArea*>(kScroller, Qt::FindDirectChildrenOnly);
    if (scroller != nullptr && scroller->widget() != nullptr) {
        // A box's text breaks at blanks, as a box breaks a text too wide for the screen: it
        // then scrolls one way alone.
        if (qobject_cast<QMessageBox*>(&w) != nullptr) {
            for (auto* text : scroller->widget()->findChildren<QLabel*>(QRegularExpression("^qt_msgbox_")))
                text->setWordWrap(true);
        }
        // It takes the room its controls ask for, as far as the screen has it.
        const QSize wanted = wanted_room(*scroller->widget());
        w.setProperty(kFittedWanted, wanted);
        chrome = (w.size() - scroller->size()).expandedTo(QSize(0, 0));
        size = chrome + wanted;
    } else {
        scroller = nullptr;
    }
    const QRect frame = QRect(w.geometry().topLeft(), size).marginsAdded(m);
    const QRect fitted = fitted_frame(frame, area);
    w.setProperty(kFittedSize, fitted.size());
    w.setProperty(kFittedMargins, as_rect(m));
    w.setProperty(kFittedPlaced, place);
    if (fitted == frame && size == w.size())
        return;
    const QRect inner = fitted.marginsRemoved(m);
    // The window system is told nothing new: it would lay the window out once more.
    if (inner == w.geometry())
        return;
    // The scroll area keeps the room the window has for it: a window that sizes itself to its
    // layout (a box does, whenever its layout changes) comes to the same size.
    if (scroller != nullptr)
        scroller->setMinimumSize((inner.size() - chrome).expandedTo(QSize(0, 0)));
    // What is left too large gives way to the screen. A window of a fixed size keeps one: the
    // window manager frames a window that can be resized otherwise (a grip at its foot), which
    // would take the frame off the screen again without a word to the window.
    if (inner.size() != w.size()) {
        if (w.minimumSize() == w.maximumSize())
            w.setFixedSize(inner.size());
        else
            w.setMinimumSize(w.minimumSize().boundedTo(inner.size()));
    }
    // A window not placed yet keeps the place it takes as it shows (a dialog centres itself
    // over its owner then); it is moved once it has one.
    if (place)
        w.setGeometry(inner);
    else
        w.resize(inner.size());
}

// A window has a place once the program gave it one (a dialog centres itself over its owner
// as it shows), else once the window manager has told where it placed it: a window moved
// before then would be moved from where the toolkit first put it, over the others.
bool has_place(const QWidget& w) {
    return w.testAttribute(Qt::WA_Moved) || qobject_cast<const QDialog*>(&w) != nullptr ||
           w.property(kPlacedByManager).toBool();
}

// Once the events waiting now have run: the window's own placement, or the rest of a change.
void fit_soon(QWidget& w) {
    if (w.property(kFitQueued).toBool())
        return;
    w.setProperty(kFitQueued, true);
    QTimer::singleShot(0, &w, [guarded = QPointer<QWidget>(&w)] {
        if (guarded.isNull())
            return;
        guarded->setProperty(kFitQueued, false);
        if (guarded->isVisible())
            fit_window(*guarded, has_place(*guarded));
    });
}

// Grown past what it was fitted to, framed otherwise than it was fitted with, or placed since.
bool needs_fit_again(const QWidget& w) {
    const QVariant fitted = w.property(kFittedSize);
    if (!fitted.isValid() || !w.isVisible())
        return false;
    const QMargins m = window_frame(w);
    const QSize frame = w.size().grownBy(m);
    return as_rect(m) != w.property(kFittedMargins).toRect() || !fits(frame, fitted.toSize()) ||
           (!w.property(kFittedPlaced).toBool() && has_place(w));
}


bool fits_itself(const QWidget& w) {
    return w.property(kOwnFit).toBool();
}

// What each event of a window asks of its fit: as it shows, it is fitted at once (a window
// not placed yet keeps the place it takes) and again once placed; exposed, moved or resized,
// again when it grew, its frame changed or the window manager placed it; its scrolled
// controls laid out anew, again when they ask for other room (options shown).
void shown(QWidget& w) {
    fit_window(w, w.testAttribute(Qt::WA_Moved));
    fit_soon(w);
}

void exposed(QWidget& w) {
    if (needs_fit_again(w))
        fit_soon(w);
}

void moved(QWidget& w, QEvent::Type type) {
    // The moves of a window not shown yet are the toolkit's own.
    if (type == QEvent::Move && w.isVisible())
        w.setProperty(kPlacedByManager, true);
    if (needs_fit_again(w))
        fit_soon(w);
}

void laid_out(QWidget& scrolled) {
    QWidget* w = scrolled.window();
    if (scrolled.objectName() == QLatin1String(kScrolled) && w->property(kFittedSize).isValid() &&
        w->property(kFittedWanted).toSize() != wanted_room(scrolled))
        fit_soon(*w);
}

// The events of one window, of the platform window it shows in and of its scrolled controls,
// for as long as the window lives.
class OwnFit final : public QObject {
public:
    explicit OwnFit(QWidget& w) : QObject(&w), window_(w) {
        w.setProperty(kOwnFit, true);
        w.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_.windowHandle()) {
            if (event->type() == QEvent::Expose)
                exposed(window_);
        } else if (watched == &window_) {
            switch (event->type()) {
            case QEvent::Show:
                // The platform window is made as the window shows; so are its scrolled controls,
                // at the first fit that needs them.
                if (QWindow* handle = window_.windowHandle())
                    handle->installEventFilter(this);
                shown(window_);
                watch_scrolled();
                break;
            case QEvent::Resize:
            case QEvent::Move:
                moved(window_, event->type());
                watch_scrolled();
                break;
            default:
                break;
            }
        } else if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
            laid_out(*static_cast<QWidget*>(watched));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch_scrolled() {
        if (auto* scrolled = window_.findChild<QWidget*>(kScrolled))
            scrolled->installEventFilter(this);
    }

    QWidget& window_;
};
} // namespace

QRect fitted_frame(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.left(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.top(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

QRect free_screen_area(const QWidget* w) {
    const QScreen* screen = nullptr;
    for (const QWidget* at = w; at != nullptr && screen == nullptr; at = at->parentWidget()) {
        if (at->windowHandle() != nullptr)
            screen = at->windowHandle()->screen();
    }
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins window_frame(const QWidget& w) {
    QMargins m = known_frame(&w);
    if (!m.isNull() || w.windowFlags().testFlag(Qt::FramelessWindowHint))
        return m;
    // Not framed yet: the window manager frames it as it framed the others.
    if (const QWidget* owner = w.parentWidget();
        owner != nullptr && !(m = known_frame(owner->window())).isNull())
        return m;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &w && other->isVisible() && !(m = known_frame(other)).isNull())
            return m;
    }
    return {};
}

ScreenFit::ScreenFit(const QWidget* main) : main_(main) {
    qApp->installEventFilter(this);
}

ScreenFit::~ScreenFit() {
    qApp->removeEventFilter(this);
}

void ScreenFit::fit(QWidget& w) {
    fit_window(w, true);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // A window manager frames a window before it shows it: its frame is known once it is
    // exposed, and a window that stayed where it was told to is told of no change.
    if (event->type() == QEvent::Expose && watched->isWindowType()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() == watched && !fits_itself(*w))
                exposed(*w);
        }
    }
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);
    if (fits_itself(*w->window()))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show: {
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && w != main_ && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
            shown(*w);
        break;
    }
    case QEvent::Resize:
    case QEvent::Move:
        if (w->isWindow())
            moved(*w, event->type());
        break;
    case QEvent::LayoutRequest:
        laid_out(*w);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::watch(QWidget& w) {
    if (!fits_itself(w))
        new OwnFit(w);
}

} // namespace zm::platform
