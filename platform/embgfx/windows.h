#pragma once
// The kit's small window manager: rectangular windows in a tree under the desktop, each with
// a window procedure, shown or hidden, invalidated and repainted in z-order by execute();
// text widgets as child windows; touches go to the topmost shown window under the point,
// whose parent is told which child was clicked or released. Bitmaps drawn row by row.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/embgfx/kit.h"

namespace zm::embgfx {

class WindowManager;

enum MessageKind : int {
    kMsgPaint = 1,
    kMsgPressed = 2,  // a touch went down on the window
    kMsgReleased = 3, // and up again
    kMsgNotify = 4,   // to the parent: `code` 1 clicked, 2 released, `child` the child's handle
};

inline constexpr int kNotifyClicked = 1;
inline constexpr int kNotifyReleased = 2;

struct Message {
    MessageKind kind;
    int window;
    int child = 0;
    int code = 0;
};

using WindowProc = void (*)(WindowManager& wm, const Message& m);

// Creation flags.
inline constexpr uint32_t kWindowShow = 1;
inline constexpr uint32_t kWindowTransparent = 2; // no background of its own
inline constexpr uint32_t kWindowMemoryDevice = 4;

inline constexpr int kDesktop = 0;

class WindowManager {
public:
    explicit WindowManager(Kit& kit) : kit_(kit) {}
    Kit& kit() { return kit_; }

    // Position relative to the parent; returns a handle above 0, or 0 when the parent is gone.
    int create(int x, int y, int width, int height, int parent, uint32_t flags, int id, WindowProc proc,
               int32_t user = 0);
    int create_text(int x, int y, int width, int height, int parent, int id, const std::string& text);
    void remove(int handle); // with its children
    bool is_window(int handle) const;
    void show(int handle);
    void hide(int handle);
    bool visible(int handle) const; // shown, and every parent shown
    void invalidate(int handle);
    int id(int handle) const;
    int32_t user(int handle) const;
    Rect rect(int handle) const; // on the display
    void set_background(int handle, Colour c);

    void set_text(int handle, const std::string& text);
    const std::string& text(int handle) const;
    void set_text_font(int handle, const FontData* font);
    void set_text_colour(int handle, Colour c);
    void set_text_background(int handle, Colour c);

    // List widgets: one text line per entry, the selected one inverted.
    int create_list(int x, int y, int width, int height, int parent, int id);
    void add_list_entry(int handle, const std::string& text);
    void set_list_selection(int handle, int index);
    int list_selection(int handle) const;
    const std::vector<std::string>& list_entries(int handle) const;

    // The procedure every window falls back to: paint fills the background unless the window
    // is transparent, and draws a text widget's text.
    void default_proc(const Message& m);
    // Paints every invalid shown window and what lies over it.
    void execute();
    // A touch at (x, y) going down or up.
    void touch(int x, int y, bool down);
    size_t count() const;

    // An image at a display position; pixels equal to `transparent` are skipped.
    static void draw_bitmap(Kit& kit, const Framebuffer& image, int x, int y, Colour transparent = 0xFF000000u);

private:
    struct Window {
        bool used = false;
        int parent = 0;
        int x = 0, y = 0, width = 0, height = 0;
        uint32_t flags = 0;
        int id = 0;
        WindowProc proc = nullptr;
        int32_t user = 0;
        bool invalid = false;
        Colour background = 0;
        bool is_text = false;
        bool is_list = false;
        std::vector<std::string> entries;
        int selection = -1;
        std::string text;
        const FontData* font = &kFontData22;
        Colour text_colour = 0;
        bool text_background_set = false;
        Colour text_background = 0;
    };
    Window* get(int handle);
    const Window* get(int handle) const;
    void paint(int handle);
    void dispatch(int handle, const Message& m);
    int topmost_at(int parent, int x, int y) const;

    Kit& kit_;
    std::vector<Window> windows_{1}; // entry 0: the desktop
    std::vector<int> order_;         // creation order, the z-order within a parent
    int pressed_ = 0;
};

} // namespace zm::embgfx
