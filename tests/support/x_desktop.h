#pragma once
// A desktop of a test's own: an Xvfb server of the given screens and, on it, a window manager
// (openbox, or twm, which tells a window nothing of its frame), which frames and places the
// windows as a user's desktop does. The test then sees where a window's frame really lies, and
// types and clicks through the X server as a user does. Start it before the Qt application,
// which then runs on it (DISPLAY and QT_QPA_PLATFORM are set); it ends both programs, by their
// ids, when it goes.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zm::test {

// How long a test waits on its desktop for what a user's desktop shows at once: a window
// shown, a menu opened, a box ended. Only a run in which it never comes reaches it: on a
// loaded machine the server and the window manager take seconds to be run at all.
inline constexpr int kDesktopWaitMs = 60000;

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XRect&) const = default;
};

std::string to_string(const XRect& r);

// The screen a test's entry names in ZM_TEST_SCREEN ("1024x768"), else 800 x 600.
std::pair<int, int> screen_from_environment();

enum class WindowManager { openbox, twm };

// Writes an X authority file (the file XAUTHORITY names) of one cookie for any display: 16
// bytes of MIT-MAGIC-COOKIE-1.
void write_cookie_file(const std::filesystem::path& file, const unsigned char (&cookie)[16]);

class XDesktop {
public:
    // Monitors side by side, left to right, of the sizes given (width, height); more than
    // one make one desktop of several monitors. With `cookies` (a file as write_cookie_file
    // makes) the server takes only a client that shows a cookie of that file, as a user's
    // desktop takes none of another user's programs: XAUTHORITY must then name a file with
    // one for the desktop's own connections and its window manager.
    explicit XDesktop(const std::vector<std::pair<int, int>>& monitors,
                      WindowManager manager = WindowManager::openbox,
                      const std::filesystem::path& cookies = {});
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // Both programs run and the window manager manages the screen; else why not.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // ":N".
    const std::string& display() const { return display_; }

    // The outer rectangle of a top-level window in root coordinates: the window manager's
    // frame around it with its title bar, or the window itself where it has none. Nothing
    // when the window is unknown to the server.
    std::optional<XRect> frame_of(unsigned long window) const;
    // The window's own area in root coordinates, as the X server has it now.
    std::optional<XRect> area_of(unsigned long window) const;
    // The frame's sizes the window manager has told the window (left, right, top, bottom),
    // once it has.
    std::optional<std::vector<long>> frame_extents(unsigned long window) const;
    // The windows of the process `pid` the window manager manages now (_NET_CLIENT_LIST, in
    // the order they came; openbox keeps it, twm does not), as another program's windows are
    // seen from outside it; and a window's title.
    std::vector<unsigned long> client_windows(pid_t pid) const;
    // Its windows that show beside the window manager: menus and lists it has open.
    std::vector<unsigned long> popup_windows(pid_t pid) const;
    std::string title(unsigned long window) const;

    // Input through the X server, which hands it to the window that has the keyboard or lies
    // under the pointer, as a user's keys and mouse do. Keys are X key symbols (XK_ names,
    // a letter's small form): pressed in the order given and released in the reverse, so
    // {XK_Alt_L, XK_d} is Alt+D. Each returns once the server has taken the input in.
    void keys(const std::vector<unsigned int>& symbols) const;
    // Alt+Tab to the window manager, as a user types it: Alt held down until the manager shows
    // its list of windows (it takes the keyboard for as long as Alt is down), then let go; back
    // once the list has gone. The keyboard goes to the window that had it before (as the
    // manager counts). False when no list came.
    bool next_window() const;
    // The pointer moved to (x, y) of the screen, and clicked there with the left button.
    void point(int x, int y) const;
    void click(int x, int y, int count = 1) const;
    // The window on the root under the pointer (a window manager's frame, or a menu), 0 none.
    unsigned long pointer_window() const;
    // The pointer moved to (x, y), and the wheel turned there by `notches`: down (towards the
    // user) where positive, up where negative.
    void wheel(int x, int y, int notches) const;
    // The window that has the keyboard: none (0), the root, or a client's.
    unsigned long keyboard_window() const;
    // The window the window manager names active (_NET_ACTIVE_WINDOW), where it names one:
    // openbox does, twm does not.
    std::optional<unsigned long> active_window() const;

private:
    void start(const std::vector<std::pair<int, int>>& monitors, WindowManager manager,
               const std::filesystem::path& cookies);
    void stop(pid_t& pid);

    std::string error_;
    std::string display_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::filesystem::path cache_;
};

} // namespace zm::test
