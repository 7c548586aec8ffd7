/*
 * Does the arithmetic of scrolling, the page grid and the survey, without drawing anything. A bar
 * runs from 0 to 100 and the scroll position is bar times step, so a larger drawing needs larger
 * steps, not more positions. Code that changes a bar must derive the scroll position again with
 * `scroll_from_bars`, whereas a jump from the survey sets the scroll position first and fits the
 * bars to it. Wheel, panning and block dragging return scroll requests for the caller to carry
 * out; dragging a wire moves the view at once.
 */
#include "tool/sheet/sheet_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/os/numbers.h"

namespace zm::editor {

namespace {

int32_t round_to_int(double v) { return int32_t(std::lround(v)); }

// Whole steps for a step size; a step below 1 gives 0, which scrolls nothing.
int32_t whole(double step) { return int32_t(step); }

// Pages of a positive size that an extent takes (64 bits: a page size from a file can be large).
int32_t pages(int32_t extent, int32_t page) { return int32_t((int64_t(extent) + page - 1) / page); }

} // namespace

// With bars that end at 100, these steps reach 2000 units across and 1600 down.
void SheetView::reset_scroll() {
    h_step = 20.0;
    v_step = 16.0;
    hbar_pos = vbar_pos = 0;
    scroll_x = scroll_y = 0;
}

void SheetView::enlarge_steps() {
    // Each bar shrinks its position with the larger step, so the view stays about where it
    // was and the next line is one new step; each direction stops at its own limit.
    bool changed = false;
    if (h_step < 120.0) {
        // Bar 30 at step 20 becomes bar 20 at step 30, and both stand for 600 units.
        hbar_pos = int32_t(hbar_pos * h_step / (h_step + 10.0));
        h_step += 10.0;
        changed = true;
    }
    if (v_step < 100.0) {
        vbar_pos = int32_t(vbar_pos * v_step / (v_step + 8.0));
        // Starting from 16, the last rise goes from 96 to 104, as the limit is tested before
        // adding.
        v_step += 8.0;
        changed = true;
    }
    if (changed) {
        scroll_from_bars();
    }
}

int32_t SheetView::scroll(ScrollBar bar, int32_t code, int32_t thumb) {
    int32_t& pos = bar == ScrollBar::Horizontal ? hbar_pos : vbar_pos;
    int32_t& scroll_pos = bar == ScrollBar::Horizontal ? scroll_x : scroll_y;
    const double step = bar == ScrollBar::Horizontal ? h_step : v_step;
    switch (code) {
    case kThumbTrack:
    case kThumbPosition: pos = thumb; break;
    case kLineUp: pos -= 1; break;
    case kLineDown: pos += 1; break;
    case kPageUp: pos -= 10; break;
    case kPageDown: pos += 10; break;
    default: break;
    }
    // Clamped before multiplying, so the position stays within 100 steps. The returned distance
    // can differ from whole steps after `center_scroll_position`, which leaves positions between
    // two steps.
    pos = std::clamp(pos, 0, 100);
    const int32_t old = scroll_pos;
    scroll_pos = round_to_int(pos * step);
    return scroll_pos - old;
}

void SheetView::scroll_from_bars() {
    scroll_x = round_to_int(hbar_pos * h_step);
    scroll_y = round_to_int(vbar_pos * v_step);
}

void SheetView::grow_steps_to_extents() {
    const int32_t w = int32_t(client_rect.width()), h = int32_t(client_rect.height());
    if (w + h_step * 100 < extent_x) {
        // Window 800, extent 3000 and step 20 reach only 2800; the new step is 2200 / 100 + 1 =
        // 23, which reaches 3100. The + 1 makes up for the division rounding down.
        h_step = (extent_x - w) / 100 + 1;
    }
    if (h - 20 + v_step * 100 < extent_y) {
        v_step = (extent_y - h + 20) / 100 + 1;
    }
}

void SheetView::compute_page_grid() {
    // The 64-bit products cannot overflow with a huge page size. A grid has at most 10 pages each
    // way; 0 columns and rows mean that there is none.
    if (page_width > 0 && page_height > 0 && int64_t(extent_x) < 10 * int64_t(page_width) &&
        int64_t(extent_y) < 10 * int64_t(page_height)) {
        // Rounded up: an extent of 2100 on pages of 1000 takes 3 pages, one of 2000 takes 2.
        page_columns = pages(extent_x, page_width);
        page_rows = pages(extent_y, page_height);
    } else {
        page_columns = page_rows = 0;
    }
}

void SheetView::set_view_origin(platform::Point p) {
    // A survey scale of 0 would only come from an empty rendering: the origin stays.
    if (survey_scale > 0.0f) {
        scroll_x = int32_t(p.x / survey_scale);
        scroll_y = int32_t((p.y - survey_top) / survey_scale);
    }
    center_scroll_position();
}

void SheetView::center_scroll_position() {
    scroll_x = std::max(0, scroll_x - int32_t(client_rect.width() / 2));
    scroll_y = std::max(0, scroll_y - int32_t(client_rect.height() / 2));
    // The bar is rounded down but the scroll position stays exact: 250 at step 16 gives bar 15,
    // not a jump back to 240. A step below 1 would divide by zero and gives bar 0.
    vbar_pos = whole(v_step) > 0 ? std::clamp(scroll_y / whole(v_step), 0, 100) : 0;
    hbar_pos = whole(h_step) > 0 ? std::clamp(scroll_x / whole(h_step), 0, 100) : 0;
}

bool SheetView::set_page_from_survey(platform::Point p) {
    if (survey_scale <= 0.0f) {
        return false;
    }
    // The clicked point becomes the page's lower right corner, measured from the sheet's origin; a
    // point on or before the origin leaves the old page untouched.
    const auto w = int32_t(p.x / survey_scale), h = int32_t((p.y - survey_top) / survey_scale);
    if (w <= 0 || h <= 0) {
        return false;
    }
    page_width = w;
    page_height = h;
    compute_page_grid();
    return true;
}

std::string SheetView::write_sheet_line() const {
    return "seite " + std::to_string(page_width) + " " + std::to_string(page_height) + " " +
           platform::format_c("%f", double(marked_scale));
}

void SheetView::read_sheet_line(std::string_view line) {
    // Defaults come first, so a short or unreadable line ends up with no page size and scale 1.
    // The page grid is not computed here.
    page_width = 0;
    page_height = 0;
    marked_scale = 1.0f;
    if (line.starts_with("seite")) {
        line.remove_prefix(5);
    }
    auto next = [&]() -> std::string_view {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // The last word has no separator behind it; the search then gives npos, which is cut to
        // the line's length.
        const size_t end = std::min(line.find_first_of(" \t\r\n"), line.size());
        const auto word = line.substr(0, end);
        line.remove_prefix(end);
        return word;
    };
    // Each value is read only when the one before it was there, as a scanf would.
    if (const auto w = platform::parse_int<int32_t>(next())) {
        page_width = std::max(*w, 0);
        if (const auto h = platform::parse_int<int32_t>(next())) {
            page_height = std::max(*h, 0);
            if (const auto s = platform::parse_double(next()); s && *s > 0.0 && *s < 1000.0) {
                marked_scale = float(*s);
            }
        }
    }
}

std::vector<ScrollPost> WheelState::wheel(int32_t delta, bool ctrl, bool shift, int32_t lines_per_notch) {
    if (lines_per_notch <= 0) {
        return {};
    }
    // The sign is turned, so positive sums scroll down. Two deltas of -60 at 3 lines per notch add
    // up to 120 and give 3 lines down.
    accumulator_ -= delta;
    if (std::abs(accumulator_) < 120) {
        return {};
    }
    const int32_t lines = accumulator_ / 120 * lines_per_notch;
    accumulator_ %= 120;
    // Tested only after the notches were used up, so that turns made with Ctrl held do not scroll
    // later on.
    if (ctrl) {
        return {};
    }
    return {{shift ? ScrollBar::Horizontal : ScrollBar::Vertical, std::abs(lines), lines >= 0 ? kLineDown : kLineUp}};
}

std::vector<ScrollPost> PanState::move(platform::Point p, double h_step, double v_step) {
    std::vector<ScrollPost> posts;
    if (!active_) {
        return posts;
    }
    const int32_t dx = p.x - last_.x, dy = p.y - last_.y;
    // Each direction collects its own distance, so small movements add up and moving back does not
    // cancel them.
    last_ = p;
    (dy < 0 ? up_ : down_) += std::abs(dy);
    (dx < 0 ? left_ : right_) += std::abs(dx);
    // Moving the mouse up shows what lies below.
    auto take = [&](int32_t& acc, int32_t step, ScrollBar bar, int32_t code) {
        if (step <= 0 || acc < step) {
            return;
        }
        // With step 16, a collected 40 posts 2 lines and keeps 8 for the next move.
        posts.push_back({bar, acc / step, code});
        acc %= step;
    };
    take(up_, whole(v_step), ScrollBar::Vertical, kLineDown);
    take(down_, whole(v_step), ScrollBar::Vertical, kLineUp);
    take(left_, whole(h_step), ScrollBar::Horizontal, kLineDown);
    take(right_, whole(h_step), ScrollBar::Horizontal, kLineUp);
    return posts;
}

bool auto_scroll_wire(SheetView& view, platform::Point c) {
    const Rect& r = view.client_rect;
    if (c.y >= r.bottom) {
        view.vbar_pos += 5;
    } else if (c.y <= r.top) {
        view.vbar_pos -= 5;
    }
    if (c.x >= r.right) {
        view.hbar_pos += 5;
    } else if (c.x <= r.left) {
        view.hbar_pos -= 5;
    }
    view.hbar_pos = std::clamp(view.hbar_pos, 0, 100);
    view.vbar_pos = std::clamp(view.vbar_pos, 0, 100);
    const int32_t old_x = view.scroll_x, old_y = view.scroll_y;
    view.scroll_from_bars();
    // False once the bars stand at their ends, as the clamping then leaves the position unchanged.
    return old_x != view.scroll_x || old_y != view.scroll_y;
}

std::vector<ScrollPost> auto_scroll_block(const SheetView& view, const Rect& b) {
    // The block lies in sheet coordinates, so the window is shifted by the scroll position before
    // comparing.
    const Rect visible{view.client_rect.left + view.scroll_x, view.client_rect.top + view.scroll_y,
                       view.client_rect.right + view.scroll_x, view.client_rect.bottom + view.scroll_y};
    std::vector<ScrollPost> posts;
    // Scrolling starts 15 units before the edge. Bottom and right are tested first, so a block
    // larger than the window scrolls down or right.
    if (b.bottom >= visible.bottom - 15) {
        posts.push_back({ScrollBar::Vertical, 5, kLineDown});
    } else if (b.top <= visible.top + 15) {
        posts.push_back({ScrollBar::Vertical, 5, kLineUp});
    }
    if (b.right >= visible.right - 15) {
        posts.push_back({ScrollBar::Horizontal, 5, kLineDown});
    } else if (b.left <= visible.left + 15) {
        posts.push_back({ScrollBar::Horizontal, 5, kLineUp});
    }
    return posts;
}

} // namespace zm::editor
