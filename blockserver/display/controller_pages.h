#pragma once
// The operating pages of CONTR, CONTR+ and PIDMA: the main page (layout 1: the bargraph, the
// process value and setpoint, the mode, setpoint and state words, setpoint and output as
// editable fields) and the sub-page (layout 7: the tuning results, or PIDMA's parameters). The
// open and cycle functions are what the page loop binds; each cycle call refreshes one part
// of the page, a field under edit (`edited`, the text of its cells) being left untouched.
#include "blockserver/display/display_state.h"
#include "blockserver/display/page_cells.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeContr = 90, kTypeContrPlus = 91, kTypePidma = 93;

void controller_page_open(DeviceDisplay& d, OppageHead* record);
void controller_page_mode(DeviceDisplay& d, const char* edited);
// The sub-pages: the open of both, the cycle of CONTR and CONTR+, and PIDMA's.
void controller_page_status(DeviceDisplay& d, OppageHead* record);
void controller_page_tuning(DeviceDisplay& d, const char* edited);
void controller_page_params(DeviceDisplay& d, const char* edited);

// The fields of the main page (1 the sub-page link, then cascade, setpoint switch, setpoint,
// output; CONTR+ the parameter set second) or of the sub-page.
PageFields controller_fields(int16_t type, bool sub_page);
// The sub-page lock: while nonzero the sub-page does not open, and an open one is left.
bool controller_sub_page_locked(const OppageHead* record);
// Where that lock byte lies in the record, for the loop to watch while the sub-page is shown.
int16_t controller_sub_lock_at();

} // namespace zm::blockserver::display
