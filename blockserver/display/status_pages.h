#pragma once
// The status and service pages of the device menu: device information, fieldbus, PROFINET
// and CAN status, the option slots and their sections, the CAN node reset, and the logo, SD
// card and USB stick services. The data they show is filled outside the block server (device
// start-up, module, CAN and storage services); the pages format it and set the request
// bytes those services act on.
#include <array>
#include <cstdint>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

// Draws a line of a status or service page; false for lines of other pages.
bool status_page_line(const MenuEntry& item, ScreenLine& line);
// Builds the Status I/O slot page of the selected slot again (a slot started or stopped).
void status_io_rebuild();

} // namespace zm::blockserver::display
