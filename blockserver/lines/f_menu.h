#pragma once
// The F line's text menu on its 160 x 80 display: line records of 26 cells drawn through the
// monochrome item refresh, the renderer of one menu line (value lines, block lines and the
// F line's status pages), the page stack walked with Down, Up and Enter (no Escape key:
// Enter on "End" goes back), and the device data page. One menu per device.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blockserver/core/server_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/lines/mono_f.h"

namespace zm::blockserver::fline {

inline constexpr int kLineCells = 26;
inline constexpr int kShownLines = 8;

// Attributes of a cell: plain, cursor, cursor while the field blinks, blinking.
inline constexpr uint8_t kCellPlain = 0;
inline constexpr uint8_t kCellCursor = 5;
inline constexpr uint8_t kCellCursorBlink = 13;
inline constexpr uint8_t kCellBlink = 8;

struct LineRecord {
    char text[kLineCells + 1];
    uint8_t attributes[kLineCells];
    uint8_t pad;
    int16_t changed; // 1: redraw
};
static_assert(sizeof(LineRecord) == 56);

// Page ids of the F line's menu.
inline constexpr int16_t kPageMain = 2305;
inline constexpr int16_t kPageBlockParams = 19;
inline constexpr int16_t kPageDeviceData = 271;
inline constexpr int16_t kPageSignals = 1803;
inline constexpr int16_t kPageOperating = 2050;
inline constexpr int16_t kPageInfo = 2322;
inline constexpr int16_t kPageProfibus = 2324;
inline constexpr int16_t kPageInterbus = 2325;
inline constexpr int16_t kPageCan = 2326;
inline constexpr int16_t kPageModules = 2327;
inline constexpr int16_t kPageNodeReset = 2328;

// Text numbers of the F line's own texts.
inline constexpr int16_t kTextEnd = 4510;
inline constexpr int16_t kTextDeviceData = 4529;
inline constexpr int16_t kTextOn = 4562, kTextOff = 4563;
inline constexpr int16_t kTextOk = 4617, kTextError = 4618;
inline constexpr int16_t kTextIbOk = 4625, kTextIbError = 4626, kTextIbUnknown = 4627;
inline constexpr int16_t kTextRdy = 4628, kTextRun = 4629, kTextIbOn = 4630, kTextIbOff = 4631;
inline constexpr int16_t kTextItsMe = 4634;
// Titles of the menu's own that no text table holds.
inline constexpr int16_t kTextMainMenu = -1, kTextOperatingPages = -2;

// The F line's own texts in the device language (German for 0, else English); other
// numbers come from the build's text table, their short form.
const char* f_text(int code);

// One line of a menu page.
struct FItem {
    uint16_t flags = 0;        // kItemValue, kItemHandler, kItemLast; 0x0004 a block line
    int16_t id = 0;            // selects the line of a status page; a value's parameter code
    int16_t text = 0;          // label text, 0: `label`
    const char* label = nullptr;
    int16_t descriptor = -1;   // value items: descriptor of `list`
    void (*handler)() = nullptr;
    int16_t block = 0;         // block lines
};
inline constexpr uint16_t kItemBlockLine = 0x0004;

// What the status pages show, filled by the device start-up and its services.
struct FStatusInputs {
    std::array<char, 2> variant{{'0', '0'}};  // order code: device variant
    std::array<char, 5> options{{'0', '0', '0', '0', '0'}}; // order code: option characters
    std::array<char, 6> software_code{{'0', '0', '0', '0', '0', '0'}};
    const char* version_text = "2.4.0002";
    const char* op_version = "02";
    uint8_t fieldbus_status = 0;
    uint8_t interbus_status = 0;
    int16_t own_can_node = 0;
    int16_t reset_node = 0; // the node the reset line asked for, 0 none
};
FStatusInputs& f_status_inputs();

// Renders `item` of page `page` into `line` (value items read `list`); the text never takes
// more than the line's 26 cells. Returns the rendered length (a plain label: length + 1).
int format_menu_line(int16_t page, const FItem& item, const ItemList* list, LineRecord& line);

// The display with the menu's line records: a title and eight lines on page type 7.
struct FScreen {
    FDisplay display;
    LineRecord title{};
    std::array<LineRecord, kShownLines> lines{};
    std::array<uint8_t, kShownLines + 1> line_attribute{}; // the item attribute of each line
    std::array<int16_t, kShownLines + 1> item_changed{};
};
FScreen& f_screen();
// Sets the picture up for a page type (7 menu and list pages, 8 value list) with count items;
// page types 7 and 8 draw the menu's own line table.
void f_page_setup(int page_type, int count);
// Sets the picture up for a page type with a table of the page's own; it holds for this
// page only, so the menu's pages draw their own lines again afterwards.
void f_page_setup_own(int page_type, const MonoItem* items);
// One display tick: the line attributes go to the items, then the refresh and flush.
void f_display_tick();
void f_set_title(const char* text);
// Every 50 calls the title shows the next enabled message of the INFO block, then the page
// title again (the operating pages call it once a tick).
void f_title_message_tick();
void f_clear_lines();

// The menu. A page holds as many lines as it lists: the operating-page list has one for
// every block number it scans.
struct FPage {
    int16_t id = 0;
    int16_t title = 0;
    const char* title_text = nullptr;
    std::string own_title; // a title made for the page (a VPARA block's), before the others
    std::vector<FItem> items;
    int count = 0; // items.size()
    int cursor = 0; // item index
    int top = 0;    // first shown item
    // A VPARA block's list hides its cursor after a while without keys, or on a move past
    // its end; a key shows it again.
    bool cursor_hidden = false;
};
struct FMenuState {
    std::array<FPage, 6> stack{};
    int depth = 0; // stack[depth] is shown
    display::MenuKeys keys{};
    bool editing = false;
    int16_t selected_block = 0;
    void (*deferred)() = nullptr;
    bool owns_display = true; // false while an operating page is shown
    void (*open_block)(int16_t block) = nullptr; // Enter on a block line of the operating pages
    // The title message rotation: calls since the last step, the next message (0 at rest),
    // and the page's own title to come back to.
    int16_t message_calls = 0, message_next = 0;
    std::array<char, kLineCells + 1> saved_title{};
    // The operating-page list follows the hidden bytes of every block record it scanned
    // (hidden or not): one compared a tick, and a change rebuilds the list at the next
    // refresh, every 50 ticks.
    std::vector<std::pair<int16_t, uint8_t>> watch;
    size_t watch_next = 0;
    int16_t refresh_tick = 0;
    bool refresh_request = false;
    int16_t refresh_line = 0; // the shown line last drawn again
};
FMenuState& f_menu();
FPage& f_page();
void reset_f_menu();

// Opens the main page.
void f_menu_start();
// Pushes a page built by `fill` and shows it.
FPage& f_menu_push(int16_t id, int16_t title, const char* title_text = nullptr);
void f_menu_show();
// The menu takes the display back from an operating page: its page again, the operating-page
// list built anew from the records as they are now.
void f_menu_return();
// The device language changed: the menu's page is drawn again in it at once, its title and
// every line but the one under edit (an operating page keeps its texts).
void f_menu_language_changed();
// The menu's own step of a tick: the editing, Enter, Down and Up.
void f_menu_step();
// Runs `callback` at the end of this tick.
void f_defer(void (*callback)());

// The device data page: the handler records the page and defers the build.
void device_data_page_open();
void device_data_page_build();

// The page of a VPARA block (page 19): the list of its six lines under the record's title,
// built at the end of the tick, its cursor hidden; it is left for the operating-page list
// when the block hides.
void block_params_page_open(int16_t block);
void block_params_page_build();

} // namespace zm::blockserver::fline
