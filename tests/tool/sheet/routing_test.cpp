/*
 * Pins down how connections between block pins become polylines and how connections are grouped
 * into nets. The Routing tests call route_polyline directly with hand-made ends, so a wrong corner
 * shows without a model behind it. The Connections tests work on a real sheet instead: they add
 * blocks and connections through the fixture, then ask the sheet's connections object for pins,
 * marks, partners and shifted segments. That object keeps state between calls, such as the marked
 * net, the partner cycle and the bounding box, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <random>

#include "sheet_fixture.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/model/block_types.h"
#include "tests/support/build_paths.h"

using namespace zm::editor;
using namespace zm::editor::test;
using zm::platform::Point;

namespace {

// Copies through the public count and accessor, keeping repeated points, which corners() then
// removes.
std::vector<Point> points(const Polyline& l) {
    std::vector<Point> v;
    for (int32_t i = 0; i < l.point_count(); ++i) {
        v.push_back(l.point(i));
    }
    return v;
}

// Consecutive equal points collapsed: the shape as drawn.
std::vector<Point> corners(const Polyline& l) {
    // Only neighbours are compared: (103,50), (103,50), (103,80) becomes two corners, while a path
    // that returns to an earlier point later on keeps both visits.
    std::vector<Point> v;
    // The vector returned by points() lives until the loop ends, because the range itself is bound
    // to it; p may therefore refer into it.
    for (const Point& p : points(l)) {
        if (v.empty() || v.back() != p) {
            v.push_back(p);
        }
    }
    return v;
}

// In an end the third number is the pin code (16 analog out, 32 digital out, 48 analog in, 64
// digital in) and the fourth the pin number, which starts at 7. Mode 0 routes automatically, 1
// uses the older offsets and 2 adds the route row. The size belongs to the uncollapsed polyline,
// so it is 22 for two ends of the same signal and 16 for a mixed pair, however many corners are
// left.
struct RouteCase {
    const char* what;
    RouteEnd source, dest;
    int32_t mode;
    zm::model::route_row route;
    int32_t size;
    std::vector<Point> shape;
};

} // namespace

TEST(Routing, ShapesOfEveryPinCombination) {
    // An output leaves its pin by 3 units for each output position, so pin 7 turns at 100 + 3 =
    // 103, pin 8 at 106 and pin 9 at 109. With R0 = 20 the turn is at 100 + 3 + 20 = 123. Mode 1
    // counts with the raw pin number: 3 * 7 + 3 = 24 gives 124. Backward routes cross at the
    // midpoint, y = (50 + 80) / 2 = 65 for the analog case and x = (100 + 200) / 2 = 150 for the
    // digital one.
    const RouteEnd ao1{100, 50, 16, 7}, ai1{300, 80, 48, 7};
    const std::vector<RouteCase> cases = {
        {"forward analog", ao1, ai1, 0, {}, 22, {{100, 50}, {103, 50}, {103, 80}, {300, 80}}},
        {"backward analog: down to the middle, left, into the input", ao1, {60, 80, 48, 7}, 0, {}, 22,
         {{100, 50}, {103, 50}, {103, 65}, {57, 65}, {57, 80}, {60, 80}}},
        {"second output turns 6 units out", {100, 50, 16, 8}, ai1, 2, {}, 22,
         {{100, 50}, {106, 50}, {106, 80}, {300, 80}}},
        {"third output 9 units", {100, 50, 16, 9}, ai1, 2, {}, 22, {{100, 50}, {109, 50}, {109, 80}, {300, 80}}},
        {"R0 moves the vertical segment", ao1, ai1, 2, {20, 0, 0, 0, 0, 0, 0}, 22,
         {{100, 50}, {123, 50}, {123, 80}, {300, 80}}},
        {"route ignored in automatic mode", ao1, ai1, 0, {20, 5, 5, 5, 5, 5, 5}, 22,
         {{100, 50}, {103, 50}, {103, 80}, {300, 80}}},
        {"older engineering offsets: 3k+3", ao1, ai1, 1, {}, 22, {{100, 50}, {124, 50}, {124, 80}, {300, 80}}},
        {"digital down into digital from above", {100, 50, 32, 7}, {200, 150, 64, 7}, 0, {}, 22,
         {{100, 50}, {100, 53}, {200, 53}, {200, 147}, {200, 150}}},
        {"digital backwards goes round through the middle x", {100, 150, 32, 7}, {200, 50, 64, 7}, 0, {}, 22,
         {{100, 150}, {100, 153}, {150, 153}, {150, 47}, {200, 47}, {200, 50}}},
        {"analog out into a digital input", ao1, {200, 150, 64, 7}, 0, {}, 16,
         {{100, 50}, {103, 50}, {103, 147}, {200, 147}, {200, 150}}},
        {"digital out into an analog input", {100, 50, 32, 7}, ai1, 0, {}, 16,
         {{100, 50}, {100, 53}, {297, 53}, {297, 80}, {300, 80}}},
    };
    for (const auto& c : cases) {
        const Polyline l = route_polyline(c.source, c.dest, c.mode, c.route);
        EXPECT_EQ(l.size(), c.size) << c.what;
        // Compared without repeats, since a straight or short route still holds its unused bends
        // as equal points.
        EXPECT_EQ(corners(l), c.shape) << c.what;
        EXPECT_EQ(l.point(0), (Point{c.source.x, c.source.y})) << c.what;
        EXPECT_EQ(l.point(l.point_count() - 1), (Point{c.dest.x, c.dest.y})) << c.what;
    }
    // The signal flag picks the binary pen for a digital source, also one routed as analog.
    EXPECT_EQ(route_polyline(ao1, ai1, 0, {}).signal(), 1);
    EXPECT_EQ(route_polyline({100, 50, 32, 7}, ai1, 0, {}).signal(), 2);
    // Code 18 divides down to the analog output kind, 18 / 16 = 1, and yet has to give the digital
    // signal flag.
    EXPECT_EQ(route_polyline({100, 50, 18, 7}, ai1, 0, {}).signal(), 2);
}

TEST(Routing, ExtentsCountEveryPointButTheFirstPlusTheScroll) {
    Extents e;
    // The destination lies to the left, so the route turns back: x runs 500, 503, 503, 297, 297,
    // 300 and y ends at 80. The largest x is therefore the stub at 503, not either pin, and the
    // scroll of 10 and 20 is added on top.
    e.raise(route_polyline({500, 50, 16, 7}, {300, 80, 48, 7}, 0, {}), 10, 20);
    EXPECT_EQ(e.max_x, 503 + 10);
    EXPECT_EQ(e.max_y, 80 + 20);
    EXPECT_EQ(e.max_part_x, 513);
}

// Whatever positions, offsets and pin numbers a connection holds, the points saturate at
// the ends of an int instead of wrapping round.
TEST(Routing, FarPositionsOffsetsAndPinsSaturate) {
    const RouteEnd ai1{300, 80, 48, 7};
    // The stub alone still fits, 2147483000 + 3, but adding R0 = INT32_MAX exceeds the range; a
    // wrapped sum would put the corner far to the left.
    const Polyline far_offset =
        route_polyline({2147483000, 50, 16, 7}, ai1, 2, {INT32_MAX, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(far_offset.point(1), (Point{INT32_MAX, 50}));
    // Here the product of 3 units and the pin position overflows, before any offset is added.
    const Polyline far_pin = route_polyline({100, 50, 16, INT32_MAX}, ai1, 2, {});
    EXPECT_EQ(far_pin.point(1).x, INT32_MAX);
    // A digital source leaves vertically, so R0 acts on y and the lower end of the range is the
    // one reached.
    const Polyline low =
        route_polyline({100, -2147483000, 32, 7}, {200, 150, 64, 7}, 2, {INT32_MIN, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(low.point(1), (Point{100, INT32_MIN}));
    Extents e;
    // Adding the scroll has to saturate as well: INT32_MAX + 10 stays at INT32_MAX.
    e.raise(far_offset, 10, 20);
    EXPECT_EQ(e.max_x, INT32_MAX);
}

TEST(Connections, PinKindsAndPositionsFromTheSymbols) {
    SheetOn f(33, zm::test::bin_dir());
    auto& conn = f.sheet->connections;
    const int var = f.block(zm::model::kTypeYVar, 2300, 120, 48);
    const int pin = f.block(zm::model::kTypeXPin, 2301, 480, 48);
    int32_t x = 0, y = 0, base = 0;
    EXPECT_EQ(conn.get_pin_coordinates(var, 7, x, y), kAnalogIn);
    EXPECT_EQ(conn.get_pin_position(var, 7, base), 48);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(conn.get_pin_coordinates(pin, 7, x, y), kAnalogOut);
    // Pin coordinates are the block's origin plus the offset its symbol gives, so the expected
    // values follow the symbol table rather than fixed numbers.
    const auto p = f.symbols->pin_position(f.t().row(pin).type_index, 7);
    ASSERT_TRUE(p);
    EXPECT_EQ(x, 480 + p->x);
    EXPECT_EQ(y, 48 + p->y);
    // The variable has the single pin 7; numbers on both sides of it must report no pin.
    EXPECT_EQ(conn.get_pin_coordinates(var, 8, x, y), kPinNone);
    EXPECT_EQ(conn.get_pin_coordinates(var, 6, x, y), kPinNone);
    // Library pins: every kind keeps its group base.
    for (int i = 0; i < f.m().types.type_count(); ++i) {
        const int type = f.m().types.get_block_type_of_index(i);
        if (zm::model::is_fixed_block_type(type)) {
            continue;
        }
        const int row = f.block(type, 100 + i, 0, 0);
        const auto d = f.symbols->type_descriptor(i);
        ASSERT_GE(d.size(), 7u);
        // Pins are numbered in groups: analog outputs (d[5]), digital outputs (d[3]), analog
        // inputs (d[4]), then digital inputs (d[2]). A group's base is the sum of the counts
        // before it. With d[5] = 2, d[3] = 1 and d[4] = 3 the bases would be 0, 2, 3 and 6.
        const int32_t expected[] = {0, d[5], d[5] + d[3], d[5] + d[3] + d[4]};
        for (int32_t k = 0; k < d[2] + d[3] + d[4] + d[5]; ++k) {
            const int32_t code = conn.get_pin_position(row, 7 + k, base);
            ASSERT_NE(code, 0) << "type " << type << " pin " << k;
            // Codes 18 and 52 are digital pins that plain division would place among the analog
            // ones, as 18 / 16 = 1 and 52 / 16 = 3, so they are mapped by hand. The kind runs from
            // 1 to 4 and indexes expected[] after subtracting 1.
            const int kind = code == 18 ? 2 : code == 52 ? 4 : code / 16;
            EXPECT_EQ(base, expected[kind - 1]) << "type " << type << " pin " << k;
        }
        // The row is removed before the next type is added, so rows do not pile up over the whole
        // library.
        f.m().project.delete_block_row(row);
    }
}

namespace {

// A net: source -> Y-Var "A"; X-Pin(A) -> Y-Var "B"; X-Pin(B) -> Y-Var "C"; X-Pin(C) -> sink.
struct NetFixture : SheetOn {
    // Block members hold block rows; the c_ members hold connection indexes. The two number ranges
    // are separate and must not be mixed in calls.
    int src, var_a, pin_a, var_b, pin_b, var_c, pin_c, sink, other;
    int c_src_a, c_pin_a_b, c_pin_b_c, c_pin_c_sink, c_other;
    NetFixture() : SheetOn(33, zm::test::bin_dir()) {
        using namespace zm::model;
        src = block(kTypeXPin, 2300, 0, 0); // a plain output: an unconnected connector
        var_a = block(kTypeYVar, 2301, 300, 0);
        name(var_a, "A");
        pin_a = block(kTypeXPin, 2302, 0, 100);
        // A connector stores its variable's row plus one: a variable in row 1 is stored as 2.
        // Storing the bare row would tie the pin to the block before it.
        t().int_value(pin_a, 0) = var_a + 1;
        var_b = block(kTypeYVar, 2303, 300, 140);
        name(var_b, "B");
        pin_b = block(kTypeXPin, 2304, 0, 200);
        t().int_value(pin_b, 0) = var_b + 1;
        var_c = block(kTypeYVar, 2305, 300, 200);
        name(var_c, "C");
        pin_c = block(kTypeXPin, 2306, 0, 300);
        t().int_value(pin_c, 0) = var_c + 1;
        sink = block(kTypeYVar, 2307, 300, 300);
        name(sink, "D");
        other = block(kTypeXPin, 2308, 0, 400);
        c_src_a = connect(src, 7, var_a, 7);
        c_pin_a_b = connect(pin_a, 7, var_b, 7);
        c_pin_b_c = connect(pin_b, 7, var_c, 7);
        c_pin_c_sink = connect(pin_c, 7, sink, 7);
        // A separate connection that shares no block or name with the chain, to show that marking
        // does not spread.
        c_other = connect(other, 7, block(kTypeYVar, 2309, 300, 400), 7);
    }
};

} // namespace

TEST(Connections, NetFollowsTwoNamedHopsAndStopsAtTheThird) {
    NetFixture f;
    auto& conn = f.sheet->connections;
    conn.follow_net_chain(f.c_src_a);
    // The second argument of get_net_mark only says whether something is selected; this large
    // value and the plain 1 further down serve equally well.
    const int32_t sel = f.c_src_a + 10000;
    EXPECT_EQ(conn.get_net_mark(f.c_src_a, sel), 1);
    EXPECT_EQ(conn.get_net_mark(f.c_pin_a_b, sel), 1);
    EXPECT_EQ(conn.get_net_mark(f.c_pin_b_c, sel), 1);
    EXPECT_EQ(conn.get_net_mark(f.c_pin_c_sink, sel), 0) << "a third named hop is not followed";
    EXPECT_EQ(conn.get_net_mark(f.c_other, sel), 0);
    EXPECT_EQ(conn.get_net_mark(f.c_src_a, 0), 0) << "marks count only while a connection is selected";
    // From the middle of the chain the walk goes back to the source first.
    conn.follow_net_chain(f.c_pin_b_c);
    EXPECT_EQ(conn.get_net_mark(f.c_src_a, 1), 1);
    // The net is remembered by the connection the walk was started from, not by the source it went
    // back to.
    EXPECT_EQ(conn.marked_net(), f.c_pin_b_c);
}

// The check groups nets from one index instead of following each chain; the groups must
// be those of following each chain in turn: pins on pins, several pins of one variable,
// pins of nothing or of a missing row, chains that come back to their start.
TEST(Connections, CheckGroupsNetsAsFollowingEachChainInTurn) {
    using namespace zm::model;
    // A fixed seed, so that a round reported as failing comes up again when the same build is
    // rerun.
    std::mt19937 random(7);
    const int kinds[] = {kTypeXPin, kTypeDPin, kTypeYVar, kTypeZVar};
    for (int round = 0; round < 60; ++round) {
        NetFixture f;
        auto& t = f.t();
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        const int blocks = 6 + pick(30);
        for (int b = 0; b < blocks; ++b) {
            const int type = kinds[pick(4)];
            const int row = f.block(type, 2400 + b, 12 * pick(60), 12 * pick(60));
            if (row >= 0 && (type == kTypeXPin || type == kTypeDPin)) {
                // Gives -1 up to block_count + 1. As rows are stored plus one, -1 and 0 name no
                // variable and block_count + 1 names a row that does not exist yet; a block added
                // later may still fill it.
                t.int_value(row, 0) = pick(t.block_count + 3) - 1;
            }
        }
        // Between two and just under four connections per block, with one end in four on the
        // second pin, so that shared pins, branches and loops turn up often.
        for (int c = 0, n = blocks * 2 + pick(blocks * 2); c < n; ++c) {
            f.connect(pick(t.block_count), kFirstPin + (pick(4) == 0), pick(t.block_count),
                      kFirstPin + (pick(4) == 0));
        }
        auto& conn = f.sheet->connections;
        std::vector<int> followed(size_t(t.connection_count), -1);
        for (int c = 0; c < t.connection_count; ++c) {
            // Going upwards and skipping grouped connections makes the lowest index the name of
            // its group.
            if (followed[size_t(c)] >= 0) {
                continue;
            }
            conn.follow_net_chain(c);
            followed[size_t(c)] = c;
            for (int o = 0; o < t.connection_count; ++o) {
                // The first group to reach a connection keeps it. Overwriting here would let a
                // later chain take members from an earlier one, and the result would depend on the
                // last walk.
                if (followed[size_t(o)] < 0 && conn.get_net_mark(o, 1) != 0) {
                    followed[size_t(o)] = c;
                }
            }
        }
        ASSERT_EQ(group_connection_nets(f.m()), followed) << "round " << round;
    }
}

TEST(Connections, NetPartnersCycleThroughTheConnectorsOfAVariable) {
    NetFixture f;
    auto& conn = f.sheet->connections;
    // A second connector on variable A, so the cycle has two stops before it starts over.
    const int second = f.block(zm::model::kTypeXPin, 2310, 600, 0);
    f.t().int_value(second, 0) = f.var_a + 1;
    conn.find_net_partners(f.var_a);
    EXPECT_EQ(conn.next_net_partner(), f.pin_a);
    EXPECT_EQ(conn.next_net_partner(), second);
    EXPECT_EQ(conn.next_net_partner(), f.pin_a);
    // Starting from a connector instead of a variable leaves the cycle empty, although another
    // connector names the same variable.
    conn.find_net_partners(f.pin_a);
    EXPECT_EQ(conn.next_net_partner(), -1);
}

TEST(Connections, AlignmentAndParallelSegments) {
    NetFixture f;
    auto& conn = f.sheet->connections;
    auto& t = f.t();
    // Two forward connections whose vertical segments lie 2 and 3 units apart.
    t.connection(f.c_pin_a_b).route_points = 2;
    // Points 4 and 6 are positions in the uncollapsed polyline, so they stay the ends of the
    // vertical segment even when bends coincide.
    const Polyline a = conn.connection_polyline(f.c_pin_a_b);
    const Point v = a.at(4); // start of the vertical segment
    const Point w = a.at(6);
    EXPECT_EQ(v.x, w.x);
    // The middle keeps the probe away from both ends of the segment, so only the sideways distance
    // decides.
    const int32_t mid_y = (v.y + w.y) / 2;
    EXPECT_EQ(conn.point_on_parallel_segment(v.x + 2, mid_y, f.c_pin_a_b, 1), 1);
    EXPECT_EQ(conn.point_on_parallel_segment(v.x + 3, mid_y, f.c_pin_a_b, 1), 0);
    EXPECT_EQ(conn.point_on_parallel_segment(v.x + 2, mid_y, f.c_pin_a_b, 2), 0);

    // A partner segment within 10 units that spans the point is moved onto it.
    conn.align_net_partner(v.x + 10, mid_y, f.c_pin_a_b, 1);
    // The shift is stored in R0 of the connection: moving the segment from v.x to v.x + 10 adds
    // 10.
    EXPECT_EQ(t.route_table[size_t(f.c_pin_a_b)][0], 10);
    EXPECT_EQ(conn.connection_polyline(f.c_pin_a_b).at(4).x, v.x + 10);
    // The segment now stands at v.x + 10, so the distance is measured from there.
    conn.align_net_partner(v.x + 10 + 11, mid_y, f.c_pin_a_b, 1);
    EXPECT_EQ(t.route_table[size_t(f.c_pin_a_b)][0], 10) << "11 units away stays";

    // The box variant works only with a valid box widened by 5.
    conn.reset_bounding_box();
    conn.align_net_partner_in_box(v.x, mid_y, f.c_pin_a_b, 1);
    EXPECT_EQ(t.route_table[size_t(f.c_pin_a_b)][0], 10);
    // One point makes the box valid. Widened by 5 it reaches from v.x to v.x + 10, which just
    // takes in both the target and the segment's present place.
    conn.extend_bounding_box(v.x + 5, mid_y);
    conn.align_net_partner_in_box(v.x, mid_y, f.c_pin_a_b, 1);
    EXPECT_EQ(t.route_table[size_t(f.c_pin_a_b)][0], 0);
}

TEST(Connections, RouteTransferFollowsTheOldRouteUpToTheSegment) {
    NetFixture f;
    auto& t = f.t();
    auto& conn = f.sheet->connections;
    // The old connection has its vertical segment moved by 30; a new one from the same
    // source to another input takes it over.
    t.connection(f.c_src_a).route_points = 2;
    t.route_table[size_t(f.c_src_a)] = {30, 0, 0, 0, 0, 0, 0};
    const int extra = f.block(zm::model::kTypeYVar, 2311, 300, 40);
    const int fresh = f.connect(f.src, 7, extra, 7);
    // The two routes differ only in their destination, and point 4 still lies at the source's
    // height, so it must agree exactly once R0 is copied.
    conn.route_transfer(f.c_src_a, fresh, 6);
    EXPECT_EQ(t.connection(fresh).route_points, 2);
    EXPECT_EQ(t.route_table[size_t(fresh)][0], 30);
    EXPECT_EQ(conn.connection_polyline(fresh).at(4), conn.connection_polyline(f.c_src_a).at(4));
    // A limit below 3 transfers nothing.
    t.route_table[size_t(fresh)].fill(0);
    conn.route_transfer(f.c_src_a, fresh, 2);
    EXPECT_EQ(t.route_table[size_t(fresh)][0], 0);
}
