/*
 * Stores one text line's attribute and reference in the shared server state, ignoring line numbers
 * outside the attribute table.
 */
#include "blockserver/display/screen_lines.h"

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

void screen_set_line_attr(int line, int16_t attribute, uint32_t reference) {
    ServerState& s = state();
    if (line < 0 || line >= static_cast<int>(s.screen_line_attr.size())) {
        return;
    }
    s.screen_line_attr[line] = attribute;
    s.screen_line_ref[line] = reference;
}

} // namespace zm::blockserver
