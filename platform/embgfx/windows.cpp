/*
 * Keeps the windows in one flat table indexed by handle, with parent numbers forming the tree and
 * order_ giving the stacking of siblings. Setters mark a window invalid instead of drawing;
 * execute() later finds the invalid shown windows, climbs from transparent ones to what shows
 * through them, and paints downwards from there. Paint and touch messages go through dispatch() to
 * the window's own procedure or to default_proc(). A procedure may create or remove windows, so
 * the loops that send messages run over copies of order_ and look handles up again.
 */
#include "platform/embgfx/windows.h"

#include <algorithm>

namespace zm::embgfx {

// Handle 0 gives nullptr, which ends the walks up the parents at the desktop. The pointer goes
// into windows_, so a create() that grows the table leaves it dangling.
WindowManager::Window* WindowManager::get(int handle) {
    return handle > 0 && handle < static_cast<int>(windows_.size()) && windows_[handle].used ? &windows_[handle]
                                                                                              : nullptr;
}

const WindowManager::Window* WindowManager::get(int handle) const {
    return const_cast<WindowManager*>(this)->get(handle);
}

int WindowManager::create(int x, int y, int width, int height, int parent, uint32_t flags, int id, WindowProc proc,
                          int32_t user) {
    if (parent != kDesktop && get(parent) == nullptr) {
        return 0;
    }
    Window w;
    w.used = true;
    w.parent = parent;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.flags = flags;
    w.id = id;
    w.proc = proc;
    w.user = user;
    w.invalid = true;
    // Handles of deleted windows are used again.
    int handle = 0;
    // The lowest free slot wins: with 1, 2 and 3 in use, remove(2) makes the next create() return
    // 2. A handle kept after remove() may therefore name a different window.
    for (int h = 1; h < static_cast<int>(windows_.size()); ++h) {
        if (!windows_[h].used) {
            handle = h;
            break;
        }
    }
    if (handle == 0) {
        handle = static_cast<int>(windows_.size());
        windows_.push_back(w);
    } else {
        windows_[handle] = w;
    }
    // Stacking follows this list, not the handle number, so a window in a reused slot still lies
    // over its older siblings.
    order_.push_back(handle);
    return handle;
}

int WindowManager::create_text(int x, int y, int width, int height, int parent, int id, const std::string& text) {
    // Without a procedure, dispatch() leaves the painting to default_proc(). If the parent is
    // gone, h is 0, get() finds nothing and the 0 is returned.
    const int h = create(x, y, width, height, parent, kWindowShow | kWindowTransparent, id, nullptr);
    if (Window* w = get(h)) {
        w->is_text = true;
        w->text = text;
    }
    return h;
}

int WindowManager::create_list(int x, int y, int width, int height, int parent, int id) {
    const int h = create(x, y, width, height, parent, kWindowShow, id, nullptr);
    if (Window* w = get(h)) {
        w->is_list = true;
        w->background = rgb(255, 255, 255);
    }
    return h;
}

void WindowManager::add_list_entry(int handle, const std::string& text) {
    if (Window* w = get(handle); w && w->is_list) {
        w->entries.push_back(text);
        w->invalid = true;
    }
}

void WindowManager::set_list_selection(int handle, int index) {
    if (Window* w = get(handle); w && w->is_list) {
        // An index outside the entries clears the selection: with three entries, 3 becomes -1.
        w->selection = index >= 0 && index < static_cast<int>(w->entries.size()) ? index : -1;
        w->invalid = true;
    }
}

int WindowManager::list_selection(int handle) const {
    const Window* w = get(handle);
    return w && w->is_list ? w->selection : -1;
}

const std::vector<std::string>& WindowManager::list_entries(int handle) const {
    static const std::vector<std::string> none;
    const Window* w = get(handle);
    return w && w->is_list ? w->entries : none;
}

void WindowManager::remove(int handle) {
    if (get(handle) == nullptr) {
        return;
    }
    // The recursive calls erase from order_, hence the copy. Children go before their parent's
    // slot is freed, so no child is left pointing at a handle that a new window may take.
    for (int h : std::vector<int>(order_)) {
        if (get(h) != nullptr && windows_[h].parent == handle) {
            remove(h);
        }
    }
    // What lay under it shows again.
    const int parent = windows_[handle].parent;
    windows_[handle] = Window{};
    order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    // Otherwise the coming release would go to whichever window had taken over the handle.
    if (pressed_ == handle) {
        pressed_ = 0;
    }
    if (parent != kDesktop) {
        invalidate(parent);
    }
}

bool WindowManager::is_window(int handle) const { return get(handle) != nullptr; }

void WindowManager::show(int handle) {
    if (Window* w = get(handle); w && !(w->flags & kWindowShow)) {
        w->flags |= kWindowShow;
        w->invalid = true;
    }
}

void WindowManager::hide(int handle) {
    if (Window* w = get(handle); w && (w->flags & kWindowShow)) {
        w->flags &= ~kWindowShow;
        if (w->parent != kDesktop) {
            invalidate(w->parent);
        }
    }
}

bool WindowManager::visible(int handle) const {
    for (const Window* w = get(handle); w; w = get(w->parent)) {
        if (!(w->flags & kWindowShow)) {
            return false;
        }
        if (w->parent == kDesktop) {
            return true;
        }
    }
    return false;
}

void WindowManager::invalidate(int handle) {
    if (Window* w = get(handle)) {
        w->invalid = true;
    }
}

int WindowManager::id(int handle) const {
    const Window* w = get(handle);
    return w ? w->id : 0;
}

int32_t WindowManager::user(int handle) const {
    const Window* w = get(handle);
    return w ? w->user : 0;
}

Rect WindowManager::rect(int handle) const {
    const Window* w = get(handle);
    if (w == nullptr) {
        return {};
    }
    // Adds up the offsets of the ancestors. A 30 by 10 child at (5, 5) in a top-level window at
    // (10, 20) covers (15, 25) to (44, 34), both corners included.
    int x = w->x, y = w->y;
    for (const Window* p = get(w->parent); p; p = get(p->parent)) {
        x += p->x;
        y += p->y;
    }
    return {x, y, x + w->width - 1, y + w->height - 1};
}

void WindowManager::set_background(int handle, Colour c) {
    if (Window* w = get(handle)) {
        w->background = c;
        w->invalid = true;
    }
}

void WindowManager::set_text(int handle, const std::string& text) {
    if (Window* w = get(handle); w && w->text != text) {
        w->text = text;
        // A transparent text redraws over its parent's background.
        invalidate(w->parent != kDesktop ? w->parent : handle);
        w->invalid = true;
    }
}

const std::string& WindowManager::text(int handle) const {
    static const std::string none;
    const Window* w = get(handle);
    return w ? w->text : none;
}

void WindowManager::set_text_font(int handle, const FontData* font) {
    if (Window* w = get(handle)) {
        w->font = font;
        w->invalid = true;
    }
}

void WindowManager::set_text_colour(int handle, Colour c) {
    if (Window* w = get(handle); w && w->text_colour != c) {
        w->text_colour = c;
        w->invalid = true;
    }
}

void WindowManager::set_text_background(int handle, Colour c) {
    if (Window* w = get(handle)) {
        w->text_background_set = true;
        w->text_background = c;
        w->invalid = true;
    }
}

void WindowManager::default_proc(const Message& m) {
    Window* w = get(m.window);
    if (w == nullptr || m.kind != kMsgPaint) {
        return;
    }
    const Rect r = rect(m.window);
    if (w->is_text) {
        // Without a colour from set_text_background() nothing is cleared, and what the parent
        // painted stays behind the letters.
        if (w->text_background_set) {
            kit_.set_back_colour(w->text_background);
            kit_.clear_rect(r.x0, r.y0, r.x1, r.y1);
        }
        kit_.set_font(w->font);
        kit_.set_colour(w->text_colour);
        kit_.draw_text_in_rect(w->text, r, kAlignLeft);
    } else if (!(w->flags & kWindowTransparent)) {
        kit_.set_back_colour(w->background);
        kit_.clear_rect(r.x0, r.y0, r.x1, r.y1);
    }
    if (w->is_list) {
        kit_.set_font(w->font);
        const int line = w->font->height;
        // Stops at the first row that would start below the window and cuts the last one short.
        // With 10-pixel lines in rows 0 to 24, the entries get 0..9, 10..19 and 20..24.
        for (int i = 0; i < static_cast<int>(w->entries.size()) && r.y0 + i * line <= r.y1; ++i) {
            const Rect row{r.x0, r.y0 + i * line, r.x1, std::min(r.y1, r.y0 + (i + 1) * line - 1)};
            const bool selected = i == w->selection;
            kit_.set_back_colour(selected ? w->text_colour : w->background);
            if (selected) {
                kit_.clear_rect(row.x0, row.y0, row.x1, row.y1);
            }
            kit_.set_colour(selected ? w->background : w->text_colour);
            kit_.draw_text_in_rect(w->entries[static_cast<size_t>(i)], row, kAlignLeft);
        }
    }
}

void WindowManager::dispatch(int handle, const Message& m) {
    Window* w = get(handle);
    if (w == nullptr) {
        return;
    }
    // A window with its own procedure gets the default painting only if that procedure calls
    // default_proc() itself.
    if (w->proc != nullptr) {
        w->proc(*this, m);
    } else {
        default_proc(m);
    }
}

void WindowManager::paint(int handle) {
    dispatch(handle, {kMsgPaint, handle});
    // Looked up only now, because the procedure may have removed the window or made the table
    // move.
    if (Window* w = get(handle)) {
        w->invalid = false;
    }
    // Shown children are painted whether invalid or not, since the parent may just have painted
    // over them. Creation order puts later siblings on top, and their cleared flags spare them a
    // second painting in execute().
    for (int h : std::vector<int>(order_)) {
        const Window* c = get(h);
        if (c && c->parent == handle && (c->flags & kWindowShow)) {
            paint(h);
        }
    }
}

void WindowManager::execute() {
    // A window that changed repaints with everything over it; transparent ones with their
    // parent, whose background shows through them.
    for (int h : std::vector<int>(order_)) {
        Window* w = get(h);
        if (w == nullptr || !w->invalid || !visible(h)) {
            continue;
        }
        int top = h;
        // visible() has shown that the chain up to the desktop is unbroken, so get(top) is not
        // null here.
        while (get(top)->flags & kWindowTransparent && get(top)->parent != kDesktop) {
            top = get(top)->parent;
        }
        paint(top);
    }
}

int WindowManager::topmost_at(int parent, int x, int y) const {
    // Newest first, so the sibling painted last is hit first. The search then goes down into that
    // window; children are tried only where their parent is hit too.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        const Window* w = get(*it);
        // Text widgets take no touches: what lies under them does.
        if (w && w->parent == parent && (w->flags & kWindowShow) && !w->is_text) {
            const Rect r = rect(*it);
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) {
                const int inner = topmost_at(*it, x, y);
                return inner != 0 ? inner : *it;
            }
        }
    }
    return 0;
}

void WindowManager::touch(int x, int y, bool down) {
    // A release goes to the window that took the press, wherever the finger is by then.
    const int target = down ? topmost_at(kDesktop, x, y) : pressed_;
    if (target == 0) {
        return;
    }
    // Set before the dispatch, so that a procedure removing the window lets remove() clear it
    // again.
    pressed_ = down ? target : 0;
    dispatch(target, {down ? kMsgPressed : kMsgReleased, target});
    // Looked up again, because a window that removed itself has no parent left to notify.
    if (const Window* w = get(target); w && w->parent != kDesktop) {
        dispatch(w->parent, {kMsgNotify, w->parent, target, down ? kNotifyClicked : kNotifyReleased});
    }
}

size_t WindowManager::count() const {
    return static_cast<size_t>(std::count_if(windows_.begin() + 1, windows_.end(), [](const Window& w) { return w.used; }));
}

void WindowManager::draw_bitmap(Kit& kit, const Framebuffer& image, int x, int y, Colour transparent) {
    const Colour saved = kit.colour();
    for (int row = 0; row < image.height(); ++row) {
        int start = 0;
        while (start < image.width()) {
            // Joins equal neighbours into one fill: a row of colours A, A, A, B becomes fills of
            // columns 0..2 and 3..3.
            const Colour c = image.pixel(start, row);
            int end = start;
            while (end + 1 < image.width() && image.pixel(end + 1, row) == c) {
                ++end;
            }
            // The default for `transparent` has bits above the 24 of 0xRRGGBB, so it matches no
            // colour of that form and the whole image is drawn.
            if (c != transparent) {
                kit.set_colour(c);
                kit.fill_rect(x + start, y + row, x + end, y + row);
            }
            start = end + 1;
        }
    }
    kit.set_colour(saved);
}

} // namespace zm::embgfx
