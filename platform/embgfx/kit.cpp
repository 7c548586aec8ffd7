/*
 * Keeps the drawing state (target, colours, font) and turns each primitive into calls on the
 * selected surface. Primitives reach that surface through target(), so the same page code draws on
 * the display or off screen. Off-screen work appears only after copy_to_display, which ignores the
 * current selection.
 */
#include "platform/embgfx/kit.h"

namespace zm::embgfx {

Kit::Kit(Surface& display, int width, int height) : display_(display), width_(width), height_(height) {}

int Kit::create_memory_device(int x, int y, int width, int height) {
    // Handles start at 1 because 0 is the display, so handle n is index n - 1. Devices are held by
    // pointer, so a reference from target() survives growth of the vector.
    devices_.push_back(std::make_unique<MemoryDevice>(MemoryDevice{x, y, Framebuffer(width, height)}));
    return static_cast<int>(devices_.size());
}

int Kit::select_target(int handle) {
    const int previous = current_;
    // An unknown handle selects the display.
    current_ = handle >= 0 && handle <= static_cast<int>(devices_.size()) ? handle : 0;
    return previous;
}

void Kit::copy_to_display(int handle) {
    if (handle <= 0 || handle > static_cast<int>(devices_.size())) {
        return;
    }
    const MemoryDevice& d = *devices_[handle - 1];
    // Pixels are copied only when the display is a Framebuffer; on another surface the call has no
    // effect.
    if (auto* fb = dynamic_cast<Framebuffer*>(&display_)) {
        fb->copy_from(d.fb, d.x, d.y);
    }
}

Surface& Kit::target() { return current_ == 0 ? display_ : devices_[current_ - 1]->fb; }

Rect Kit::target_bounds() const {
    if (current_ == 0) {
        return {0, 0, width_ - 1, height_ - 1};
    }
    const Framebuffer& fb = devices_[current_ - 1]->fb;
    return {0, 0, fb.width() - 1, fb.height() - 1};
}

void Kit::clear_rect(int x0, int y0, int x1, int y1) { target().fill_rect({x0, y0, x1, y1}, bg_); }

void Kit::clear() { target().fill_rect(target_bounds(), bg_); }

void Kit::fill_rect(int x0, int y0, int x1, int y1) { target().fill_rect({x0, y0, x1, y1}, fg_); }

void Kit::draw_rect(int x0, int y0, int x1, int y1) {
    Surface& t = target();
    t.fill_rect({x0, y0, x1, y0}, fg_);
    t.fill_rect({x0, y1, x1, y1}, fg_);
    t.fill_rect({x0, y0, x0, y1}, fg_);
    t.fill_rect({x1, y0, x1, y1}, fg_);
}

void Kit::draw_hline(int y, int x0, int x1) { target().fill_rect({x0, y, x1, y}, fg_); }

void Kit::draw_graph(const int16_t* ys, int count, int x0, int y0) {
    if (count > 0) {
        target().graph(ys, count, x0, y0, target_bounds(), fg_);
    }
}

int Kit::draw_text_in_rect(std::string_view s, const Rect& r, int align) {
    const FontData& f = *font_;
    const int width = static_cast<int>(s.size()) * f.width;
    int x = r.x0;
    // The remainder by 12 drops the vertical part: 14 gives 2, horizontally centred. Edges are
    // inclusive, hence the + 1: a text 44 wide in 0..99 starts at 28 when centred and at 56 when
    // right-aligned.
    switch (align % kAlignVCentre) {
    case kAlignRight: x = r.x1 + 1 - width; break;
    case kAlignHCentre: x = r.x0 + (r.x1 - r.x0 + 1 - width) / 2; break;
    default: break;
    }
    int y = r.y0;
    if (align >= kAlignVCentre) {
        y = r.y0 + (r.y1 - r.y0 + 1 - f.height) / 2;
    }
    const Rect clip = intersect(r, target_bounds());
    if (!s.empty() && !clip.empty()) {
        target().text(s, x, y, f, clip, fg_);
    }
    // Counts the full text width, even where clipping hid some or all of it.
    return x + width;
}

} // namespace zm::embgfx
