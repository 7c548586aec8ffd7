#pragma once
// Three operating-page kinds: the output value page of the analog inputs AINP1, AINP6,
// UNI_IN, R_IN and QM_AI+ (layout 7), the bargraph page of VBAR (layout 4 across, 3 upright,
// by the record's orientation byte) and the profile page of APROG and DPROG (layout 2). Each
// open prepares its page from the block's record; each cycle call refreshes one part of it,
// then waits for the block's next update. A field under edit (`edited`, the text of its
// cells) is left untouched.
#include <cstdint>

#include "blockserver/display/display_state.h"
#include "blockserver/display/page_cells.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeAinp1 = 110, kTypeAinp6 = 115, kTypeUniIn = 129, kTypeQmAiPlus = 19, kTypeRIn = 77;

void output_page_open(DeviceDisplay& d, OppageHead* record);
void output_page_cycle(DeviceDisplay& d, const char* edited);
PageFields output_fields(int16_t type);

void bar_page_open(DeviceDisplay& d, OppageHead* record);
void bar_page_cycle(DeviceDisplay& d, const char* edited);
PageFields bar_fields();
// The bargraph pages' own cursor rule: from `cursor` the fields 1 and 2 are tried in the
// key's direction (+1 Down, -1 Up), skipping a locked value; beyond them the cursor is 0.
int bar_page_skip(const OppageHead* record, int cursor, int direction);
// Where a limit mark stands on a bar's box: its x (across) or y (upright); off the display
// (320 or 240) for a limit outside the range and for a range without width.
int bar_mark_position(float limit, float min, float max, int origin, int size, bool upright);

void profile_page_open(DeviceDisplay& d, OppageHead* record);
void profile_page_cycle(DeviceDisplay& d, const char* edited);
PageFields profile_fields();
// Enter on the first field: the block moves the page to the next programmer of its chain.
void profile_page_next(OppageHead* record);

} // namespace zm::blockserver::display
