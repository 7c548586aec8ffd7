/*
 * Changes the routes of stored connections and looks for connections of different nets that lie on
 * one another. The route commands work on the selected connection, write to the connection and
 * route tables and end in a repaint. The check turns the connections into polylines, puts their
 * segments into a grid, groups the connections into nets and then looks up the ends of each
 * straight stretch in that grid. Its findings carry sheet points, to which the view scrolls and
 * which the text report prints. The net marks are shared with the rest of the editor, so the check
 * finishes by marking the selected connection's net again.
 */
#include "tool/sheet/sheet_edit.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

// The commands on whole connections and nets: the automatic route back, aligning a net
// to a moved segment and the check for connections of different nets on top of each other.
namespace zm::editor {

using cmd::kRepaint;

// With nothing selected, selected_connection is 0 and c becomes -10000, so the range test also
// covers that case.
void SheetEditor::reset_connection_route() {
    auto& t = m().tables;
    const int c = s_.selected_connection - 10000;
    if (c < 0 || c >= t.connection_count) {
        return;
    }
    auto edit = edit_and_repaint();
    // Zero route points stand for the automatic route. The offsets in route_table stay behind;
    // align_net_connections clears them when it gives the connection route points again.
    t.connection(c).route_points = 0;
    m().hooks.window.enable_command(10, false);
    edit.commit();
}

// With use_box the call belongs to a running drag, whose edit is already open, so the change is
// only reported through modified(). Without it the function opens and commits an edit of its own.
// Nothing happens unless a connection is selected and segment_axis names a direction.
void SheetEditor::align_net_connections(bool use_box) {
    auto& t = m().tables;
    const int selected = s_.selected_connection - 10000;
    if (selected < 0 || selected >= t.connection_count || segment_axis == 0) {
        return;
    }
    // After a drag the press began the edit; F7 on its own is one here.
    std::optional<model::Project::Edit> edit;
    if (!use_box) {
        edit.emplace(m().project.begin_edit());
    }
    // The segment's last position plus the offset at which it was grabbed; every partner in the
    // net is aligned to this one point.
    const Point at{segment_last.x + segment_grab.x, segment_last.y + segment_grab.y};
    for (int c = 0; c < t.connection_count; ++c) {
        if (c != selected && s_.connections.get_net_mark(c, s_.selected_connection) == 0) {
            continue;
        }
        auto& con = t.connection(c);
        // A connection on the automatic route has no offsets to adjust. It gets two route points
        // and a zeroed route row, so that offsets left from an earlier manual route don't come
        // back.
        if (con.route_points == 0) {
            con.route_points = 2;
            t.route_table[size_t(c)] = {};
        }
        if (use_box) {
            s_.connections.align_net_partner_in_box(at.x, at.y, c, segment_axis);
        } else {
            s_.connections.align_net_partner(at.x, at.y, c, segment_axis);
        }
    }
    s_.connections.reset_bounding_box();
    if (edit) {
        edit->commit();
    } else {
        modified();
    }
    command(kRepaint);
}

namespace {

// Segments of every connection in buckets of the sheet, so that a point meets only the
// segments near it: the check then grows with the number of connections, not its square.
class SegmentIndex {
public:
    // Side of a square bucket in sheet units.
    static constexpr int32_t kCell = 64;
    struct Entry {
        int connection;
        Point a, b;
    };

    // Enters the segment in every bucket that its box touches, widened by 2 on each side. That is
    // the tolerance the check uses, so near() need look in one bucket only. A vertical segment at
    // x = 63 from y = 10 to 100 covers x 61 to 65 and y 8 to 102, hence buckets 0 and 1 both ways,
    // four in all; a point at x = 65 still meets it.
    void add(int connection, Point a, Point b) {
        const int32_t x0 = cell(std::min(a.x, b.x) - 2), x1 = cell(std::max(a.x, b.x) + 2);
        const int32_t y0 = cell(std::min(a.y, b.y) - 2), y1 = cell(std::max(a.y, b.y) + 2);
        const size_t e = entries_.size();
        entries_.push_back({connection, a, b});
        for (int32_t cx = x0; cx <= x1; ++cx) {
            for (int32_t cy = y0; cy <= y1; ++cy) {
                cells_[key(cx, cy)].push_back(e);
            }
        }
    }
    // Calls f once for each segment entered in p's bucket. Such a segment can still be up to a
    // bucket away from p, so the caller has to test the exact position.
    template <class F> void near(Point p, F&& f) const {
        const auto it = cells_.find(key(cell(p.x), cell(p.y)));
        if (it != cells_.end()) {
            for (size_t e : it->second) {
                f(entries_[e]);
            }
        }
    }

private:
    // Rounds down for negative values too: -1 and -64 give -1, and -65 gives -2. Plain division
    // would put -63 to 63 into one bucket of double width.
    static int32_t cell(int32_t v) { return v >= 0 ? v / kCell : (v - kCell + 1) / kCell; }
    // The cast to unsigned keeps a negative cy from spreading its sign into the half that holds
    // cx.
    static int64_t key(int32_t cx, int32_t cy) { return (int64_t(cx) << 32) ^ uint32_t(cy); }
    std::vector<Entry> entries_;
    std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

// follow_net_chain's marking done on indexes: the same walk (source of the chain,
// connections leaving it, pin blocks of the variables they feed, two levels deep) in the
// same order, but each step looks up what it needs instead of scanning every connection.
class NetIndex {
public:
    // Reads the tables once and keeps references to them, so the model must not change while the
    // index is in use.
    explicit NetIndex(const model::Model& m) : m_(m), t_(m.tables) {
        const int n = t_.connection_count;
        const int rows = t_.block_count;
        kind_.resize(size_t(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r) {
            kind_[size_t(r)] = m.services.get_row_kind(r);
        }
        first_feeding_.assign(size_t(std::max(rows, 0)), -1);
        order_.resize(size_t(n));
        for (int c = 0; c < n; ++c) {
            order_[size_t(c)] = c;
            const int dest = t_.connection(c).dest_row;
            // Only the first connection into a row is kept, which is the one a scan in ascending
            // order would find.
            if (dest >= 0 && dest < rows && first_feeding_[size_t(dest)] < 0) {
                first_feeding_[size_t(dest)] = c;
            }
        }
        // Connections grouped by where they leave, ascending within a group.
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return key_of(a) < key_of(b); });
        // Equal keys are neighbours after the sort, so a new group starts where the key changes.
        // If connections 0, 1 and 2 leave (5,0), (2,1) and (5,0), the order is 1, 0, 2 and the
        // groups are the half-open ranges 0 to 1 and 1 to 3.
        for (size_t i = 0; i < order_.size(); ++i) {
            const int64_t key = key_of(order_[i]);
            if (i == 0 || key != key_of(order_[i - 1])) {
                group_of_key_[key] = int(groups_.size());
                groups_.push_back({int(i), int(i)});
            }
            ++groups_.back().end;
        }
        cursor_.resize(groups_.size());
        cursor_stamp_.assign(groups_.size(), 0);
        mark_stamp_.assign(size_t(n), 0);
        // Pin blocks by the variable row + 1 they refer to, ascending.
        for (int r = 0; r < rows; ++r) {
            if (is_pin(r)) {
                pins_of_ref_[param(r)].push_back(r);
            }
        }
    }

    // What follow_net_chain(index) marks, passed to `take` once per connection.
    // Chains from a source already walked, and connections leaving a place already
    // taken, are skipped: everything they mark was taken then.
    template <class F> void mark_net(int index, F&& take) {
        // A new stamp makes the marks and cursors of the previous call stale without clearing the
        // arrays. They start at 0 and the first call uses 1, so nothing counts as marked at the
        // beginning.
        ++stamp_;
        // Refers to the caller's function and therefore serves only until this call returns.
        take_ = [&](int c) { take(c); };
        if (index < 0 || index >= t_.connection_count) {
            return;
        }
        int pin = 0;
        const int source = chain_source(index, pin);
        // The insert reports true only the first time this source and pin are met; a chain without
        // a source gives -1 and isn't walked.
        if (source >= 0 && walked_sources_.insert(key(source, pin)).second) {
            walk_net_chain(source, pin, t_.connection_count,
                           [this](int row, int p, std::vector<int>* list, bool stop) { mark_leaving(row, p, list, stop); });
        }
        // The connection itself and those leaving the same pin are marked apart from the walk,
        // because the chain's source may be another block or may not exist.
        mark(index);
        const auto& own = t_.connection(index);
        if (taken_places_.insert(key(own.source_row, own.source_pin)).second) {
            mark_leaving(own.source_row, own.source_pin, nullptr, false);
        }
    }

private:
    struct Group {
        int begin, end;
    };

    static int64_t key(int row, int pin) { return (int64_t(row) << 32) ^ uint32_t(pin); }
    int64_t key_of(int c) const { return key(t_.connection(c).source_row, t_.connection(c).source_pin); }
    // Rows outside the cached table are passed on to the service instead of being read from the
    // vector.
    int kind(int row) const {
        return row >= 0 && row < int(kind_.size()) ? kind_[size_t(row)] : m_.services.get_row_kind(row);
    }
    bool is_pin(int row) const { return kind(row) == model::kTypeXPin || kind(row) == model::kTypeDPin; }
    bool is_var(int row) const { return kind(row) == model::kTypeYVar || kind(row) == model::kTypeZVar; }
    int param(int row) const { return m_.services.get_row_param(row); }

    bool marked(int c) const { return mark_stamp_[size_t(c)] == stamp_; }
    void mark(int c) {
        if (!marked(c)) {
            mark_stamp_[size_t(c)] = stamp_;
            take_(c);
        }
    }

    // TableServices::find_chain_source with the feeding connection looked up.
    int chain_source(int connection, int& pin_out) const {
        // Goes upstream: a connection leaving a pin block is traced to the variable that block
        // refers to, then to the first connection feeding that variable. With a parameter of 8 the
        // variable is in row 7, and first_feeding_[7] is the next connection. pin_out is set only
        // when a row is returned, not with -1.
        int c = connection;
        // The step limit ends the search when variables and pin blocks feed each other in a ring
        // that doesn't pass through the starting connection.
        for (int step = 0; step < 101; ++step) {
            const model::connection_row& con = t_.connection(c);
            const int src = con.source_row;
            if (!is_pin(src)) {
                pin_out = con.source_pin;
                return src;
            }
            // A reference of 0 or beyond the table leads nowhere, so the pin block itself counts
            // as the source.
            const int ref = param(src);
            if (ref <= 0 || ref > t_.block_count) {
                pin_out = con.source_pin;
                return src;
            }
            const int feeding = first_feeding_[size_t(ref - 1)];
            if (feeding < 0 || feeding == connection) {
                return -1;
            }
            c = feeding;
        }
        return -1;
    }

    // TableServices::follow_chain_to_net(c, 20) from the index.
    std::vector<int> pins_fed_by(int c) const {
        const int var = t_.connection(c).dest_row;
        if (!is_var(var)) {
            return {};
        }
        const auto it = pins_of_ref_.find(var + 1);
        if (it == pins_of_ref_.end()) {
            return {};
        }
        // The rows were entered in ascending order, so the cut at 20 keeps the lowest ones.
        return std::vector<int>(it->second.begin(), it->second.begin() + std::min<ptrdiff_t>(20, ssize(it->second)));
    }

    // Connections::mark_leaving on the group: within one walk every connection before
    // the group's cursor is marked, so it resumes there instead of at the start.
    void mark_leaving(int row, int pin, std::vector<int>* list, bool stop_at_list) {
        const auto it = group_of_key_.find(key(row, pin));
        if (it == group_of_key_.end()) {
            return;
        }
        const size_t g = size_t(it->second);
        // The first visit to a group within this stamp starts at the group's beginning; later
        // visits go on where the last one stopped.
        if (cursor_stamp_[g] != stamp_) {
            cursor_stamp_[g] = stamp_;
            cursor_[g] = groups_[g].begin;
        }
        while (cursor_[g] < groups_[g].end) {
            const int c = order_[size_t(cursor_[g]++)];
            if (marked(c)) {
                continue;
            }
            mark(c);
            // With stop_at_list the function returns after the first connection that feeds pin
            // blocks and hands their rows back in list. The cursor is already past that
            // connection, so the next call takes up the rest of the group.
            if (stop_at_list && list != nullptr) {
                *list = pins_fed_by(c);
                if (!list->empty()) {
                    return;
                }
            }
        }
    }

    const model::Model& m_;
    const model::EngineeringTables& t_;
    std::vector<int> kind_;
    // By destination row, with -1 where no connection ends.
    std::vector<int> first_feeding_;
    // Connection indexes sorted by source row and pin; the groups are ranges in this vector.
    std::vector<int> order_;
    std::vector<Group> groups_;
    std::unordered_map<int64_t, int> group_of_key_;
    std::unordered_map<int, std::vector<int>> pins_of_ref_;
    // A cursor counts only while its entry in cursor_stamp_ equals stamp_.
    std::vector<int> cursor_;
    std::vector<uint32_t> cursor_stamp_;
    std::vector<uint32_t> mark_stamp_;
    uint32_t stamp_ = 0;
    std::function<void(int)> take_;
    // Unlike the stamps, both sets last from one mark_net call to the next. A later call may thus
    // pass on fewer connections than the whole net, and the caller has to keep what the earlier
    // calls delivered.
    std::unordered_set<int64_t> walked_sources_;
    std::unordered_set<int64_t> taken_places_;
};

} // namespace

// Gives each connection the index of the connection whose walk first reached it, which is the
// lowest index in its net. If the walk from 0 takes 2 and 5, those three get 0, and connection 1
// then starts a net of its own.
std::vector<int> group_connection_nets(const model::Model& m) {
    const int n = m.tables.connection_count;
    std::vector<int> net(size_t(std::max(n, 0)), -1);
    NetIndex index(m);
    for (int c = 0; c < n; ++c) {
        if (net[size_t(c)] >= 0) {
            continue;
        }
        net[size_t(c)] = c;
        index.mark_net(c, [&](int o) {
            // A connection already in a net stays there, so the result puts each one into exactly
            // one net.
            if (net[size_t(o)] < 0) {
                net[size_t(o)] = c;
            }
        });
    }
    return net;
}

std::vector<CheckFinding> SheetEditor::pass_over_connections(bool stop_at_first,
                                                             const std::function<bool()>& escape) {
    auto& t = m().tables;
    const int n = t.connection_count;
    std::vector<Polyline> lines(static_cast<size_t>(n));
    SegmentIndex index;
    for (int c = 0; c < n; ++c) {
        lines[size_t(c)] = s_.connections.connection_polyline(c);
        const Polyline& line = lines[size_t(c)];
        // The walk starts at 2, so the stretch between at(0) and at(2) isn't entered. Stretches of
        // zero length are left out as well.
        for (int32_t p = 2; p < line.size() - 2; p += 2) {
            if (line.at(p) != line.at(p + 2)) {
                index.add(c, line.at(p), line.at(p + 2));
            }
        }
    }
    const std::vector<int> net = group_connection_nets(m());
    // The chain of the last net stays followed, as when each net was followed in turn.
    for (int c = n - 1; c >= 0; --c) {
        if (net[size_t(c)] == c) {
            s_.connections.follow_net_chain(c);
            break;
        }
    }
    std::vector<CheckFinding> found;
    struct Hit {
        int other;
        int32_t k;
        int end;
        Point at;
        // Orders one connection's hits by the other connection and then by the place along the
        // line, so the findings don't depend on the order of entries in a bucket.
        bool operator<(const Hit& h) const {
            return std::tie(other, k, end) < std::tie(h.other, h.k, h.end);
        }
    };
    bool stopped = false;
    for (int c = 0; c < n && !stopped; ++c) {
        // Skips this connection and asks again at the next one; findings made before are kept.
        if (escape && escape()) {
            continue;
        }
        const Polyline& line = lines[size_t(c)];
        std::vector<Hit> hits;
        for (int32_t k = 0; k + 1 < line.point_count(); ++k) {
            const Point a = line.point(k), b = line.point(k + 1);
            // 1 is vertical, 2 horizontal, and 3 a slanting or empty stretch, which is skipped.
            // From (40,10) to (40,90) gives 1.
            const int32_t dir = a.x == b.x && a.y != b.y ? 1 : a.y == b.y && a.x != b.x ? 2 : 3;
            if (dir == 3) {
                continue;
            }
            // Of two parallel stretches that overlap on one line, at least one has an end on the
            // other, so the ends are tested and not the whole length.
            for (int end = 0; end < 2; ++end) {
                const Point p = end == 0 ? a : b;
                // Limits the hits at one end to one for each other connection, even if several of
                // its segments pass there.
                std::set<int> others;
                index.near(p, [&](const SegmentIndex::Entry& e) {
                    if (net[size_t(e.connection)] == net[size_t(c)] || others.count(e.connection) != 0) {
                        return;
                    }
                    // Only a segment running the same way counts, so wires that merely cross are
                    // no finding. For a vertical stretch ending at (40,50), a segment from (41,10)
                    // to (41,90) is a hit: 41 is within 2 of 40, and 50 lies between 10 and 90.
                    const bool on = dir == 1 ? e.a.x == e.b.x && is_within_distance(e.a.x, 2, p.x) &&
                                                   is_in_range(e.a.y, e.b.y, p.y)
                                             : e.a.y == e.b.y && is_within_distance(e.a.y, 2, p.y) &&
                                                   is_in_range(e.a.x, e.b.x, p.x);
                    if (on) {
                        others.insert(e.connection);
                        hits.push_back({e.connection, k, end, p});
                    }
                });
            }
        }
        std::sort(hits.begin(), hits.end());
        for (const Hit& h : hits) {
            found.push_back({c, h.other, h.at});
            if (stop_at_first) {
                stopped = true;
                break;
            }
        }
    }
    s_.connections.clear_net_marks();
    if (!found.empty()) {
        // The last finding becomes the selection and is scrolled into view; with stop_at_first it
        // is the only one.
        s_.selected_connection = found.back().connection + 10000;
        show_check_point(found.back().at.x, found.back().at.y);
    }
    // The selected connection's net stays marked, found or not.
    if (const int selected = s_.selected_connection - 10000; selected >= 0 && selected < n) {
        s_.connections.follow_net_chain(selected);
    }
    command(kRepaint);
    return found;
}

// The first line holds the number of findings. Each further line names both connections by the
// block numbers of their ends, not by table rows, followed by the sheet point, as in 3>7 | 4>9
// (120, 80).
std::string SheetEditor::findings_text(const std::vector<CheckFinding>& findings) const {
    const auto& t = s_.model().tables;
    const auto number = [&](int row) { return t.row(row).block_number; };
    std::string text = platform::format_c("%s=%d\r\n", std::string(platform::load_string(s_.model().language, 73)).c_str(),
                                          int(findings.size()));
    for (const auto& f : findings) {
        const auto& a = t.connection(f.connection);
        const auto& b = t.connection(f.other);
        text += platform::format_c("%d>%d | %d>%d  (%d, %d)\r\n", number(a.source_row), number(a.dest_row),
                                   number(b.source_row), number(b.dest_row), f.at.x, f.at.y);
    }
    return text;
}

void SheetEditor::show_check_point(int32_t x, int32_t y) {
    auto& v = s_.view;
    const int32_t width = v.client_rect.right - v.client_rect.left;
    const int32_t height = v.client_rect.bottom - v.client_rect.top;
    // Both tests run in turn, since the first can overshoot. With p = 1000, size 400, scroll 0 and
    // a step of 10, the first sets bar 120 and scroll 1200; now p lies before the view, and the
    // second sets bar 80 and scroll 800, which puts p in the middle. A point already in view
    // changes nothing, and the bar never goes below 0.
    const auto place = [](int32_t p, int32_t size, int32_t& scroll, int32_t& bar, double step) {
        // At least 1, so that a step below 1 can't lead to a division by zero.
        const int32_t whole = std::max(1, int32_t(step));
        if (p > scroll + size) {
            bar = (p + size / 2) / whole;
            scroll = int32_t(bar * step);
        }
        if (p < scroll) {
            bar = p - size / 2 < 0 ? 0 : (p - size / 2) / whole;
            scroll = int32_t(bar * step);
        }
    };
    place(x, width, v.scroll_x, v.hbar_pos, v.h_step);
    place(y, height, v.scroll_y, v.vbar_pos, v.v_step);
}

} // namespace zm::editor
