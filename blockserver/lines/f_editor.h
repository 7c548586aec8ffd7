#pragma once
// The value editor as the F line runs it: the device's value editor on a field of an F line
// record, with what the F line does its own way. With no Escape key an editing ends only on
// Enter, an abort request or the 600-tick time-out, and a byte or enumerated value goes to
// its block as a two-byte job, like a short.
#include <cstdint>

#include "blockserver/core/server_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/value_editor.h"

namespace zm::blockserver::fline {

struct FItem;
struct LineRecord;

display::ValueEditor& f_editor();
void reset_f_editor();

// Starts editing `item` on `field` (the item's instance); false when the value cannot be edited.
bool fline_editor_start(const display::EditItem& item, int16_t instance, char* text, uint8_t* attributes,
                        int width, int16_t* changed, int16_t text_base = 0);
// A menu value line: the item's descriptor gives the value and its limits, the line's value
// cells take the edit.
bool fline_editor_begin(const FItem& item, const ItemList* list, LineRecord& line, int16_t page);
// One tick on the panel's keys; 1 when the editing has ended. A step may slow a held key
// through its hold counter.
int fline_editor_key(display::MenuKeys& keys);
// Writes the edited value (a job for values with a write entry); 1 when the editing may end.
int fline_editor_confirm();

} // namespace zm::blockserver::fline
