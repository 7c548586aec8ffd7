/*
 * Fills a model with a large, connected set of blocks. The watched block and the trend block go in
 * first, then up to four rounds of the other library types, all through one step that picks a
 * number and sets slice, place and texts. Wiring looks backwards for sources, so it waits until
 * those rows stand; the display block and the value slots come last.
 */
#include "tests/support/road_engineering.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tool/model/block_types.h"
#include "tool/model/time_slices.h"

namespace zm::test {

int build_road_engineering(model::Model& m, int blocks) {
    std::vector<int> types;
    for (int i = 0; i < m.types.type_count(); ++i) {
        const int type = m.types.get_block_type_of_index(i);
        if (model::is_library_block_type(type) && type != kTrendBlockType && type != kAbsv) types.push_back(type);
    }
    std::set<int> used;
    const auto add = [&](int type, int wanted) {
        m.types.select_block_type(type);
        // is_number_allowed takes no type, so the type has to be selected before this is asked.
        const auto free = [&](int n) { return used.count(n) == 0 && m.types.is_number_allowed(n); };
        // With 101 wanted and only 1 to 20 allowed, the count climbs to 2000 and the second loop
        // then tries 1 to 100. Still 2000 after that means nothing was free.
        int number = wanted;
        while (number < 2000 && !free(number)) ++number;
        // Types with numbers of their own (the device's I/O) below the free range.
        for (int n = 1; number >= 2000 && n < wanted; ++n) number = free(n) ? n : 2000;
        if (number >= 2000) return -1;
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        if (row < 0) return -1;
        model::fill_block_defaults(m, row);
        used.insert(number);
        model::block_row& r = m.tables.row(row);
        r.block_number = number;
        r.value_slot = -2; // the controllers get theirs below
        // The device's own I/O runs in every slice, as placing it on the sheet sets; the
        // controllers run every 100 ms, or the device raises their step times to the slice.
        const bool controller = type == 90 || type == 91 || type == 93;
        // The other blocks take the group codes at indexes 7 to 14 in turn: row 9 gets index 8.
        r.sample_code = m.types.resource_id(type) != 0 ? 0
                        : controller                   ? 11
                                                       : model::kGroupCodes[static_cast<std::size_t>(7 + row % 8)];
        r.x = 40 + (row % 12) * 160;
        r.y = 300 + (row / 12) * 140;
        const model::type_descriptor& d = m.tables.descriptor_of_row(row);
        for (int i = 0; i < d.n_text; ++i) {
            // The literal is split after \xB0 because the C would otherwise be read as another hex
            // digit.
            const std::string text = "B" + std::to_string(number) + " T" + std::to_string(i) + " " +
                                     (i % 2 == 0 ? "\xB0" "C" : "m\xB3/h");
            m.tables.text(row, i) = model::make_text(text.substr(0, 16).c_str());
        }
        return row;
    };
    const int watched = add(kAbsv, kWatchedNumber);
    if (watched < 0) return -1;
    m.tables.row(watched).x = 100;
    m.tables.row(watched).y = 60;
    m.tables.float_value(watched, 1) = kWatchedValue; // |a X + b| with nothing on X is b
    const int trend = add(kTrendBlockType, 1);
    if (trend < 0) return -1;
    // With 50 types this is 1800 / 150 = 12, so three rounds span the range; beyond 600 types it
    // is 0 and the step below becomes 1.
    const int spread = 1800 / static_cast<int>(3 * types.size());
    int next = 101;
    for (int copy = 0; copy < 4; ++copy) {
        for (int type : types) {
            if (m.tables.block_count > blocks) break;
            // A type with no free number is left out: the -1 is dropped and the round goes on.
            add(type, next);
            next += std::max(spread, 1);
        }
    }
    // Each block's first analog and digital input from the nearest block before it
    // with such an output.
    for (int r = 2; r < m.tables.block_count; ++r) {
        const model::type_descriptor& d = m.tables.descriptor_of_row(r);
        // Pins run analog outputs, digital outputs, analog inputs, digital inputs: with 2, 1 and 3
        // of the first three, the first digital input is kFirstPin + 6.
        const int first_input = model::kFirstPin + d.analog_out + d.digital_out;
        for (const bool digital : {false, true}) {
            if ((digital ? d.digital_in : d.analog_in) == 0) continue;
            for (int s = r - 1; s >= 1; --s) {
                const model::type_descriptor& sd = m.tables.descriptor_of_row(s);
                if ((digital ? sd.digital_out : sd.analog_out) == 0) continue;
                const int source_pin = model::kFirstPin + (digital ? sd.analog_out : 0);
                m.project.append_connection(
                    model::connection_row{s, source_pin, r, first_input + (digital ? d.analog_in : 0), 0},
                    model::route_row{});
                break;
            }
        }
    }
    // Appended after the wiring loop, so its input comes from the watched block and not from the
    // nearest row before it.
    const int display = m.project.append_block_row(m.types.get_type_index(model::kTypeXDisp));
    if (display < 0) return -1;
    m.tables.row(display).block_number = 2000;
    m.tables.row(display).x = 300;
    m.tables.row(display).y = 60;
    const model::type_descriptor& dd = m.tables.descriptor_of_row(display);
    m.project.append_connection(
        model::connection_row{watched, model::kFirstPin, display, model::kFirstPin + dd.analog_out + dd.digital_out, 0},
        model::route_row{});
    m.records.value_slots.assign_value_slots(m.tables, m.types);
    return m.tables.block_count;
}

} // namespace zm::test
