#pragma once
// A desktop of a test's own: an Xvfb server of the given screens and, on it, the openbox
// window manager, which frames and places the windows as a user's desktop does. The test
// then sees where a window's frame really lies. Start it before the Qt application, which
// then runs on it (DISPLAY and QT_QPA_PLATFORM are set); it ends both programs, by their ids,
// when it goes.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zm::test {

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XRect&) const = default;
};

std::string to_string(const XRect& r);

class XDesktop {
public:
    // Monitors side by side, left to right, of the sizes given (width, height); more than
    // one make one desktop of several monitors.
    explicit XDesktop(const std::vector<std::pair<int, int>>& monitors);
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
    // The frame's sizes the window manager has told the window (left, right, top, bottom),
    // once it has.
    std::optional<std::vector<long>> frame_extents(unsigned long window) const;

private:
    void start(const std::vector<std::pair<int, int>>& monitors);
    void stop(pid_t& pid);

    std::string error_;
    std::string display_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::filesystem::path cache_;
};

} // namespace zm::test
