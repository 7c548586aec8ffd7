// The label drawn with every block: its number (and sample-time code or I/O function)
// under a library block, the name of a fixed function beside it.
#include <string>

#include "platform/os/numbers.h"
#include "tool/sheet/sheet.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {

struct Offset {
    int32_t x, y;
};

} // namespace

void Sheet::draw_block_label(int row, int ti, DrawingContext& dc, double scale, int32_t xo, int32_t yo) {
    const auto& t = m_.tables;
    if (row < 0 || row >= t.block_count || ti < 0 || ti >= diagram::kSymbolTypes) {
        return;
    }
    const auto& r = t.row(row);
    const int type = m_.types.get_block_type_of_index(ti);
    // Scales a sheet position first and then subtracts the origin, so a caller with a margin
    // passes it negated: x 100 at scale 0.5 with xo -20 lands on 70.
    auto at = [&](int32_t x, int32_t y) { return Point{int32_t(x * scale) - xo, int32_t(y * scale) - yo}; };
    dc.save();
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.set_text_align(platform::kAlignLeft);
    if (!model::is_fixed_block_type(type)) {
        std::string text;
        const std::string io = io_function_name ? io_function_name(row) : std::string();
        if (r.block_number == 0) {
            text = "??";
        } else if (r.sample_code != 0 && m_.settings.values().show_time_slots != 0) {
            text = platform::format_c("%d ts=%d", r.block_number, r.sample_code);
        } else if (!io.empty() && m_.device.get_device_fields().m1 >= 5) {
            text = platform::format_c("%d / %s", r.block_number, io.c_str());
        } else {
            text = std::to_string(r.block_number);
        }
        const int32_t h = symbols_.rects[size_t(ti)][3];
        const Point p = at(r.x, r.y + h - 2);
        dc.text_out(p.x, p.y, text);
        // A block named other than its type shows the name under the number.
        if (type != 124 && t.descriptor_of_row(row).n_text > 0) {
            const std::string_view name = row_first_text(t, row);
            // A name that is a prefix of the type name is left out too: "ADD" is not drawn on a
            // type called "ADDER". An empty name counts as such a prefix.
            if (!std::string_view(m_.types.get_type_name(ti)).starts_with(name)) {
                const Point q = at(r.x, r.y + h - 2 + 12);
                dc.text_out(q.x, q.y, name);
            }
        }
    } else if (type == model::kTypeXPin || type == model::kTypeDPin) {
        const std::string_view name = connector_name(t, row);
        const Point p = at(r.x + 200, r.y + 3);
        const int32_t width = dc.text_width(name);
        // The name ends at the connector's pin.
        if (width == 0 || width > 200 * scale || label_metafile_mode) {
            dc.set_text_align(platform::kAlignRight);
            dc.text_out(p.x, p.y, name);
        } else {
            dc.text_out(p.x - width, p.y, name);
        }
    } else if (t.descriptor_of_row(row).n_text > 0) {
        // Fixed types without a case below keep offset 0 and draw their text at the block's
        // position.
        Offset o{0, 0};
        switch (type) {
        case model::kTypeXDisp: o = {20, 22}; break;
        case model::kTypeDDisp: o = {17, 22}; break;
        case model::kTypeYVar: o = {23, 3}; break;
        case model::kTypeZVar: o = {3, 23}; break;
        default: break;
        }
        const Point p = at(r.x + o.x, r.y + o.y);
        dc.text_out(p.x, p.y, row_first_text(t, row));
    }
    // Undoes the alignment and background mode set here, so the caller's next text is not
    // affected.
    dc.restore();
}

} // namespace zm::editor
