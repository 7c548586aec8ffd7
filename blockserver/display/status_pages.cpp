#include "blockserver/display/status_pages.h"

namespace zm::blockserver::display {

bool status_page_line(const MenuEntry&, ScreenLine&) { return false; }
void status_io_rebuild() {}

} // namespace zm::blockserver::display
