#pragma once
// The editor on a sheet in edit mode, and the pins and mouse gestures its tests use.
#include <gtest/gtest.h>

#include "sheet_fixture.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/model/block_types.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {

using zm::platform::Point;
namespace model = zm::model;

// A sheet with its editor in edit mode, scroll 0, so window points are sheet points.
struct EditOn : SheetOn {
    SheetEditor ed{*sheet};
    EditOn() : SheetOn(33, zm::test::bin_dir()) {
        m().project.allocate_project_memory();
        sheet->view.edit_mode = 1;
    }
    // The first library type whose pins satisfy the test.
    int type_with(bool (*fits)(const model::type_descriptor&)) {
        for (int i = 0; i < m().types.type_count(); ++i) {
            const int type = m().types.get_block_type_of_index(i);
            if (model::is_library_block_type(type) && type != model::kTypeVuser &&
                !model::uses_value_slot(type) && fits(t().type_descriptor_table[size_t(i)])) {
                return type;
            }
        }
        return 0;
    }
    Point pin_point(int row, int pin) {
        int32_t x = 0, y = 0;
        sheet->connections.get_pin_coordinates(row, pin, x, y);
        return {x, y};
    }
    // A wire drawn with the mouse from an output pin to a point.
    WireResult wire(Point from, Point to) {
        ed.button_down(from, kMouseLeft);
        ed.mouse_move(to, kMouseLeft);
        ed.button_up(to, 0);
        return ed.last_wire;
    }
    // The middle of the connection's first straight segment away from the pins.
    Point on_wire(int c) {
        const Polyline line = sheet->connections.connection_polyline(c);
        for (int32_t p = 4; p + 2 < line.size() - 2; p += 2) {
            const Point a = line.at(p), b = line.at(p + 2);
            if ((a.x == b.x) != (a.y == b.y)) {
                return {(a.x + b.x) / 2, (a.y + b.y) / 2};
            }
        }
        ADD_FAILURE() << "no segment";
        return {};
    }
    void click(Point p, uint32_t flags = 0) {
        ed.button_down(p, kMouseLeft | flags);
        ed.button_up(p, flags);
    }
};

inline bool analog(const model::type_descriptor& d) {
    return d.analog_out > 0 && d.analog_in > 0;
}
inline bool digital(const model::type_descriptor& d) {
    return d.digital_out > 0 && d.digital_in > 0;
}

} // namespace zm::editor::test
