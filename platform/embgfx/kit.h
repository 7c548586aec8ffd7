#pragma once
// The graphics kit the device screen draws through: one display surface of 320 x 240 and
// memory devices, a current drawing target, foreground and background colours, a current
// font, and the primitives the pages call. Every primitive draws at once into the selected
// target; handle 0 is the display.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/embgfx/surface.h"

namespace zm::embgfx {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;

// Horizontal alignment codes; kAlignVCentre may be added.
enum Align : int { kAlignLeft = 0, kAlignRight = 1, kAlignHCentre = 2, kAlignVCentre = 12 };

class Kit {
public:
    // The display draws into `display`, which the kit does not own (a framebuffer for
    // pictures, a recorder for geometry); the display is width x height pixels.
    explicit Kit(Surface& display, int width = kScreenWidth, int height = kScreenHeight);

    // Memory devices: off-screen framebuffers of the given size at (x, y) of the display.
    int create_memory_device(int x, int y, int width, int height);
    int select_target(int handle); // returns the previous one
    void copy_to_display(int handle);

    void set_colour(Colour c) { fg_ = c; }
    void set_back_colour(Colour c) { bg_ = c; }
    Colour colour() const { return fg_; }
    Colour back_colour() const { return bg_; }
    void set_font(const FontData* f) { font_ = f; }
    const FontData* font() const { return font_; }
    void set_alpha_mode(bool on) { alpha_ = on; }
    void set_default_window_colour(Colour c) { window_colour_ = c; }
    Colour default_window_colour() const { return window_colour_; }

    void clear_rect(int x0, int y0, int x1, int y1);  // to the background colour
    void clear();                                    // the whole target
    void fill_rect(int x0, int y0, int x1, int y1);  // in the foreground colour
    void draw_rect(int x0, int y0, int x1, int y1);  // one-pixel frame, foreground
    void draw_hline(int y, int x0, int x1);
    void draw_graph(const int16_t* ys, int count, int x0, int y0);
    // Writes a string into a rectangle with an alignment code, clipped to it; only the set
    // pixels of the glyphs are drawn. Returns the x behind the text.
    int draw_text_in_rect(std::string_view s, const Rect& r, int align);

private:
    Surface& target();
    Rect target_bounds() const;
    struct MemoryDevice {
        int x, y;
        Framebuffer fb;
    };
    Surface& display_;
    int width_, height_;
    std::vector<std::unique_ptr<MemoryDevice>> devices_;
    int current_ = 0;
    Colour fg_ = rgb(255, 255, 255), bg_ = 0, window_colour_ = 0;
    const FontData* font_ = &kFontData22;
    bool alpha_ = false;
};

} // namespace zm::embgfx
