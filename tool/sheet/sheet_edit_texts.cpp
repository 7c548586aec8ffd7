// The free texts of the sheet: placing, editing and deleting them.
#include "tool/sheet/sheet_edit.h"

#include "tool/model/model.h"
#include "tool/sheet/sheet_edit_internal.h"

namespace zm::editor {

using namespace edit_detail;

// Adds, replaces and deletes free texts, each inside an edit that is committed only on success. A
// text's stored extent depends on its string, so adding and replacing both finish through
// measure_text, which ignores an index out of range. Replacing and deleting act on selected_text.
void SheetEditor::measure_text(int index) {
    auto& texts = m().records.texts;
    if (index >= 0 && index < texts.text_count()) {
        const auto [w, h] = text_extent(texts.get_text_string(index));
        texts.set_text_extent(index, w, h);
    }
}

int SheetEditor::add_text(std::string_view text) {
    auto& texts = m().records.texts;
    if (texts.text_count() >= model::kMaxTexts) {
        return -1;
    }
    auto edit = edit_and_repaint();
    // The text goes 20 units inside the visible corner, so it appears in view however far the
    // sheet is scrolled.
    const int index = texts.add_text(s_.view.scroll_x + 20, s_.view.scroll_y + 20, text);
    if (index >= 0) {
        measure_text(index);
        edit.commit();
    }
    return index;
}

bool SheetEditor::edit_selected_text(std::string_view text) {
    auto& texts = m().records.texts;
    if (selected_text < 0 || selected_text >= texts.text_count()) {
        return false;
    }
    auto edit = edit_and_repaint();
    // The edit restores the texts only with project memory; the copy always does.
    const model::TextObjects before = texts;
    const auto o = texts.object(selected_text);
    // Replacing means deleting and adding again at the old place, so the index can change and
    // selected_text must follow it.
    texts.delete_text(selected_text);
    const int index = texts.add_text(o.x, o.y, text);
    if (index < 0) {
        texts = before;
        return false;
    }
    measure_text(index);
    selected_text = index;
    edit.commit();
    return true;
}

bool SheetEditor::delete_selected_text() {
    auto& texts = m().records.texts;
    if (selected_text < 0 || selected_text >= texts.text_count()) {
        return false;
    }
    auto edit = edit_and_repaint();
    texts.delete_text(selected_text);
    // The old index may now belong to another text.
    selected_text = -1;
    edit.commit();
    return true;
}

} // namespace zm::editor
