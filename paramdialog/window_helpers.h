#pragma once
// The dialog side of the library's framework on Qt: control rectangles in a dialog's client
// coordinates (CCtrlLayout), window positions and placements in the library's profile, the
// dialog-item and font helpers, the status bar's text and progress panes, the range warning
// and colours in the profile. Dialog items are found by the id they carry (set_item_id).
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/grid/grid_profile.h"
#include "platform/ui/prompt.h"

class QFont;
class QStatusBar;

namespace zm::paramdialog {

// Edge codes of SetItemHorz/SetItemVert: keep this edge where it is; place this edge so
// that the width (height) stays. At most one edge of a pair may keep the size.
inline constexpr int kKeepEdge = static_cast<int>(0x80000001u);
inline constexpr int kKeepSize = static_cast<int>(0x80000002u);

inline constexpr const char* kWindowSettings = "WindowSettings";

// The id a dialog item answers to, and the item of a dialog with that id (0: the dialog).
void set_item_id(QWidget* item, int id);
QWidget* dialog_item(const QWidget* dialog, int id);

// A window is valid while it exists: callers keep QPointers, which go null with the
// window, so nothing ever probes memory to find out.
bool IsValidWindow(const QWidget* window);

class CCtrlLayout {
public:
    virtual ~CCtrlLayout() = default;
    // The window becomes the parent when valid; true when its client area is not empty.
    bool Attach(QWidget* window);
    // The item's window rectangle in the parent's client coordinates (id 0: the parent's
    // own); false without a parent or item.
    bool GetItemRect(int id, QRect& rect) const;
    int GetItemWidth(int id) const;
    int GetItemHeight(int id) const;
    int GetItemLeft(int id) const;
    int GetItemTop(int id) const;
    // The last pixel inside.
    int GetItemRight(int id) const;
    int GetItemBottom(int id) const;
    // New edges: a coordinate (right and bottom exclusive, as the left edge plus the width),
    // kKeepEdge or kKeepSize. An item pushed to 0 or less by kKeepSize sits at 1 instead.
    bool SetItemHorz(int id, int left, int right);
    bool SetItemVert(int id, int top, int bottom);
    bool SetItemRect(int id, int left, int top, int right, int bottom);

private:
    bool set_edges(int id, int first, int second, bool horizontal);

    QPointer<QWidget> parent_;
};

// "left,top,width,height" of the window on the screen under "WindowPos.<name>".
bool SaveWindowPos(const QWidget* window, std::string_view name, platform::GridProfile& profile);
// Moves the window there when the text holds four numbers; false otherwise.
bool RestoreWindowPos(QWidget* window, std::string_view name, const platform::GridProfile& profile);

// A window placement record: flags, show command, minimized and maximized positions and
// the normal rectangle (right and bottom exclusive).
struct WindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t show = 1;
    int min_x = -1, min_y = -1, max_x = -1, max_y = -1;
    int left = 0, top = 0, right = 0, bottom = 0;
    QRect normal() const { return QRect(left, top, right - left, bottom - top); }
    void set_normal(const QRect& r) {
        left = r.left();
        top = r.top();
        right = r.left() + r.width();
        bottom = r.top() + r.height();
    }
};
inline constexpr std::uint32_t kShowHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

void WritePlacementText(platform::GridProfile& profile, std::string_view section, std::string_view key,
                        const WindowPlacement& placement);
// All ten numbers and a normal rectangle at least 100 wide and 50 high, or none.
std::optional<WindowPlacement> ReadPlacementText(const platform::GridProfile& profile, std::string_view section,
                                                 std::string_view key);
// The placement of a window as it stands, and a placement applied to it (its show command
// shows it, except kShowHide).
WindowPlacement GetWindowPlacement(const QWidget* window);
void SetWindowPlacement(QWidget* window, const WindowPlacement& placement);

// Dialog items (texts in Windows-1252): set only when they differ.
bool SetItemText(QWidget* dialog, int id, std::string_view text);
bool SetItemTextId(QWidget* dialog, int id, int string_id, std::int32_t language);
bool SetCheck(QWidget* dialog, int id, int state);
bool IsChecked(const QWidget* dialog, int id);
bool EnableItem(QWidget* dialog, int id, bool enable);
// The point (parent client coordinates) lies in the item.
bool PointInItem(const QWidget* parent, const QWidget* item, QPoint point);
// One pixel wider and back, so that the window lays itself out anew.
void NudgeWindow(QWidget* window);
bool CreateFontByName(QFont& font, std::string_view face, int height, bool bold, bool italic);

// The number of the text (default when absent) cut to 24 bits.
std::uint32_t GetProfileColour(const platform::GridProfile& profile, std::string_view section, std::string_view key,
                               std::uint32_t fallback);
void WriteProfileULong(platform::GridProfile& profile, std::string_view section, std::string_view key,
                       std::uint32_t value);

// Beeps and asks for a number between the two limits.
void ShowRangeWarning(platform::Prompt& prompt, double low, double high, int decimals);

// Status bar panes: labels of the main window's status bar carrying a pane id; pane 0 is
// the bar's message. The bar of the application's main window when none is given.
QStatusBar* main_status_bar();
bool SetStatusText(int pane_id, std::string_view text, QStatusBar* bar = nullptr);
bool SetStatusTextId(int pane_id, int string_id, std::int32_t language, QStatusBar* bar = nullptr);
// "n%" of done in total, 0 to 100, and its bar: the share done drawn inverted.
std::string progress_text(int done, int total);
QImage progress_image(QSize size, int done, int total, const QPalette& palette);
bool ShowStatusProgress(int pane_id, int done, int total, QStatusBar* bar = nullptr);

// The framework's waits (WaitTicks, WaitThread) dispatch what waits for the Qt event loop.
void install_message_pump();

} // namespace zm::paramdialog
