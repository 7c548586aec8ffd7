#pragma once
// The value list page of VWERT (layout 8): the title, six value lines and the links to the
// VWERT pages cascaded before and behind it. Fields 2..7 are the lines, 1 and 8 the links;
// radio, toggle and push-button lines change with key 1 rather than through the editor.
#include "blockserver/display/display_state.h"
#include "blockserver/display/page_cells.h"
#include "blockserver/display/vwert.h"

namespace zm::blockserver::display {

inline constexpr int kListKeyHold = 15; // ticks after a key action in which no line is redrawn

void list_page_open(DeviceDisplay& d, OppageHead* record);
void list_page_cycle(DeviceDisplay& d, const char* edited);
// Key 1 on field n + 1 (lines 0..5 are fields 2..7): `first` on the first tick of the press,
// `held` while it lasts; a push button goes back to 0 when it is released.
void list_page_key(DeviceDisplay& d, int n, bool first, bool held);
// What key 1 does to line i (0..5) of a VWERT's record, on any line's page: a radio line goes to
// 1 on the first tick of the press and the radio lines next to it to 0; a toggle line flips; a
// push button is 1 while held. Each value changed is the line's entry (its done byte set).
// The lines changed, bit i for line i; 0 for none.
int list_line_key(VwertRecord& r, int i, bool first, bool held);
// The page's cursor rule: field 1 only with a next page, 8 only with a previous one, 2..7
// while their line is selectable; the search goes on in the key's direction, beyond 8 is 0.
int list_page_skip(const OppageHead* record, int cursor, int direction);
// The field table as the open set it from the line kinds.
PageFields list_fields();
// The block a link line (i, 0..5) names, 0 when the line is no link, is not selectable or
// names nothing.
int list_page_link(int i);
// Redraws line i (0..5) of the page now.
void list_page_line(int i);

} // namespace zm::blockserver::display
