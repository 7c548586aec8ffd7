/*
 * Runs the display's value editor on the value cells of one F line record. A single state, created
 * on first use, holds the editor, the item under edit and its instance, so a new start replaces
 * the edit before it. A menu line's descriptor is first checked and turned into an edit item with
 * limits, then handed to the editor with its target cells; after that one key step runs per tick
 * until it returns non-zero. Byte items are confirmed here rather than in the editor, as they
 * leave as two-byte jobs.
 */
#include "blockserver/lines/f_editor.h"

#include <cstring>

#include "blockserver/core/item_lists.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/lines/f_menu.h"

namespace zm::blockserver::fline {

namespace {

struct EditorState {
    display::ValueEditor editor;
    display::EditItem item{};
    int16_t instance = 0;
};
EditorState* g_state = nullptr;

EditorState& st() {
    if (!g_state) g_state = new EditorState();
    return *g_state;
}

// An Enter count of 1 to 29 passes; 0 and anything from 30 up do not, so a long hold confirms
// nothing.
bool short_press(int count) { return count >= 1 && count <= 29; }

// The value cells of a menu line: where its format puts the value, and how wide it is.
void value_cells(int16_t page, bool choice, int& column, int& width) {
    // On the parameter page a choice text gets 14 cells, as no unit follows it; a number gets 11,
    // which leaves a blank and six unit cells up to cell 26.
    if (page == kPageSignals) { column = 12; width = 14; }
    else if (page == kPageBlockParams) { column = 8; width = choice ? 14 : 11; }
    else { column = 9; width = 17; }
}

} // namespace

display::ValueEditor& f_editor() { return st().editor; }

void reset_f_editor() {
    // References taken from f_editor() end here; the next access builds a fresh state.
    delete g_state;
    g_state = nullptr;
}

bool fline_editor_start(const display::EditItem& item, int16_t instance, char* text, uint8_t* attributes,
                        int width, int16_t* changed, int16_t text_base) {
    EditorState& s = st();
    s.item = item;
    s.instance = instance;
    s.editor.begin(item, instance);
    s.editor.set_target(text, reinterpret_cast<char*>(attributes), width, changed, text_base);
    return true;
}

bool fline_editor_begin(const FItem& item, const ItemList* list, LineRecord& line, int16_t page) {
    if (!list || item.descriptor < 0 || item.descriptor >= list->descriptor_count) return false;
    const ValueDescriptor& d = list->descriptors[static_cast<size_t>(item.descriptor)];
    // Index 0 stands for no value, and the upper bound keeps the pointer taken below inside the
    // data pool.
    if (d.value == 0 || d.value >= kPoolArrayWords) return false;
    display::EditItem e{};
    e.kind = d.kind;
    e.value = &state().data_pool[d.value];
    e.write = d.write;
    e.code = item.id;
    if (d.kind == kDescFloat && d.float_limit >= 0) {
        const FloatLimitCopy& fl = list->float_limits[static_cast<size_t>(d.float_limit)];
        e.float_min = fl.min_fn ? fl.min_fn(d.block_number) : fl.min;
        e.float_max = fl.max_fn ? fl.max_fn(d.block_number) : fl.max;
        e.decimals = float_decimals(*list, d);
    } else if (d.kind == kDescShort && d.short_limit) {
        display::take_short_limits(e, *d.short_limit, d.block_number);
    } else {
        // Other kinds are refused before the line's attributes are cleared, so a refused line
        // stays as drawn.
        return false;
    }
    // For an item text of 200 the choice count is asked at 201 and the choices start at 202, which
    // is the text base passed on below.
    const bool choice = d.kind == kDescShort && item.text > 0 && get_choice_count(item.text + 1) > 0;
    int column = 0, width = 0;
    value_cells(page, choice, column, width);
    std::memset(line.attributes, 0, sizeof line.attributes);
    return fline_editor_start(e, d.block_number, line.text + column, line.attributes + column, width, &line.changed,
                              choice ? static_cast<int16_t>(item.text + 2) : 0);
}

int fline_editor_key(display::MenuKeys& m) {
    EditorState& s = st();
    display::KeyState k{};
    k.idle_ticks = m.idle_ticks;
    k.enter = short_press(m.enter);
    k.escape = 0; // the F line has no Escape key
    k.up = m.up;
    k.down = m.down;
    k.up_hold = m.up_hold;
    k.down_hold = m.down_hold;
    if ((s.item.kind & 0x7F) == display::kEditByte && k.enter && k.idle_ticks <= 1) {
        // The byte goes out as a short; the editor then ends as after an abort, unwritten.
        fline_editor_confirm();
        s.editor.abort_request = true;
        k.enter = false;
    }
    const int ended = s.editor.key(k);
    display::keep_holds(m, k);
    return ended;
}

int fline_editor_confirm() {
    EditorState& s = st();
    if ((s.item.kind & 0x7F) != display::kEditByte) return s.editor.confirm();
    const int16_t v = static_cast<int16_t>(s.editor.value());
    if (s.item.write) {
        queue_param_job(s.instance, s.item.code, &v, 2, s.item.write, &s.editor.result);
        uint8_t& flags = display::display_words().store_change_flags;
        flags |= 0x08;
        if (state().device.run_state == kRunOffline) flags |= 0x10;
        // An item with a non-zero `close` returns 0 although its job has been queued.
        return s.item.close == 0 ? 1 : 0;
    }
    // A value without a write entry is a byte of its record: only that byte is written.
    *static_cast<uint8_t*>(s.item.value) = static_cast<uint8_t>(v);
    if (s.item.write_flag) *s.item.write_flag = 1;
    return 1;
}

} // namespace zm::blockserver::fline
