#pragma once
// The X line's menu on its 128 x 64 display: a title row and seven item rows, the block
// lists of the main menu's entries built in RAM when opened (operating pages, calibration,
// configuration, parameters, I/O data), the cursor moved by Up and Down, Enter to open a
// list, a block's operating page or to go back from "End". The display tick hands the keys
// to the menu or to the operating page shown.
#include <cstdint>
#include <string>
#include <vector>

namespace zm::blockserver::xline {

inline constexpr uint16_t kXItemBlock = 0x0104; // block line with a handler
inline constexpr uint16_t kXItemEnd = 0x0800;

inline constexpr int16_t kXListPages = 2050;
inline constexpr int16_t kXListCalibration = 2312;
inline constexpr int16_t kXListConfiguration = 3333;
inline constexpr int16_t kXListParameters = 3843;
inline constexpr int16_t kXListIo = 3844;

struct XMenuItem {
    uint16_t flags = 0;
    int16_t id = 0;        // block number of a block line, list page of a main-menu line
    int16_t handler = 0;   // the list whose handler runs on Enter (its page id)
    int16_t type_text = 0; // text index of the block type's name
    std::string text;      // the line's own text where it has no block
};

struct XMenu {
    int16_t page_id = 0; // 0: the main menu
    std::string title;
    std::vector<XMenuItem> items;
    int current = 0;
    int cursor_line = 0;
    int16_t selected_block = 0;
    // The page records the operating-page list watches, with their hidden bytes when built.
    std::vector<std::pair<int16_t, uint8_t>> watch;
    bool page_list_option = false; // the device offers its page list without an end item
    uint16_t device_options = 0;   // the device option word (bit 0 selects the X05 settings tables)
};

inline constexpr int16_t kXSettings = 2311;

// The device settings table of the build: X05 chooses among eight by bit 0 of the device
// option word and the interface option of the hardware flags (0x20 clock, 0x08 Profibus,
// 0x10 Interbus), X01 between two by the clock; the other builds have one.
int xline_settings_table(uint16_t device_options, uint8_t hardware_flags);
// Opens the device settings page of the table in use.
void xline_menu_settings();

XMenu& xmenu();
void reset_xmenu();

// Builds the block list of a list page and opens it, the cursor on the block selected before.
void xline_menu_lists(int16_t page_id);
// The main menu: one line per list.
void xline_menu_main();
// The main menu as at power-up, for an engineering erased or just started: no page of the
// blocks before stays, and an edit under way is dropped unwritten.
void xline_menu_restart();
// Text of item n as its row shows it.
std::string xline_menu_line(const XMenuItem& item);

// The device language changed: the menu's page is built again in it at once, the cursor
// where it was; a block's value page draws its lines again.
void xline_menu_language_changed();

// One display tick after the key handler of the tick: the menu or the operating page shown.
void xline_tick();

} // namespace zm::blockserver::xline
