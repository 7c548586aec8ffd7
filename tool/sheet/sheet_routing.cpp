/*
 * Turns a connection's two pins and its stored offsets into a polyline, and changes those offsets
 * to reshape it. A pin's code says which side the line leaves or enters, the pair of codes picks
 * the route's shape, and the offsets move single segments of it. The editing and hit-test methods
 * rebuild the line from the tables when called, so they see the current offsets. Net marks, the
 * bounding box, the partner list and a copied line are kept between calls: the box must be
 * extended before aligning within it, partners found before stepping through them, and segments
 * counted before their points are read.
 */
#include "tool/sheet/sheet_routing.h"

#include <algorithm>
#include <limits>

#include "tool/model/model.h"

namespace zm::editor {

namespace {

int32_t clamp_to_int32(int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Halves towards minus infinity, where plain division cuts towards zero: a sum of -3 gives -2, not
// -1.
int32_t floor_half(int32_t a, int32_t b) {
    const int64_t s = int64_t(a) + b;
    return int32_t(s >= 0 ? s / 2 : -((-s + 1) / 2));
}

} // namespace

// Builds a line of right-angled segments. Offset i moves the segment from point i + 1 to point i +
// 2, counting points from 0, in every branch; the editing methods below depend on that numbering.
// Points a simple route does not need coincide with their neighbours.
Polyline route_polyline(const RouteEnd& s, const RouteEnd& d, int32_t mode, const model::route_row& route) {
    // Sums of a position, a pin's place and route offsets are made in 64 bits: any pin
    // number and offset of the tables gives a polyline, never an overflow.
    const int32_t S = s.code / 16, D = d.code / 16;
    // The remainder of a code overrides the side as flag: 18 is routed as side 1 but flagged 2,
    // while 32 gives 2 for both.
    const int32_t flag = s.code % 16 != 0 ? s.code % 16 : S;
    std::array<int64_t, 8> R{};
    if (mode != 0) {
        std::copy(route.begin(), route.end(), R.begin());
    }
    // Mode 0 is drawn as a user route whose offsets are all 0.
    const bool current = mode == 0 || mode == 2;
    const int64_t offA = current ? -18 : 3, offB = current ? -18 : 5;
    // The stub before the first bend grows by 3 per pin, so neighbouring pins get separate lanes.
    // With -18, a pin whose k is 7 gets 3 and the next one 6.
    const int64_t sxo = S == 1 ? 3 * int64_t(s.k) + offA : 0;
    const int64_t syo = S != 1 ? 3 * int64_t(s.k) + offA : 0;
    const int64_t dxo = D == 3 ? 3 * int64_t(d.k) + offB : 0;
    const int64_t dyo = D != 3 ? 3 * int64_t(d.k) + offA : 0;
    const int64_t x1 = s.x, y1 = s.y, x2 = d.x, y2 = d.y;
    const int64_t sx = x1 + sxo, sy = y1 + syo, dx = x2 - dxo, dy = y2 - dyo;
    const int64_t ym = floor_half(s.y, d.y), xm = floor_half(s.x, d.x);
    // A holds the offsets actually used for the last points; the branches below may carry an
    // earlier offset on into later ones.
    std::array<int64_t, 8> A = R;
    A[7] = 0;

    Polyline out;
    int32_t n = 2;
    auto put = [&](int64_t x, int64_t y) {
        out.e[size_t(n)] = clamp_to_int32(x);
        out.e[size_t(n + 1)] = clamp_to_int32(y);
        n += 2;
    };
    put(x1, y1);
    // The source stub ends to the right of the destination stub, so the line goes back at the
    // middle height ym. From (100,50) to (60,150) with both k at 7 in mode 0, it runs through x
    // 103 down to y 100, back to x 57, down to y 150 and right to the pin.
    if (S == 1 && D == 3 && sx > dx) {
        // A moved last vertical that is still left of the pin keeps its x to the end. Without the
        // carried offset the line would step back to dx and then run forward over itself.
        if (R[3] == 0 && R[5] == 0 && R[2] >= 0 && R[2] < dxo) {
            A[4] = A[6] = R[2];
        } else if (R[5] == 0 && R[4] >= 0 && R[4] < dxo) {
            A[6] = R[4];
        }
        put(sx + R[0], y1);
        put(sx + R[0], ym + R[1]);
        put(dx + R[2], ym + R[1]);
        put(dx + A[2], y2 + A[3]);
        put(dx + A[4], y2 + A[3]);
        put(dx + A[4], y2 + A[5]);
        put(dx + A[6], y2 + A[5]);
        put(dx + A[6], y2);
    } else if (S == 1 && D == 3) {
        put(sx + R[0], y1);
        put(sx + R[0], y2 + R[1]);
        put(x2 + A[2], y2 + A[1]);
        put(x2 + A[2], y2 + A[3]);
        put(x2 + A[4], y2 + A[3]);
        put(x2 + A[4], y2 + A[5]);
        put(x2 + A[6], y2 + A[5]);
        put(x2 + A[6], y2);
    } else if (S == 2 && D == 4 && sy > dy) {
        if (R[3] == 0 && R[5] == 0 && R[2] >= 0 && R[2] < dyo) {
            A[4] = A[6] = R[2];
        } else if (R[5] == 0 && R[4] >= 0 && R[4] <= dyo) {
            A[6] = R[4];
        }
        put(x1, sy + R[0]);
        put(xm + R[1], sy + R[0]);
        put(xm + R[1], dy + R[2]);
        put(x2 + A[3], dy + A[2]);
        put(x2 + A[3], dy + A[4]);
        put(x2 + A[5], dy + A[4]);
        put(x2 + A[5], dy + A[6]);
        put(x2, dy + A[6]);
    } else if (S == 2 && D == 4) {
        // Here the first horizontal can also be the last one, so its offset is carried through
        // too.
        if (R[1] == 0 && R[3] == 0 && R[5] == 0 && R[0] >= 0 && R[0] < dyo) {
            A[2] = A[4] = A[6] = R[0];
        } else if (R[3] == 0 && R[5] == 0 && R[2] >= 0 && R[2] < dyo) {
            A[4] = A[6] = R[2];
        } else if (R[5] == 0 && R[4] >= 0 && R[4] < dyo) {
            A[6] = R[4];
        }
        put(x1, sy + R[0]);
        put(x2 + R[1], sy + R[0]);
        // The six points after it, with the two offsets each was moved by.
        const std::array<std::array<int64_t, 2>, 6> offsets{
            {{A[1], A[2]}, {A[3], A[2]}, {A[3], A[4]}, {A[5], A[4]}, {A[5], A[6]}, {0, A[6]}}};
        for (const auto& o : offsets) {
            int64_t y = dy + o[1];
            const int64_t previous_y = out.e[size_t(n - 1)];
            // A point without offsets of its own must not go back above the one before it. With sy
            // 100, R[0] 10 and dy 103, the points stay at 110 instead of returning to 103.
            if (o[0] == 0 && o[1] == 0 && y < previous_y) {
                y = previous_y;
            }
            put(x2 + o[0], y);
        }
    } else if (S == 1 && D == 4) {
        put(sx + R[0], y1);
        put(sx + R[0], dy + R[1]);
        put(x2 + R[2], dy + R[1]);
        put(x2 + R[2], dy + R[3]);
        put(x2, dy + R[3]);
    } else {
        // Takes the remaining pairs of sides, including code 0 for an unknown pin, so any input
        // still gives a line.
        put(x1, sy + R[0]);
        put(dx + R[1], sy + R[0]);
        put(dx + R[1], y2 + R[2]);
        put(dx + R[3], y2 + R[2]);
        put(dx + R[3], y2);
    }
    put(x2, y2);
    // Counts the two leading elements as well: ten points give 22.
    out.e[0] = n;
    out.e[1] = flag;
    return out;
}

// Only raises the maxima. The loop starts at 1, leaving out the source pin itself.
void Extents::raise(const Polyline& line, int32_t scroll_x, int32_t scroll_y) {
    for (int32_t i = 1; i < line.point_count(); ++i) {
        const Point p = line.point(i);
        const int32_t x = clamp_to_int32(int64_t(p.x) + scroll_x);
        max_x = std::max(max_x, x);
        max_part_x = std::max(max_part_x, x);
        max_y = std::max(max_y, clamp_to_int32(int64_t(p.y) + scroll_y));
    }
}

Connections::Connections(model::Model& model, const diagram::SymbolTables& symbols)
    : m_(model), symbols_(symbols) {}

int Connections::block_type_of_row(int row) const {
    if (row < 0 || row >= m_.tables.block_count) {
        return 0;
    }
    return m_.types.get_block_type_of_index(m_.tables.row(row).type_index);
}

// Returns the routing side of the pin and its place on the sheet. When the pin is not found, x and
// y keep what the caller put in them.
int32_t Connections::get_pin_coordinates(int row, int pin, int32_t& x, int32_t& y) const {
    if (row < 0 || row >= model::kMaxBlocks) {
        return kPinNone;
    }
    const auto& r = m_.tables.row(row);
    const auto p = symbols_.pin_position(r.type_index, pin);
    if (!p) {
        return kPinNone;
    }
    x = r.x + p->x;
    y = r.y + p->y;
    int32_t base = 0;
    return get_pin_position(row, pin, base) / 16;
}

// Pins count from 7, in the order analog outputs, digital outputs, analog inputs, digital inputs.
// group_base is the number of pins before the group, so pin - group_base starts at 7 in each. With
// 2 analog outputs, 1 digital output and 3 analog inputs, pin 10 is the first analog input: base
// 3, k 7.
int32_t Connections::get_pin_position(int row, int pin, int32_t& group_base) const {
    group_base = 0;
    if (row < 0 || row >= model::kMaxBlocks) {
        return 0;
    }
    const int32_t ti = m_.tables.row(row).type_index;
    const auto d = symbols_.type_descriptor(ti);
    if (d.size() < size_t(diagram::kDescriptorHeader) || pin < 7) {
        return 0;
    }
    const int32_t di = d[2], dout = d[3], ai = d[4], ao = d[5];
    const int32_t i = pin - 7;
    int32_t kind = 0;
    if (i < ao) {
        kind = kAnalogOut;
    } else if (i < ao + dout) {
        kind = kDigitalOut, group_base = ao;
    } else if (i < ao + dout + ai) {
        kind = kAnalogIn, group_base = ao + dout;
    } else if (i < ao + dout + ai + di) {
        kind = kDigitalIn, group_base = ao + dout + ai;
    }
    // The pin's x and y pair must lie wholly inside the descriptor; otherwise the pin counts as
    // unknown.
    if (kind == kPinNone || d.size() < size_t(diagram::kDescriptorHeader + 2 * (i + 1))) {
        group_base = 0;
        return 0;
    }
    const int32_t x = d[size_t(diagram::kDescriptorHeader + 2 * i)];
    // A digital pin at the symbol's right or left edge is routed as an analog one.
    if (kind == kDigitalOut || kind == kDigitalIn) {
        int32_t min_x = x, max_x = x;
        for (size_t k = diagram::kDescriptorHeader; k + 1 < d.size(); k += 2) {
            min_x = std::min(min_x, d[k]);
            max_x = std::max(max_x, d[k]);
        }
        const int32_t width = ti >= 0 && ti < diagram::kSymbolTypes ? symbols_.rects[size_t(ti)][2] : 0;
        // 18 is 16 + 2 and 52 is 48 + 4: the quotient by 16 gives the analog side used for
        // routing, the remainder still tells that the pin is digital.
        if (kind == kDigitalOut && x == max_x && x > width - 4) {
            return 18;
        }
        if (kind == kDigitalIn && x == min_x && x < 4) {
            return 52;
        }
    }
    return kind * 16;
}

bool Connections::get_connection_ends(int index, Point& source, Point& dest) const {
    const auto& t = m_.tables;
    if (index < 0 || index >= t.connection_count) {
        return false;
    }
    const auto& c = t.connection(index);
    get_pin_coordinates(c.source_row, c.source_pin, source.x, source.y);
    get_pin_coordinates(c.dest_row, c.dest_pin, dest.x, dest.y);
    return true;
}

// The ends come from the caller, so the line can be computed for positions other than the stored
// ones. Extents are raised only when passed in.
Polyline Connections::compute_connection_polyline(Point a, Point b, int index, Extents* extents, int32_t scroll_x,
                                                  int32_t scroll_y) const {
    const auto& t = m_.tables;
    // No table row to read: both pins get code 0 and place 7, which gives a plain route without
    // offsets.
    if (index < 0 || index >= model::kMaxConnections) {
        return route_polyline({a.x, a.y, 0, 7}, {b.x, b.y, 0, 7}, 0, {});
    }
    const auto& c = t.connection(index);
    int32_t sbase = 0, dbase = 0;
    const int32_t scode = get_pin_position(c.source_row, c.source_pin, sbase);
    const int32_t dcode = get_pin_position(c.dest_row, c.dest_pin, dbase);
    const Polyline line = route_polyline({a.x, a.y, scode, c.source_pin - sbase}, {b.x, b.y, dcode, c.dest_pin - dbase},
                                         c.route_points, t.route_table[size_t(index)]);
    if (extents != nullptr) {
        extents->raise(line, scroll_x, scroll_y);
    }
    return line;
}

Polyline Connections::connection_polyline(int index) const {
    Point a, b;
    get_connection_ends(index, a, b);
    return compute_connection_polyline(a, b, index);
}

// Gives a connection the shape of another one starting at the same point, by storing the
// differences between the two lines as offsets. It stops at the first point that differs in both
// directions, since one offset moves a segment along one axis only; offsets stored until then
// remain.
void Connections::route_transfer(int old_index, int new_index, int32_t limit) {
    auto& t = m_.tables;
    if (limit < 3 || old_index < 0 || old_index >= t.connection_count || new_index < 0 ||
        new_index >= t.connection_count) {
        return;
    }
    const Polyline old_line = connection_polyline(old_index);
    Polyline line = connection_polyline(new_index);
    if (old_line.at(2) != line.at(2)) {
        return;
    }
    auto& route = t.route_table[size_t(new_index)];
    bool set_any = false;
    // Compares one point; false when both coordinates differ and the transfer stops.
    auto follow = [&](int32_t p, int32_t r) {
        const int32_t ddx = old_line.e[size_t(p)] - line.e[size_t(p)];
        const int32_t ddy = old_line.e[size_t(p + 1)] - line.e[size_t(p + 1)];
        if (ddx != 0 && ddy != 0) {
            return false;
        }
        if (ddx != 0 || ddy != 0) {
            // The first difference drops the new connection's own offsets and switches it to mode
            // 2, which reads the table. Later differences are then measured against a line
            // starting from zero offsets.
            if (!set_any) {
                t.connection(new_index).route_points = 2;
                route.fill(0);
                set_any = true;
            }
            route[size_t(std::clamp(r, 0, 6))] = ddx != 0 ? ddx : ddy;
        }
        return true;
    };
    if (!follow(4, 0)) {
        return;
    }
    int32_t last = limit - 3;
    // Skips the coinciding points at the end of the old line. If the last change is at element 8,
    // last becomes 5, and j takes 2 and 4, comparing elements 6 and 8.
    for (int32_t i = std::min(limit, 20); i > 2; i -= 2) {
        if (old_line.at(i) != old_line.at(i - 2)) {
            last = std::min(last, i - 3);
            break;
        }
    }
    for (int32_t j = 2; j < last && j + 5 < 22; j += 2) {
        // Each stored offset can move later points as well, so the line is built again before the
        // next comparison.
        line = connection_polyline(new_index);
        if (!follow(j + 4, j / 2)) {
            return;
        }
    }
}

void Connections::clear_net_marks() { marks_.fill(0); }

int32_t Connections::get_net_mark(int row, int32_t selection) const {
    return selection != 0 && row >= 0 && row < model::kMaxConnections ? marks_[size_t(row)] : 0;
}

// Connections already marked are skipped, so none is followed twice between two clears. With
// stop_at_list, the search ends at the first connection whose chain yields a non-empty list, and
// later ones at the pin stay unmarked by this call.
void Connections::mark_leaving(int row, int pin, std::vector<int>* list, bool stop_at_list) {
    auto& t = m_.tables;
    for (int c = 0; c < t.connection_count; ++c) {
        const auto& con = t.connection(c);
        if (marks_[size_t(c)] != 0 || con.source_row != row || con.source_pin != pin) {
            continue;
        }
        marks_[size_t(c)] = 1;
        if (stop_at_list && list != nullptr) {
            *list = m_.services.follow_chain_to_net(c, 20);
            if (!list->empty()) {
                return;
            }
        }
    }
}

void Connections::follow_net_chain(int index) {
    clear_net_marks();
    marked_net_ = index;
    const auto& t = m_.tables;
    if (index < 0 || index >= t.connection_count) {
        return;
    }
    int pin = 0;
    const int source = m_.services.find_chain_source(index, pin);
    if (source >= 0) {
        walk_net_chain(source, pin, t.connection_count, [this](int row, int p, std::vector<int>* list, bool stop) {
            mark_leaving(row, p, list, stop);
        });
    }
    // Done even if no chain source was found: the connection itself and those sharing its source
    // pin are marked in either case.
    marks_[size_t(index)] = 1;
    const auto& own = t.connection(index);
    mark_leaving(own.source_row, own.source_pin, nullptr, false);
}

void Connections::extend_bounding_box(int32_t x, int32_t y) {
    // The first point sets both corners; comparing it with the old limits would keep a stale box.
    if (!box_valid_) {
        box_min_x_ = box_max_x_ = x;
        box_min_y_ = box_max_y_ = y;
        box_valid_ = true;
        return;
    }
    box_min_x_ = std::min(box_min_x_, x), box_max_x_ = std::max(box_max_x_, x);
    box_min_y_ = std::min(box_min_y_, y), box_max_y_ = std::max(box_max_y_, y);
}

namespace {

// The movable segments of a polyline: start element p, start and end point.
template <class F> void for_movable_segments(const Polyline& line, F&& f) {
    // The segments touching the pins are left out because they have no offset. A line of 22
    // elements gives p from 4 to 16, so (p - 4) / 2 runs from 0 to 6.
    for (int32_t p = 4; p < line.size() - 4; p += 2) {
        f(p, line.at(p), line.at(p + 2));
    }
}

} // namespace

// Axis 1 pulls vertical segments onto x, axis 2 horizontal ones onto y, if they lie near enough
// and span the other coordinate. The difference is added to the offset: a segment at 100 with x
// 106 gains 6. Distances are taken from the line as it was before the first change.
void Connections::align_net_partner(int32_t x, int32_t y, int connection, int32_t axis) {
    auto& t = m_.tables;
    if (connection < 0 || connection >= t.connection_count) {
        return;
    }
    const Polyline line = connection_polyline(connection);
    auto& route = t.route_table[size_t(connection)];
    for_movable_segments(line, [&](int32_t p, Point a, Point b) {
        auto& r = route[size_t((p - 4) / 2)];
        if (axis == 1 && a.x == b.x && is_within_distance(a.x, 10, x) && is_in_range(a.y, b.y, y)) {
            r += x - a.x;
        } else if (axis == 2 && a.y == b.y && is_within_distance(a.y, 10, y) && is_in_range(a.x, b.x, x)) {
            r += y - a.y;
        }
    });
}

// Differs from align_net_partner in what counts as near: the segment must lie within the collected
// bounding box widened by 5, however far it is from the target. Without a box nothing moves.
void Connections::align_net_partner_in_box(int32_t x, int32_t y, int connection, int32_t axis) {
    auto& t = m_.tables;
    if (!box_valid_ || connection < 0 || connection >= t.connection_count) {
        return;
    }
    const Polyline line = connection_polyline(connection);
    auto& route = t.route_table[size_t(connection)];
    for_movable_segments(line, [&](int32_t p, Point a, Point b) {
        auto& r = route[size_t((p - 4) / 2)];
        if (axis == 1 && a.x == b.x && is_in_range(box_min_x_ - 5, box_max_x_ + 5, a.x) && is_in_range(a.y, b.y, y)) {
            r += x - a.x;
        } else if (axis == 2 && a.y == b.y && is_in_range(box_min_y_ - 5, box_max_y_ + 5, a.y) &&
                   is_in_range(a.x, b.x, x)) {
            r += y - a.y;
        }
    });
}

// Keeps the line for get_segment_point, which therefore reads the connection counted last, in the
// shape it had then.
int32_t Connections::count_connection_segments(int index) {
    segment_copy_ = connection_polyline(index);
    return segment_copy_.size();
}

// Direction is that of the segment leaving point k: 1 vertical, 2 horizontal. It is 3 for the last
// point, for a segment without length and for a k out of range, which also gives position 0, 0.
void Connections::get_segment_point(int32_t k, int32_t& x, int32_t& y, int32_t& direction) const {
    const int32_t n = segment_copy_.point_count();
    if (k < 0 || k >= n) {
        x = y = 0;
        direction = 3;
        return;
    }
    const Point p = segment_copy_.point(k);
    x = p.x, y = p.y;
    direction = 3;
    if (k + 1 < n) {
        const Point q = segment_copy_.point(k + 1);
        if (p.x == q.x && p.y != q.y) {
            direction = 1;
        } else if (p.y == q.y && p.x != q.x) {
            direction = 2;
        }
    }
}

int32_t Connections::point_on_parallel_segment(int32_t x, int32_t y, int connection, int32_t direction) const {
    if (connection < 0 || connection >= m_.tables.connection_count) {
        return 0;
    }
    const Polyline line = connection_polyline(connection);
    // Unlike the movable segments, the first and last ones at the pins are tested too.
    for (int32_t p = 2; p < line.size() - 2; p += 2) {
        const Point a = line.at(p), b = line.at(p + 2);
        if (a == b) {
            continue;
        }
        if (direction == 1 && a.x == b.x && is_within_distance(a.x, 2, x) && is_in_range(a.y, b.y, y)) {
            return 1;
        }
        if (direction == 2 && a.y == b.y && is_within_distance(a.y, 2, y) && is_in_range(a.x, b.x, x)) {
            return 1;
        }
    }
    return 0;
}

// Collects the connectors that refer to a variable block. References count from 1, so row 4 is
// matched by the value 5. Other block types leave the list empty, and connectors beyond
// kMaxNetPartners are not taken.
void Connections::find_net_partners(int row) {
    partner_count_ = 0;
    partner_cursor_ = 0;
    const int type = block_type_of_row(row);
    if (type != model::kTypeYVar && type != model::kTypeZVar) {
        return;
    }
    for (int r = 0; r < m_.tables.block_count && partner_count_ < kMaxNetPartners; ++r) {
        const int kind = block_type_of_row(r);
        if ((kind == model::kTypeXPin || kind == model::kTypeDPin) && m_.services.get_row_param(r) == row + 1) {
            partners_[size_t(partner_count_++)] = r;
        }
    }
}

// Steps round the list: with three partners the fourth call gives the first again. Returns -1 when
// there are none, which also avoids a remainder by 0.
int Connections::next_net_partner() {
    if (partner_count_ == 0) {
        return -1;
    }
    const int row = partners_[size_t(partner_cursor_)];
    partner_cursor_ = (partner_cursor_ + 1) % partner_count_;
    return row;
}

} // namespace zm::editor
