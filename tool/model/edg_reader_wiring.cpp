// The wiring list of an engineering file: one connection line per connection.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/os/numbers.h"
#include "tool/model/edg_reader_internal.h"
#include "tool/model/scan_numbers.h"

namespace zm::model::edg_reader {

// Turns one wiring line into a connection row and a route row that share an index. The ends are
// block places within the file, so the block lines must have been read before. A line whose pins
// do not match is left out and reading goes on; the other faults end the read through fail().
bool Reader::connection_line(std::string_view l) {
    auto& t = *t_;
    const std::string s(l);
    int index = 0, from = 0, to = 0;
    connection_row c;
    route_row rt{};
    const int n =
        scan_numbers(s.c_str(), "V%d= %d %d %d %d %d %d %d %d %d %d %d %d", &index, &from, &c.source_pin, &to,
                     &c.dest_pin, &c.route_points, &rt[0], &rt[1], &rt[2], &rt[3], &rt[4], &rt[5], &rt[6]);
    if (n == kNumberOutOfRange) {
        return out_of_range();
    }
    // Route values the line leaves out are still 0 here and pass.
    if (std::any_of(rt.begin(), rt.end(), [](std::int32_t v) { return !within_bound(v, kMaxRouteOffset); })) {
        return fail(edg_refused, say(4639, index, kMaxRouteOffset));
    }
    if (n < 5) {
        return fail(edg_connection_sequence, say(4640));
    }
    // A line may end after the destination pin; it then has no route points.
    if (n < 6) {
        c.route_points = 0;
    }
    // Places count from 0 at the file's first block: with base_blocks_ 40, place 2 is row 42.
    const int read = t.block_count - base_blocks_;
    if (from < 0 || from >= read || to < 0 || to >= read) {
        return fail(edg_connection_sequence, say(4641, index));
    }
    c.source_row = from + base_blocks_;
    c.dest_row = to + base_blocks_;
    const PinKind a = pin_kind(t.descriptor_of_row(c.source_row), c.source_pin);
    const PinKind b = pin_kind(t.descriptor_of_row(c.dest_row), c.dest_pin);
    if (!pins_match(a, b)) {
        const int n1 = t.row(c.source_row).block_number;
        const int n2 = t.row(c.dest_row).block_number;
        if (mode_ == Mode::open) {
            if (!ask_ok(152, platform::format_string(m_.language, 156, n1, n2))) {
                return cancelled();
            }
        } else {
            ask_ok(152, platform::format_string(m_.language, 158, n1, n2), Buttons::ok);
        }
        // The file's numbering counts the dropped lines too: after 3 stored and 1 dropped, the
        // next index must be 4.
        ++dropped_;
        return true;
    }
    const int read_connections = t.connection_count - base_connections_;
    if (index != read_connections + dropped_) {
        return fail(mode_ == Mode::open ? edg_block_sequence : edg_connection_sequence,
                    say(4643, index, read_connections + dropped_));
    }
    // At most 8999 connections: the last table row stays free.
    if (t.connection_count >= kMaxConnections - 1) {
        return fail(mode_ == Mode::open ? edg_block_sequence : edg_too_many_connections,
                    say(4644, kMaxConnections - 1));
    }
    // The count is the index for both tables, so it goes up only after both are filled.
    t.connection(t.connection_count) = c;
    t.route_table[static_cast<std::size_t>(t.connection_count)] = rt;
    ++t.connection_count;
    return true;
}

} // namespace zm::model::edg_reader
