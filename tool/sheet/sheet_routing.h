#pragma once
// Connection geometry: pin positions and kinds, the routing of a connection from its two
// pin points and its 7 route offsets into a polyline of horizontal and vertical
// segments, the transfer of a route to a re-targeted connection, the marking of a whole
// net across the named-variable blocks, and the alignment of net partners to a moved
// segment. The polyline is recomputed whenever it is needed, so it is never stored.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/draw/draw_types.h"
#include "tool/diagram/block_symbols.h"
#include "tool/model/tables.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

using platform::Point;

// The walk of a net from its chain's source across the variable blocks, shared by the
// marking of one net and the connection check's grouping of all nets so both mark alike.
// `mark_leaving(row, pin, list, stop_at_list)` marks the connections leaving a place and,
// asked to stop at a list, fills it with the rows the first such connection leads on to.
// Each round marks at least one connection, so `limit` (the connection count) ends it.
template <class MarkLeaving> void walk_net_chain(int source, int pin, int limit, MarkLeaving&& mark_leaving) {
    for (int guard = 0; guard <= limit; ++guard) {
        std::vector<int> list1;
        mark_leaving(source, pin, &list1, true);
        if (list1.empty()) {
            return;
        }
        for (int inner = 0; inner <= limit; ++inner) {
            std::vector<int> list2;
            for (int row : list1) {
                mark_leaving(row, model::kFirstPin, &list2, true);
                if (!list2.empty()) {
                    break;
                }
            }
            for (int row : list2) {
                mark_leaving(row, model::kFirstPin, nullptr, false);
            }
            if (list2.empty()) {
                break;
            }
        }
    }
}

// Pin kinds: where a pin leaves or enters its block.
enum : int32_t { kPinNone = 0, kAnalogOut = 1, kDigitalOut = 2, kAnalogIn = 3, kDigitalIn = 4 };

// A connection's drawn shape: e[0] = number of integers used (16 or 22), e[1] = signal
// flag (2 for a digital source, drawn with the binary pen), then x, y pairs from the
// source pin to the destination pin. A segment starting at element p (2, 4, ...) is moved
// by route integer (p - 4) / 2; only 4 <= p < N - 4 can move.
struct Polyline {
    std::array<int32_t, 22> e{};
    int32_t size() const { return e[0]; }
    int32_t signal() const { return e[1]; }
    int32_t point_count() const { return e[0] / 2 - 1; }
    Point point(int32_t i) const { return {e[size_t(2 + 2 * i)], e[size_t(3 + 2 * i)]}; }
    // The point that starts at element p.
    Point at(int32_t p) const { return {e[size_t(p)], e[size_t(p + 1)]}; }
};

// One end of a connection for the router: its point, its routing code (kind x 16, or 18
// for a digital output routed like an analog one, 52 for a digital input routed like an
// analog one) and k = pin number - the number of pins before its group.
struct RouteEnd {
    int32_t x = 0;
    int32_t y = 0;
    int32_t code = 0;
    int32_t k = 7;
};

// Route mode 0 is automatic (offsets ignored), 2 a user route, other values a user route
// of an older engineering with the older pin offsets.
Polyline route_polyline(const RouteEnd& source, const RouteEnd& dest, int32_t mode, const model::route_row& route);

// Maxima of a drawing, raised by every point after the first plus the scroll position.
struct Extents {
    int32_t max_x = 0;
    int32_t max_part_x = 0;
    int32_t max_y = 0;
    void raise(const Polyline& line, int32_t scroll_x, int32_t scroll_y);
};

constexpr int32_t kMaxNetPartners = 50;

class Connections {
public:
    Connections(model::Model& model, const diagram::SymbolTables& symbols);

    // Block position + the pin's coordinates; the kind, kPinNone for a pin outside the list.
    int32_t get_pin_coordinates(int row, int pin, int32_t& x, int32_t& y) const;
    // The routing code of a pin and the number of pins before its group.
    int32_t get_pin_position(int row, int pin, int32_t& group_base) const;
    // The two pin points of a connection in sheet units; false for an index out of range.
    bool get_connection_ends(int index, Point& source, Point& dest) const;

    // The polyline between two pin points (any coordinate frame; the ends of `index`
    // give the codes and the route), raising `extents` when given.
    Polyline compute_connection_polyline(Point source, Point dest, int index, Extents* extents = nullptr,
                                         int32_t scroll_x = 0, int32_t scroll_y = 0) const;
    // The polyline at the connection's own pin points, in sheet units.
    Polyline connection_polyline(int index) const;

    // After a Shift click gave the selected connection's source a new destination: the
    // new connection's route follows the old one's up to position `limit`.
    void route_transfer(int old_index, int new_index, int32_t limit);

    // Marks every connection carrying the signal of `index`, across at most two named
    // variable hops per pass.
    void follow_net_chain(int index);
    void clear_net_marks();
    // The row's mark while a connection is selected (`selection` = index + 10000), else 0.
    int32_t get_net_mark(int row, int32_t selection) const;
    int32_t marked_net() const { return marked_net_; }

    void reset_bounding_box() { box_valid_ = false; }
    void extend_bounding_box(int32_t x, int32_t y);
    bool bounding_box_valid() const { return box_valid_; }

    // Moves the movable segments of `connection` that lie near (x, y) and span it onto
    // it; axis 1 = vertical segments, 2 = horizontal.
    void align_net_partner(int32_t x, int32_t y, int connection, int32_t axis);
    void align_net_partner_in_box(int32_t x, int32_t y, int connection, int32_t axis);

    int32_t count_connection_segments(int index);
    // Point k of the copy: direction 1 when the next point has the same x, 2 the same y,
    // 3 both or neither.
    void get_segment_point(int32_t k, int32_t& x, int32_t& y, int32_t& direction) const;
    // 1 when (x, y) lies within 2 units on a non-empty segment of the given direction.
    int32_t point_on_parallel_segment(int32_t x, int32_t y, int connection, int32_t direction) const;

    // The connector blocks that refer to a variable block, in table order.
    void find_net_partners(int row);
    int next_net_partner();

private:
    int block_type_of_row(int row) const;
    void mark_leaving(int row, int pin, std::vector<int>* list, bool stop_at_list);

    model::Model& m_;
    const diagram::SymbolTables& symbols_;
    std::array<uint8_t, model::kMaxConnections> marks_{};
    int marked_net_ = -1;
    bool box_valid_ = false;
    int32_t box_min_x_ = 0, box_min_y_ = 0, box_max_x_ = 0, box_max_y_ = 0;
    Polyline segment_copy_;
    std::array<int, kMaxNetPartners> partners_{};
    int partner_count_ = 0;
    int partner_cursor_ = 0;
};

inline int32_t is_in_range(int32_t a, int32_t b, int32_t v) { return std::min(a, b) <= v && v <= std::max(a, b); }
inline int32_t is_within_distance(int32_t a, int32_t tolerance, int32_t v) {
    return (v > a ? v - a : a - v) <= tolerance;
}

} // namespace zm::editor
