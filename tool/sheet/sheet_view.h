#pragma once
// The view state of the sheet that every drawing and editing module reads: scroll
// position and steps, scales of the normal and the survey view, current sheet, survey
// view, edit mode, page size and drawing extents; and the scroll, wheel,
// survey-navigation and page-size rules that change it. No widgets here. Whether the
// online debug view runs is asked of that view, which alone keeps it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/draw_types.h"

namespace zm::editor {

using platform::Rect;

// Scroll-bar request codes.
enum : int32_t {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kEndScroll = 8,
};

enum class ScrollBar { Horizontal, Vertical };

// One batch of posted scroll messages: `count` times `code`, then once kEndScroll.
struct ScrollPost {
    ScrollBar bar = ScrollBar::Vertical;
    int32_t count = 0;
    int32_t code = kLineDown;
    bool operator==(const ScrollPost&) const = default;
};

struct SheetView {
    int32_t current_sheet = 0;
    int32_t scroll_x = 0;
    int32_t scroll_y = 0;
    int32_t hbar_pos = 0;
    int32_t vbar_pos = 0;
    double h_step = 20.0;
    double v_step = 16.0;
    Rect client_rect{};
    float display_scale = 1.0f;
    float survey_scale = 1.0f;
    int32_t survey_top = 0;
    float marked_scale = 1.0f;
    int32_t marked_top = 0;
    int32_t survey_on = 0;
    int32_t edit_mode = 0;
    int32_t page_width = 0;
    int32_t page_height = 0;
    int32_t page_columns = 0;
    int32_t page_rows = 0;
    int32_t extent_x = 0;
    int32_t extent_y = 0;
    int32_t part_extent_x = 0;
    int32_t part_mark_blocks = 0;
    int32_t part_mark_connections = 0;
    int32_t insert_type = 0;
    int32_t cursor_kind = 0;
    Rect marked_rect{};
    int32_t marked_state = 0;

    // A new engineering, a file opened, program start.
    void reset_scroll();
    // Command 13 "Enlarge sheet".
    void enlarge_steps();

    // A scroll message on one bar; the change of the scroll position (new - old).
    int32_t scroll(ScrollBar bar, int32_t code, int32_t thumb = 0);
    // Re-derives the scroll position from both bars.
    void scroll_from_bars();

    // Steps grown so that the whole drawing, and 20 units below it, is reachable in 100
    // bar steps.
    void grow_steps_to_extents();
    // Pages across and down; 0 when the drawing is 10 pages or more, or no page is set.
    void compute_page_grid();

    // Survey navigation: the sheet point under a survey pixel becomes the view's
    // centre (bars clamped, the scroll position left as computed).
    void set_view_origin(platform::Point survey_point);
    void center_scroll_position();
    // A Ctrl click in the survey view sets the page size; false when the click lies
    // above the survey's top margin or at the left edge (no page can be made of it).
    bool set_page_from_survey(platform::Point survey_point);

    // "seite %d %d %f" of the engineering file, and reading it back.
    std::string write_sheet_line() const;
    void read_sheet_line(std::string_view line);
};

// Mouse wheel: the accumulator of deltas and the lines per notch read once.
class WheelState {
public:
    // lines_per_notch < 0: not read yet; the reader answers 0 when the setting is missing.
    std::vector<ScrollPost> wheel(int32_t delta, bool ctrl, bool shift, int32_t lines_per_notch);

private:
    int32_t accumulator_ = 0;
};

// Hand panning with Ctrl and the left button: whole steps of movement post line
// scrolls against the movement.
class PanState {
public:
    void press(platform::Point p) { last_ = p, active_ = true, up_ = down_ = left_ = right_ = 0; }
    void release() { active_ = false; }
    bool active() const { return active_; }
    std::vector<ScrollPost> move(platform::Point p, double h_step, double v_step);

private:
    platform::Point last_{};
    bool active_ = false;
    int32_t up_ = 0, down_ = 0, left_ = 0, right_ = 0;
};

// Automatic scrolling while a new wire is drawn: bars move 5 units toward the edge
// the cursor is on or beyond. true when the scroll position changed.
bool auto_scroll_wire(SheetView& view, platform::Point cursor);

// Block drag: line scrolls posted when the block's rectangle (sheet units) comes
// within 15 units of an edge of the visible part of the sheet.
std::vector<ScrollPost> auto_scroll_block(const SheetView& view, const Rect& block_rect);

} // namespace zm::editor
