/*
 * Draws the engineering's free texts, either at sheet size moved by the scroll position or scaled
 * by a zoom factor.
 */
#include "tool/sheet/sheet_texts.h"

namespace zm::editor {

void ModelTexts::draw_texts_and_highlight(DrawingContext& dc, int32_t scroll_x, int32_t scroll_y) {
    dc.save();
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    for (int i = 0; i < texts_.text_count(); ++i) {
        const auto& o = texts_.object(i);
        dc.text_out(o.x - scroll_x, o.y - scroll_y, texts_.get_text_string(i));
    }
    dc.restore();
}

void ModelTexts::draw_texts_scaled(DrawingContext& dc, int32_t dx, int32_t dy, double zoom) {
    for (int i = 0; i < texts_.text_count(); ++i) {
        const auto& o = texts_.object(i);
        // The offset comes off after zooming: x 100 at zoom 0.5 with `dx` 10 lands at 40.
        dc.text_out(int32_t(o.x * zoom) - dx, int32_t(o.y * zoom) - dy, texts_.get_text_string(i));
    }
}

} // namespace zm::editor
