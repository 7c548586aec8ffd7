/*
 * Finds widgets by ids kept in dynamic properties and reads or changes their geometry, text and
 * state; the same file stores window positions as profile text and draws the status bar's
 * progress. Item functions go through dialog_item, pane functions through pane_of, and both report
 * a missing widget as false, 0 or null. CCtrlLayout needs Attach first and keeps its rectangles in
 * the parent's client coordinates, converting to the direct parent's only when it places an item.
 * Incoming byte texts pass through q on their way to Qt.
 */
#include "paramdialog/window_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "paramdialog/dialog_strings.h"
#include "paramdialog/text_tools.h"
#include "paramdialog/time_helpers.h"
#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::paramdialog {

namespace {

// Whoever builds a dialog or a status bar must put the ids under exactly these property names;
// dialog_item and pane_of compare nothing else.
constexpr const char* kIdProperty = "zm_item_id";
constexpr const char* kPaneProperty = "zm_pane_id";

QString q(std::string_view bytes) { return QString::fromStdString(platform::cp1252_to_utf8(bytes)); }

// a * b / c rounded half away from zero; -1 for c == 0.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t c) {
    // progress_text and progress_image clamp this -1 to 0, so a total of 0 shows as no progress.
    if (c == 0) return -1;
    const std::int64_t p = a * b;
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t n = std::llabs(p), d = std::llabs(c);
    // Adding half the divisor before dividing rounds: 100 / 8 gives (100 + 4) / 8 = 13. The sign
    // is taken off first because integer division cuts toward zero. Callers pass int factors,
    // whose product fits 64 bits.
    const std::int64_t r = (n + d / 2) / d;
    return negative ? -r : r;
}

// The item's rectangle in the dialog's client coordinates (a top-level dialog's own
// rectangle includes its frame, so it starts left of and above its client area).
QRect rect_in(const QWidget* dialog, const QWidget* item) {
    if (item == dialog) {
        const QRect frame = dialog->frameGeometry();
        const QRect client = dialog->geometry();
        // With the frame at (100,100) and the client area at (108,130) the rectangle starts at
        // (-8,-30).
        if (dialog->isWindow()) return frame.translated(-client.topLeft());
        return QRect(frame.topLeft() - client.topLeft(), frame.size());
    }
    // mapTo requires the dialog to be an ancestor of the item, which holds for whatever
    // dialog_item finds.
    return QRect(item->mapTo(dialog, QPoint(0, 0)), item->size());
}

QWidget* pane_of(QStatusBar* bar, int pane_id) {
    if (bar == nullptr) return nullptr;
    for (QWidget* w : bar->findChildren<QWidget*>()) {
        const QVariant v = w->property(kPaneProperty);
        // An absent property would convert to 0, so validity is tested first; otherwise a widget
        // without an id would match pane 0.
        if (v.isValid() && v.toInt() == pane_id) return w;
    }
    return nullptr;
}

} // namespace

// An id of 0 cannot be looked up on an item, because dialog_item takes it for the dialog itself.
void set_item_id(QWidget* item, int id) { item->setProperty(kIdProperty, id); }

QWidget* dialog_item(const QWidget* dialog, int id) {
    if (dialog == nullptr) return nullptr;
    if (id == 0) return const_cast<QWidget*>(dialog);
    // The search is recursive, so items inside group boxes are found too. With a duplicate id the
    // first one in Qt's child order wins.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const QVariant v = w->property(kIdProperty);
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

bool IsValidWindow(const QWidget* window) { return window != nullptr; }

// ---- CCtrlLayout ----

bool CCtrlLayout::Attach(QWidget* window) {
    // A null window leaves the earlier parent attached, and the answer then speaks of that one.
    if (IsValidWindow(window)) parent_ = window;
    return parent_ && parent_->width() > 0 && parent_->height() > 0;
}

// On false the caller's rectangle is left untouched.
bool CCtrlLayout::GetItemRect(int id, QRect& rect) const {
    if (!parent_) return false;
    const QWidget* item = dialog_item(parent_, id);
    if (!IsValidWindow(item)) return false;
    rect = rect_in(parent_, item);
    return true;
}

int CCtrlLayout::GetItemWidth(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.width() : 0;
}
int CCtrlLayout::GetItemHeight(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.height() : 0;
}
// The 0 for a missing item looks the same as a real coordinate of 0; GetItemRect tells the two
// apart.
int CCtrlLayout::GetItemLeft(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.left() : 0;
}
int CCtrlLayout::GetItemTop(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.top() : 0;
}
// This edge is inclusive while SetItemHorz takes an exclusive one, so add 1 before passing it
// back; the same goes for GetItemBottom and SetItemVert.
int CCtrlLayout::GetItemRight(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.left() + r.width() - 1 : 0;
}
int CCtrlLayout::GetItemBottom(int id) const {
    QRect r;
    return GetItemRect(id, r) ? r.top() + r.height() - 1 : 0;
}

// Serves both axes: the pair is left and right, or top and bottom, and the other axis keeps its
// values. Codes are resolved to coordinates first, then the rectangle is applied in the coordinate
// system the widget expects.
bool CCtrlLayout::set_edges(int id, int first, int second, bool horizontal) {
    QRect r;
    if (!GetItemRect(id, r)) return false;
    const int old_first = horizontal ? r.left() : r.top();
    const int extent = horizontal ? r.width() : r.height();
    const int old_second = old_first + extent;
    int a = first == kKeepEdge ? old_first : first;
    int b = second == kKeepEdge ? old_second : second;
    // The edge that keeps the size is worked out from the other one, which must therefore be a
    // coordinate or kKeepEdge. For a width of 80, a right edge of 300 puts the left at 220.
    if (first == kKeepSize) a = b - extent;
    if (second == kKeepSize) b = a + extent;
    // A width of 80 with its right edge at 50 would start at -30 and is placed at 1 to 81 instead.
    // A given left edge of 0 together with kKeepSize moves to 1 as well.
    if ((first == kKeepSize || second == kKeepSize) && a <= 0) {
        a = 1;
        b = 1 + extent;
    }
    const QRect target = horizontal ? QRect(a, r.top(), b - a, r.height()) : QRect(r.left(), a, r.width(), b - a);
    QWidget* item = dialog_item(parent_, id);
    if (item == parent_) {
        // The dialog itself moves on the screen by as much as its rectangle moves.
        const QRect g = item->geometry();
        // Both rectangles include the frame while geometry() does not, so only differences are
        // added and the frame's thickness cancels out.
        item->setGeometry(QRect(g.topLeft() + (target.topLeft() - r.topLeft()), g.size() + (target.size() - r.size())));
    } else {
        const QWidget* holder = item->parentWidget();
        // setGeometry counts from the direct parent. For an item in a group box at (10,20), a
        // target of (50,60) in the dialog becomes (40,40).
        const QPoint at = holder == parent_ ? target.topLeft() : holder->mapFrom(parent_.data(), target.topLeft());
        item->setGeometry(QRect(at, target.size()));
    }
    item->update();
    return true;
}

bool CCtrlLayout::SetItemHorz(int id, int left, int right) { return set_edges(id, left, right, true); }
bool CCtrlLayout::SetItemVert(int id, int top, int bottom) { return set_edges(id, top, bottom, false); }
bool CCtrlLayout::SetItemRect(int id, int left, int top, int right, int bottom) {
    const bool h = SetItemHorz(id, left, right);
    // Runs even when the first step failed. It reads the rectangle afresh, so it keeps the
    // horizontal edges just set.
    const bool v = SetItemVert(id, top, bottom);
    return h && v;
}

// ---- positions and placements ----

bool SaveWindowPos(const QWidget* window, std::string_view name, platform::GridProfile& profile) {
    if (window == nullptr) return false;
    // geometry() leaves the frame out, and RestoreWindowPos sets the same kind of rectangle, so
    // saving and restoring does not shift the window by its frame.
    const QRect r = window->geometry();
    profile.write(kWindowSettings, "WindowPos." + std::string(name),
                  platform::format_c("%d,%d,%d,%d", r.left(), r.top(), r.width(), r.height()));
    return true;
}

bool RestoreWindowPos(QWidget* window, std::string_view name, const platform::GridProfile& profile) {
    if (window == nullptr) return false;
    const auto text = profile.read(kWindowSettings, "WindowPos." + std::string(name));
    int l = 0, t = 0, w = 0, h = 0;
    // The window moves only when all four numbers were read; a missing entry or a shorter text
    // leaves it where it is.
    if (!text || platform::scan_c(text->c_str(), "%d,%d,%d,%d", &l, &t, &w, &h) != 4) return false;
    window->setGeometry(l, t, w, h);
    window->update();
    return true;
}

void WritePlacementText(platform::GridProfile& profile, std::string_view section, std::string_view key,
                        const WindowPlacement& p) {
    // The order of the fields must match the scan in ReadPlacementText. The length is not written;
    // the reader fills it in.
    profile.write(section, key,
                  platform::format_c("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.show, p.min_x, p.min_y, p.max_x,
                                     p.max_y, p.left, p.top, p.right, p.bottom));
}

std::optional<WindowPlacement> ReadPlacementText(const platform::GridProfile& profile, std::string_view section,
                                                 std::string_view key) {
    const auto text = profile.read(section, key);
    if (!text) return std::nullopt;
    WindowPlacement p;
    if (platform::scan_c(text->c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &p.flags, &p.show, &p.min_x, &p.min_y,
                         &p.max_x, &p.max_y, &p.left, &p.top, &p.right, &p.bottom) != 10) {
        return std::nullopt;
    }
    // Widened to 64 bits because the numbers come from stored text, and a right edge of 2147483647
    // with a left of -1 would overflow an int. A width of 99 is refused, 100 is taken.
    if (static_cast<std::int64_t>(p.right) - p.left < 100 || static_cast<std::int64_t>(p.bottom) - p.top < 50) {
        return std::nullopt;
    }
    p.length = 44;
    return p;
}

WindowPlacement GetWindowPlacement(const QWidget* window) {
    WindowPlacement p;
    // Minimized is tested first, since a Qt window can carry both states at once. Flags and the
    // minimized and maximized positions stay at their defaults.
    p.show = window->isMinimized() ? kShowMinimized : window->isMaximized() ? kShowMaximized : kShowNormal;
    // Child windows have no normal geometry of their own in Qt; theirs is what they show.
    const QRect normal = window->isWindow() && window->normalGeometry().isValid() ? window->normalGeometry()
                                                                                  : window->geometry();
    p.set_normal(normal);
    return p;
}

void SetWindowPlacement(QWidget* window, const WindowPlacement& p) {
    // The normal rectangle goes in before the state, so that a maximized or minimized window has
    // it to return to.
    window->setGeometry(p.normal());
    switch (p.show) {
    // Sets the rectangle only and leaves the visibility as it was.
    case kShowHide: break;
    case kShowMinimized: window->showMinimized(); break;
    case kShowMaximized: window->showMaximized(); break;
    default: window->showNormal(); break;
    }
}

// ---- dialog items ----

bool SetItemText(QWidget* dialog, int id, std::string_view text) {
    QWidget* item = dialog_item(dialog, id);
    if (item == nullptr) return false;
    const QString t = q(text);
    // The widget's class decides where the text goes; one that is no button, label or line edit
    // gets it as its window title. Skipping equal texts spares repaints and change signals. True
    // means the item was found, not that something changed.
    if (auto* b = qobject_cast<QAbstractButton*>(item)) {
        if (b->text() != t) b->setText(t);
    } else if (auto* l = qobject_cast<QLabel*>(item)) {
        if (l->text() != t) l->setText(t);
    } else if (auto* e = qobject_cast<QLineEdit*>(item)) {
        if (e->text() != t) e->setText(t);
    } else if (item->windowTitle() != t) {
        item->setWindowTitle(t);
    }
    return true;
}

bool SetItemTextId(QWidget* dialog, int id, int string_id, std::int32_t language) {
    return SetItemText(dialog, id, dialog_string(string_id, language));
}

bool SetCheck(QWidget* dialog, int id, int state) {
    // qobject_cast passes a null on, so this one test covers both a missing item and one that is
    // not a button.
    auto* b = qobject_cast<QAbstractButton*>(dialog_item(dialog, id));
    if (b == nullptr) return false;
    if (auto* box = qobject_cast<QCheckBox*>(b)) {
        // For a check box any state other than 0 and 1 is the partial one; other buttons know only
        // zero and non-zero.
        const Qt::CheckState s = state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked;
        if (s == Qt::PartiallyChecked) box->setTristate(true);
        if (box->checkState() != s) box->setCheckState(s);
    } else if (b->isChecked() != (state != 0)) {
        b->setChecked(state != 0);
    }
    return true;
}

bool IsChecked(const QWidget* dialog, int id) {
    const auto* b = qobject_cast<const QAbstractButton*>(dialog_item(dialog, id));
    if (b == nullptr) return false;
    // A partly checked box counts as checked, matching the non-zero states of SetCheck.
    if (const auto* box = qobject_cast<const QCheckBox*>(b)) return box->checkState() != Qt::Unchecked;
    return b->isChecked();
}

bool EnableItem(QWidget* dialog, int id, bool enable) {
    QWidget* item = dialog_item(dialog, id);
    if (item == nullptr) return false;
    item->setEnabled(enable);
    return true;
}

bool PointInItem(const QWidget* parent, const QWidget* item, QPoint point) {
    if (parent == nullptr || item == nullptr) return false;
    // The item must be a descendant of the parent, or the parent itself, for the coordinates to be
    // mapped.
    return rect_in(parent, item).contains(point);
}

void NudgeWindow(QWidget* window) {
    if (window == nullptr) return;
    const QSize s = window->size();
    // Resizing to the present size would have no effect, so the width has to differ once before it
    // is put back.
    window->resize(s.width() + 1, s.height());
    window->resize(s);
}

bool CreateFontByName(QFont& font, std::string_view face, int height, bool bold, bool italic) {
    QFont f(q(face));
    // The sign of the height is dropped and 0 becomes 1, because Qt accepts only pixel sizes above
    // 0: -12 gives 12.
    f.setPixelSize(std::max(1, std::abs(height)));
    f.setBold(bold);
    f.setItalic(italic);
    // The whole font is replaced, so attributes the caller's font had before do not survive.
    font = f;
    return true;
}

// ---- profile numbers ----

std::uint32_t GetProfileColour(const platform::GridProfile& profile, std::string_view section, std::string_view key,
                               std::uint32_t fallback) {
    const std::string text =
        profile.read(section, key).value_or(platform::format_c("%lu", static_cast<unsigned long>(fallback)));
    // The fallback takes the same path and is cut as well. Only an absent entry uses it; a text
    // without a leading number reads as 0. For example 16777471 (0x10000FF) becomes 255.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)) & 0xFFFFFFu;
}

void WriteProfileULong(platform::GridProfile& profile, std::string_view section, std::string_view key,
                       std::uint32_t value) {
    // All 32 bits are stored; the cut to 24 happens when GetProfileColour reads.
    profile.write(section, key, platform::format_c("%lu", static_cast<unsigned long>(value)));
}

void ShowRangeWarning(platform::Prompt& prompt, double low, double high, int decimals) {
    QApplication::beep();
    std::string text = "Geben Sie bitte eine Zahl zwischen %1 und %2 ein.";
    text.replace(text.find("%1"), 2, number_to_text(low, 4, decimals));
    text.replace(text.find("%2"), 2, number_to_text(high, 4, decimals));
    prompt.ask({.caption = {}, .text = text, .buttons = platform::Buttons::ok, .icon = platform::Icon::warning});
}

// ---- status bar ----

QStatusBar* main_status_bar() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(w)) {
            // findChild only looks, whereas QMainWindow::statusBar() would create a bar where
            // there is none. A main window without one is passed over.
            if (auto* bar = main->findChild<QStatusBar*>()) return bar;
        }
    }
    return nullptr;
}

bool SetStatusText(int pane_id, std::string_view text, QStatusBar* bar) {
    if (bar == nullptr) bar = main_status_bar();
    if (bar == nullptr) return false;
    if (pane_id == 0) {
        // Without a timeout the message stays until another replaces it or it is cleared.
        bar->showMessage(q(text));
    } else if (auto* label = qobject_cast<QLabel*>(pane_of(bar, pane_id))) {
        label->setText(q(text));
    } else {
        return false;
    }
    // Painted at once rather than queued, so the text appears even while a long loop keeps the
    // event loop from running.
    bar->window()->repaint();
    return true;
}

bool SetStatusTextId(int pane_id, int string_id, std::int32_t language, QStatusBar* bar) {
    return SetStatusText(pane_id, dialog_string(string_id, language), bar);
}

std::string progress_text(int done, int total) {
    // Rounding can reach the end early: 995 of 1000 is 99.5 and shows "100%". A done beyond the
    // total is held at 100.
    const std::int64_t percent = std::clamp<std::int64_t>(mul_div(done, 100, total), 0, 100);
    return platform::format_c("%d%%", static_cast<int>(percent));
}

QImage progress_image(QSize size, int done, int total, const QPalette& palette) {
    QImage image(size, QImage::Format_RGB32);
    const QColor face = palette.color(QPalette::Button);
    const QColor ink = palette.color(QPalette::ButtonText);
    // The split is computed in pixels, not from the rounded percentage: 1 of 3 on a width of 200
    // puts it at 67.
    const int split = static_cast<int>(std::clamp<std::int64_t>(mul_div(size.width(), done, total), 0, size.width()));
    const QString text = QString::fromStdString(progress_text(done, total));
    QPainter p(&image);
    // The share done shows the colours swapped, the text included.
    const QRect left(0, 0, split, size.height()), right(split, 0, size.width() - split, size.height());
    // Each pass draws the full text centred in the whole image and lets the clip cut it, so a
    // character lying across the split changes colour within itself. The two parts together cover
    // the image, which matters because a new QImage holds undefined pixels.
    for (const auto& [part, back, fore] : {std::tuple{left, ink, face}, std::tuple{right, face, ink}}) {
        if (part.isEmpty()) continue;
        p.setClipRect(part);
        p.fillRect(part, back);
        p.setPen(fore);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    }
    return image;
}

bool ShowStatusProgress(int pane_id, int done, int total, QStatusBar* bar) {
    if (bar == nullptr) bar = main_status_bar();
    // pane_of answers null for a null bar, so a label found here also proves that bar is set for
    // the repaint below.
    auto* label = qobject_cast<QLabel*>(pane_of(bar, pane_id));
    if (label == nullptr) return false;
    label->setText(QStringLiteral("  "));
    // The picture is one pixel smaller on each side, so a label of 100 by 20 gets 98 by 18. An
    // empty size must stop here, since QPainter cannot draw on a null image.
    const QSize size = label->size().shrunkBy(QMargins(1, 1, 1, 1));
    if (size.isEmpty()) return false;
    label->setPixmap(QPixmap::fromImage(progress_image(size, done, total, label->palette())));
    // The event processing that follows can run timers and queued slots, which may alter the bar
    // or the label, so neither is used after it.
    bar->window()->repaint();
    // Keeps the window answering during a long loop without taking the user's input.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void install_message_pump() {
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // MessagePump. WaitThread passes false, so no Qt event is handled through this hook while it
    // waits for a worker.
    SetMessagePump([](bool dispatch) {
        // Looking without taking changes nothing here; dispatching runs what is due.
        if (dispatch && QCoreApplication::instance() != nullptr) {
            // The limit of 1 ms keeps a steady stream of events from holding up WaitTicks, which
            // has to get back to its deadline test.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    });
}

} // namespace zm::paramdialog
