#include "tests/support/x_desktop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <thread>

#include "tests/support/spawn.h"

namespace zm::test {

namespace {

// How long the server and the window manager may take to come up on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(60);

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, XcbFree>;

struct Connection {
    explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return xcb_connection_has_error(c) == 0; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_atom_t atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    // The property's 32-bit values; nothing when the window lacks it.
    std::optional<std::vector<long>> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 64), nullptr));
        if (!r || r->type == XCB_ATOM_NONE || r->format != 32) return std::nullopt;
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        return std::vector<long>(values, values + n);
    }
    xcb_connection_t* c;
};

// The windows on the root beside the window manager (menus, lists) that show now.
std::vector<xcb_window_t> shown_over(const Connection& x11) {
    std::vector<xcb_window_t> shown;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x11.c, xcb_query_tree(x11.c, x11.root()), nullptr));
    if (!tree) return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(x11.c, xcb_get_window_attributes(x11.c, children[i]), nullptr));
        if (a && a->override_redirect != 0 && a->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(children[i]);
    }
    return shown;
}

} // namespace

std::pair<int, int> screen_from_environment() {
    const char* s = std::getenv("ZM_TEST_SCREEN");
    int w = 800, h = 600;
    if (s != nullptr && std::sscanf(s, "%dx%d", &w, &h) != 2) {
        w = 800;
        h = 600;
    }
    return {w, h};
}

std::string to_string(const XRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// A desktop that did not come up is ended by its destructor like one that did.
XDesktop::XDesktop(const std::vector<std::pair<int, int>>& monitors, WindowManager manager,
                   const std::filesystem::path& cookies) {
    start(monitors, manager, cookies);
}

void write_cookie_file(const std::filesystem::path& file, const unsigned char (&cookie)[16]) {
    // An entry: the address family (FamilyWild: any host), then address, display number,
    // protocol name and data, each with its length in front; numbers big-endian.
    std::string entry;
    const auto number = [&entry](std::size_t n) {
        entry += static_cast<char>((n >> 8) & 0xFF);
        entry += static_cast<char>(n & 0xFF);
    };
    const auto field = [&](const std::string& bytes) {
        number(bytes.size());
        entry += bytes;
    };
    number(0xFFFF);
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(reinterpret_cast<const char*>(cookie), sizeof cookie));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << entry;
}

XDesktop::~XDesktop() {
    stop(manager_);
    stop(server_);
    if (!cache_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(cache_, ignored);
    }
}

void XDesktop::start(const std::vector<std::pair<int, int>>& monitors, WindowManager manager,
                     const std::filesystem::path& cookies) {
    // The server tells its display number on the descriptor once it takes connections.
    std::vector<std::string> server = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"};
    if (!cookies.empty())
        server.insert(server.end(), {"-auth", cookies.string()});
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        server.insert(server.end(), {"-screen", std::to_string(i),
                                     std::to_string(monitors[i].first) + "x" + std::to_string(monitors[i].second) + "x24"});
    }
    if (monitors.size() > 1) server.push_back("+xinerama");
    Child x = spawn_reading(server);
    if (x.pid < 0) {
        error_ = "Xvfb cannot start (is it installed? scripts/deps.sh installs it)";
        return;
    }
    server_ = x.pid;
    // The number comes in one write; a server that hangs before it is told, not waited for.
    pollfd told{x.output, POLLIN, 0};
    const int limit = static_cast<int>(std::chrono::milliseconds(kStartLimit).count());
    std::string number = ::poll(&told, 1, limit) == 1 ? read_until(x, "\n") : std::string();
    ::close(x.output);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        error_ = "Xvfb ended without a display";
        return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    Connection x11(display_);
    if (!x11.ok()) {
        error_ = "no connection to " + display_;
        return;
    }
    // Told of every change of the root window's properties: openbox announces itself there
    // once it manages the screen. twm announces nothing; it manages the screen once it takes
    // the redirection of the root's children, which the root's attributes show.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x11.c, x11.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x11.c);
    const xcb_atom_t check = x11.atom("_NET_SUPPORTING_WM_CHECK");
    // openbox announces itself before its start has ended, and a window mapped in between
    // may never be managed (it stays unmapped, and the test waits for its exposure in vain):
    // the command it runs once started makes a file, which is the sign.
    std::filesystem::path started;
    const auto managing = [&] {
        if (manager == WindowManager::openbox) {
            std::error_code ignored;
            return std::filesystem::exists(started, ignored) &&
                   x11.cardinals(x11.root(), check, XCB_ATOM_WINDOW).has_value();
        }
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(x11.c, xcb_get_window_attributes(x11.c, x11.root()), nullptr));
        return a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    };
    const std::string name = manager == WindowManager::openbox ? "openbox" : "twm";

    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Its own settings of the package, whatever the user keeps, and a cache folder of its own
    // for what it writes (openbox's log), removed at the end.
    cache_ = std::filesystem::temp_directory_path() / ("zm_xdesktop-" + std::to_string(::getpid()) + display_.substr(1));
    std::filesystem::create_directories(cache_);
    started = cache_ / "started";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string kept = cache != nullptr ? cache : "";
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    manager_ = manager == WindowManager::openbox
                   ? spawn_on({"/usr/bin/openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml", "--startup",
                               "/usr/bin/touch " + started.string()},
                              -1, quiet, true)
                   : spawn_on({"/usr/bin/twm", "-f", "/etc/X11/twm/system.twmrc"}, -1, quiet, true);
    if (cache != nullptr) {
        ::setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    ::close(quiet);
    if (manager_ < 0) {
        error_ = name + " cannot start (is it installed? scripts/deps.sh installs it)";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!managing()) {
        int status = 0;
        if (::waitpid(manager_, &status, WNOHANG) == manager_) {
            manager_ = -1;
            error_ = name + " ended at its start";
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = name + " did not take the screen in time";
            return;
        }
        pollfd p{xcb_get_file_descriptor(x11.c), POLLIN, 0};
        // A short wait at a time: the window manager's death is no event on this connection,
        // nor is twm's taking of the screen.
        ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200)));
        while (xcb_generic_event_t* e = xcb_poll_for_event(x11.c)) std::free(e);
        if (xcb_connection_has_error(x11.c) != 0) {
            error_ = "the X server went away";
            return;
        }
    }
}

void XDesktop::stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

std::optional<XRect> XDesktop::frame_of(unsigned long window) const {
    Connection x11(display_);
    if (!x11.ok()) return std::nullopt;
    const xcb_window_t root = x11.root();
    // Up to the root's child: the window manager's frame, or the window itself.
    xcb_window_t top = static_cast<xcb_window_t>(window);
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x11.c, xcb_query_tree(x11.c, top), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
        top = tree->parent;
    }
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x11.c, xcb_get_geometry(x11.c, top), nullptr));
    if (!g) return std::nullopt;
    return XRect{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
}

std::optional<XRect> XDesktop::area_of(unsigned long window) const {
    Connection x11(display_);
    if (!x11.ok()) return std::nullopt;
    const auto w = static_cast<xcb_window_t>(window);
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(x11.c, xcb_translate_coordinates(x11.c, w, x11.root(), 0, 0), nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x11.c, xcb_get_geometry(x11.c, w), nullptr));
    if (!at || !g) return std::nullopt;
    return XRect{at->dst_x, at->dst_y, g->width, g->height};
}

std::optional<std::vector<long>> XDesktop::frame_extents(unsigned long window) const {
    Connection x11(display_);
    if (!x11.ok()) return std::nullopt;
    return x11.cardinals(static_cast<xcb_window_t>(window), x11.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
}

std::vector<unsigned long> XDesktop::client_windows(pid_t pid) const {
    std::vector<unsigned long> windows;
    Connection x11(display_);
    if (!x11.ok()) return windows;
    const xcb_atom_t of_pid = x11.atom("_NET_WM_PID");
    const auto clients = x11.cardinals(x11.root(), x11.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    for (const long w : clients.value_or(std::vector<long>())) {
        const auto owner = x11.cardinals(static_cast<xcb_window_t>(w), of_pid, XCB_ATOM_CARDINAL);
        if (owner && !owner->empty() && owner->front() == pid) windows.push_back(static_cast<unsigned long>(w));
    }
    return windows;
}

std::vector<unsigned long> XDesktop::popup_windows(pid_t pid) const {
    std::vector<unsigned long> windows;
    Connection x11(display_);
    if (!x11.ok()) return windows;
    const xcb_atom_t of_pid = x11.atom("_NET_WM_PID");
    for (const xcb_window_t w : shown_over(x11)) {
        const auto owner = x11.cardinals(w, of_pid, XCB_ATOM_CARDINAL);
        if (owner && !owner->empty() && owner->front() == pid) windows.push_back(w);
    }
    return windows;
}

std::string XDesktop::title(unsigned long window) const {
    Connection x11(display_);
    if (!x11.ok()) return {};
    // The name in UTF-8 where the program gave one, else the old name.
    for (const auto& [name, type] : {std::pair{x11.atom("_NET_WM_NAME"), x11.atom("UTF8_STRING")},
                                     std::pair{xcb_atom_t{XCB_ATOM_WM_NAME}, xcb_atom_t{XCB_ATOM_STRING}}}) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            x11.c, xcb_get_property(x11.c, 0, static_cast<xcb_window_t>(window), name, type, 0, 1024), nullptr));
        if (r && r->type != XCB_ATOM_NONE && r->format == 8)
            return {static_cast<const char*>(xcb_get_property_value(r.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(r.get()))};
    }
    return {};
}

namespace {

// The key code that gives the symbol without a modifier, or 0.
xcb_keycode_t key_code(const Connection& x11, unsigned int symbol) {
    const xcb_setup_t* setup = xcb_get_setup(x11.c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        x11.c, xcb_get_keyboard_mapping(x11.c, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)),
        nullptr));
    if (!map || map->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k) {
        if (symbols[k * map->keysyms_per_keycode] == symbol) return static_cast<xcb_keycode_t>(first + k);
    }
    return 0;
}

// Waits until the server has handled everything sent before.
void settle(const Connection& x11) {
    std::free(xcb_get_input_focus_reply(x11.c, xcb_get_input_focus(x11.c), nullptr));
}

} // namespace

void XDesktop::keys(const std::vector<unsigned int>& symbols) const {
    Connection x11(display_);
    if (!x11.ok()) return;
    std::vector<xcb_keycode_t> codes;
    for (const unsigned int symbol : symbols) codes.push_back(key_code(x11, symbol));
    for (const xcb_keycode_t code : codes) {
        xcb_test_fake_input(x11.c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        xcb_test_fake_input(x11.c, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    settle(x11);
}

bool XDesktop::next_window() const {
    Connection x11(display_);
    if (!x11.ok()) return false;
    const xcb_keycode_t alt = key_code(x11, XK_Alt_L), tab = key_code(x11, XK_Tab);
    const std::vector<xcb_window_t> before = shown_over(x11);
    xcb_test_fake_input(x11.c, XCB_KEY_PRESS, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x11.c, XCB_KEY_PRESS, tab, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    settle(x11);
    // Let go before the manager has taken the keyboard, Alt would go to the window that has
    // it, and the manager would wait for it for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDesktopWaitMs);
    bool listed = false;
    while (!listed && std::chrono::steady_clock::now() < deadline) {
        for (const xcb_window_t w : shown_over(x11)) listed = listed || std::find(before.begin(), before.end(), w) == before.end();
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_test_fake_input(x11.c, XCB_KEY_RELEASE, tab, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x11.c, XCB_KEY_RELEASE, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    settle(x11);
    // The list goes as the manager hands the keyboard on.
    while (listed && shown_over(x11).size() > before.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return listed;
}

void XDesktop::point(int x, int y) const {
    Connection x11(display_);
    if (!x11.ok()) return;
    xcb_test_fake_input(x11.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11.root(), static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    settle(x11);
}

void XDesktop::click(int x, int y, int count) const {
    point(x, y);
    Connection x11(display_);
    if (!x11.ok()) return;
    for (int i = 0; i < count; ++i) {
        xcb_test_fake_input(x11.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x11.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    settle(x11);
}

unsigned long XDesktop::pointer_window() const {
    Connection x11(display_);
    if (!x11.ok()) return 0;
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(x11.c, xcb_query_pointer(x11.c, x11.root()), nullptr));
    return p ? p->child : 0;
}

void XDesktop::wheel(int x, int y, int notches) const {
    point(x, y);
    Connection x11(display_);
    if (!x11.ok())
        return;
    // The wheel is buttons 4 (up) and 5 (down) to the X server.
    const uint8_t button = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        xcb_test_fake_input(x11.c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x11.c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    settle(x11);
}

unsigned long XDesktop::keyboard_window() const {
    Connection x11(display_);
    if (!x11.ok()) return 0;
    Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(x11.c, xcb_get_input_focus(x11.c), nullptr));
    return f ? f->focus : 0;
}

std::optional<unsigned long> XDesktop::active_window() const {
    Connection x11(display_);
    if (!x11.ok()) return std::nullopt;
    const auto active = x11.cardinals(x11.root(), x11.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || active->empty()) return std::nullopt;
    return static_cast<unsigned long>(active->front());
}

} // namespace zm::test
