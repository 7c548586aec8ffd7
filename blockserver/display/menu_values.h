#pragma once
// The value pages of the device menu: a block's parameters, signals and configuration, the
// device data, the parameter page of a VPARA block, the date and time page and the Ethernet
// page; how their lines are drawn and how Enter edits a value. Edited values go to the block
// as parameter jobs with the item's code and the limits of its value.
#include <array>
#include <cstdint>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

inline constexpr int16_t kPageDateTime = 270;
inline constexpr int16_t kPageDeviceData = 271;
inline constexpr int16_t kPageParamList = 778;
inline constexpr int16_t kPageSignalList = 1803;
inline constexpr int16_t kPageConfigList = 1804;
inline constexpr int16_t kPageEthernet = 2332;

// The device's Ethernet settings as the pages show and change them; the mirror is the copy
// kept for the non-volatile store (written one byte at a time).
struct EthernetSettings {
    std::array<uint8_t, 12> address{}; // IP address, subnet mask, gateway
    uint8_t dhcp = 0;
    std::array<uint8_t, 6> mac{};
    std::array<char, 18> host{};
    std::array<uint8_t, 13> mirror{};
};
EthernetSettings& ethernet_settings();

// Handlers of the block lines of the parameter, signal and configuration lists, and of the
// Device data, Date, time and Ethernet rows.
void menu_open_params();
void menu_open_signals();
void menu_open_config();
void menu_device_data();
void menu_date_time();
void menu_ethernet();
// Deferred builders of the value lists of the selected block.
void menu_show_param_items();
void menu_show_io_items();
void menu_show_config_items();
void menu_show_device_params();
void menu_show_text_items();

// The title of a value page whose table header has none, drawn again when a sub-page it
// opened returns to it or the language changes; nullptr for the others (their title stays
// as their handler set it).
const char* value_page_title(int16_t page);
// Pages whose items draw into cells of their own (the slot index is the item id).
bool menu_cell_page(int16_t page);
// The item drawn into its screen line (value items, VPARA labels, cell pages).
void menu_render_item(const MenuEntry& item, ScreenLine& line);
// Highlight of a cell-page item over its own cells.
void menu_highlight_cell(const MenuEntry& item, bool on);
// Whether Enter may change values on the page shown.
bool menu_page_locked();
// Enter on a value item: prepares the editor; true when the editing runs.
bool menu_begin_edit();
// One editing tick; true when the editing has ended.
bool menu_edit_tick();
// The block number of a value item, 0 for other items.
int16_t menu_value_block(const MenuEntry& item);

} // namespace zm::blockserver::display
