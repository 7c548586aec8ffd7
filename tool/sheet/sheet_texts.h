#pragma once
// The engineering's free texts drawn on the sheet, in the printout and in the metafile.
#include "tool/sheet/sheet.h"
#include "tool/model/text_objects.h"

namespace zm::editor {

class ModelTexts final : public SheetTexts {
public:
    explicit ModelTexts(const model::TextObjects& texts) : texts_(texts) {}
    void draw_texts_and_highlight(DrawingContext& dc, int32_t scroll_x, int32_t scroll_y) override;
    void draw_texts_scaled(DrawingContext& dc, int32_t dx, int32_t dy, double zoom) override;

private:
    const model::TextObjects& texts_;
};

} // namespace zm::editor
