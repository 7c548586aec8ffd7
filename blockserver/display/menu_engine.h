#pragma once
// The device menu: a title line and eight text lines on screen layout 7, a cursor line moved
// by Up and Down, Enter to open a sub-page or run a handler, Escape to go back. Pages are
// tables of menu entries (a header, the items, the last one flagged), constant or built when
// opened. One menu_run per display tick while the display belongs to the menu; drawing is
// spread over the ticks, one line per tick once a page stands. One menu per process.
#include <array>
#include <cstdint>

#include "blockserver/display/oppage_record.h"
#include "blockserver/display/screen.h"
#include "blockserver/display/value_editor.h"

namespace zm::blockserver::display {

inline constexpr uint16_t kMenuHeader = 0x1000;
inline constexpr uint16_t kMenuLast = 0x0800;
inline constexpr uint16_t kMenuHandler = 0x0100;
inline constexpr uint16_t kMenuValue = 0x0200;
inline constexpr uint16_t kMenuShowOnly = 0x0040;
inline constexpr uint16_t kMenuBlockLine = 0x0004;

// Menu texts by their code in the largest build: "End" is 5266 there and the menu's own
// texts follow it. Smaller builds keep the same order behind their own "End".
inline constexpr int16_t kTextEnd = 5266;
inline constexpr int16_t kTextBlank = 5382;
const char* menu_text(int code);
// The entry of such a text in the build in use; 0 when the build holds too few menu texts
// (its table ends before it). Codes below "End" stand for themselves.
int menu_text_index(int code);

// Page ids besides those of the constant tables.
inline constexpr int16_t kPageMain = 2305;
inline constexpr int16_t kPageOperatingList = 2050;
inline constexpr int16_t kPageBlockOpen = 9;
inline constexpr int16_t kPageVparaList = 20;
inline constexpr int16_t kPageCalibrationEntry = 273;

using MenuHandlerFn = void (*)();

struct MenuEntry {
    uint16_t flags = 0;
    int16_t id = 0;
    MenuHandlerFn handler = nullptr;     // with kMenuHandler
    const MenuEntry* sub_page = nullptr; // neither handler nor value: Enter pushes and opens it
    int16_t value = -1;                  // with kMenuValue: the descriptor in the value list
    int16_t text = 0;                    // text index or menu text code; 0 none
    uint32_t label = 0;                  // data-pool word of a 16-character label, 0 none
};

// The keys as the device's key handlers leave them before a tick: idle ticks, press flags
// of Down and Up (set on the first tick of a press), hold counters, and the latched hold
// counts of Enter and Escape (a short press is 1..29; 0 when nothing was released); key 1
// both ways, since the pages act on its press, while it is held and on its release.
struct MenuKeys {
    int idle_ticks = 0;
    bool down = false, up = false;
    int down_hold = 0, up_hold = 0;
    int enter = 0, escape = 0;
    int key1 = 0;      // latched count of key 1 when released
    int key1_hold = 0; // ticks key 1 has been held (1 on the first tick of a press), 0 while up
};

// Words the device writes outside the block server and the menu reads.
struct MenuDeviceInputs {
    int16_t requested_mode = 2; // the mode the operator asked for; equal to run_state once reached
    bool offline_parameters = false; // parameters may be edited while offline
    uint8_t usb_present = 0, sd_present = 0;
    uint8_t logo_store = 0, logo_settings = 0;
    // The touch on the display (the zones act on state 2) and the alarm request of VALARM.
    int16_t touch_x = 0, touch_y = 0;
    uint8_t touch_state = 0;
    bool alarm_request = false;
    // The clock: flag 1 lets the operator set it, the changed byte after an edit on the
    // date page, a lock byte, and the device clock flags (0x10: the device asks for the date).
    uint8_t clock_flag = 1, clock_changed = 0, clock_lock = 0;
    uint16_t clock_flags = 0;
    int16_t page_request = 0; // 20 with the clock request: open the date page
    int16_t start_word = 0;   // 40: the device returns to its operating pages when idle
};

// Page jump bits: inside a called page, inside a goto page, the next jump is a return, a
// call asked for while a page was shown, a goto asked for from a list line, a call asked
// for inside a called page; and the masks that clear the call and the goto bits.
inline constexpr int16_t kJumpCalled = 0x01;
inline constexpr int16_t kJumpGone = 0x02;
inline constexpr int16_t kJumpReturn = 0x04;
inline constexpr int16_t kJumpCallFromPage = 0x10;
inline constexpr int16_t kJumpGotoFromList = 0x20;
inline constexpr int16_t kJumpCallInCall = 0x40;
inline constexpr int16_t kJumpCallMask = 0xaa;
inline constexpr int16_t kJumpGotoMask = 0xd9;

// The display's owner: the menu or the operating-page loop.
enum class DisplayOwner : uint8_t { kMenu, kOperatingPage };

struct MenuLevel {
    const MenuEntry* table = nullptr;
    const MenuEntry* current = nullptr;
    const MenuEntry* last = nullptr;
    int16_t cursor_line = 0;
    int list_kind = -1; // a value page opened a sub-page: its items read this list again
};

inline constexpr int kMenuStackDepth = 10;
inline constexpr int kMenuLines = 8;
inline constexpr int kMenuLineCells = 26;

struct MenuState {
    int16_t page_id = 0;
    int16_t selected_block = 0;
    const MenuEntry* table = nullptr;
    const MenuEntry* current = nullptr;
    const MenuEntry* last = nullptr;
    int16_t cursor_line = 0;
    int16_t render_state = 0;
    int16_t refresh_tick = 0;
    bool refresh_request = false;
    bool editing = false;
    bool cursor_hidden = false;
    bool rebuild_status = false; // a slot changed between running and not: rebuild its page
    int list_kind = -1;          // the item list the value items of the page belong to
    uint8_t usb_seen = 0;
    int16_t current_value_block = 0; // the block of the current value item, published each tick
    int16_t pending_reselect = 0;
    int16_t remembered_mode = 0;
    bool remembered_lock = false;
    std::array<MenuLevel, kMenuStackDepth> stack{};
    int depth = 0;
    int16_t current_item_id = 0; // published each tick for the value editor
    std::array<char, 27> saved_title{};
    // The jump words beside the call target of the display words.
    int16_t goto_target = 0, call_return = 0, goto_return = 0, jump_flags = 0;
    // The title message rotation: calls since the last step, and the next message (0 at rest).
    int16_t message_calls = 0, message_next = 0;
    int16_t title_layout = 7; // the layout whose title the rotation writes

    MenuKeys keys{};
    MenuDeviceInputs device{};
    DisplayOwner owner = DisplayOwner::kMenu;
    // The deferral byte and the callback the main loop runs on its next pass.
    bool deferring = false;
    MenuHandlerFn deferred = nullptr;
    // Hands the display to an operating page; unset, the operating-page loop's selection.
    void (*oppage_select)(int block, OppageHead* record) = nullptr;
    // What the operating-page list watched when it was built.
    OperatingPageList watch{};
    int watch_next = 0;
};

MenuState& menu();
void reset_menu();

void menu_enter(int mode);
void menu_start();
void menu_open_page(const MenuEntry* table);
int menu_push();
int menu_pop();
void menu_open_block_page();
void defer_page_callback(MenuHandlerFn callback);
int menu_run();
// Every 50 calls the title shows the next enabled message of the INFO block, then the page
// title again; called on the parameter page of a list block, on the operating-page list
// and by the operating pages.
void title_message_tick();

// The device language changed: the page the menu shows is drawn again in it at once, its
// title and every line but the one under edit (an operating page keeps its texts).
void menu_language_changed();

// The menu's part of the device main loop for one display tick: the owner's tick, then the
// deferred callback, then the press flags of Up and Down are cleared. Returns menu_run's
// answer (0 while an operating page owns the display).
int menu_main_loop_pass();

// The cursor line's highlight and the rendering of one visible line (0..7).
void menu_render_line(int n);
void menu_highlight(bool on);
// The menu's title line, slot n of its layout, and the title set on the screen at once.
ScreenLine& menu_title_line();
ScreenLine& menu_slot(int n);
void menu_set_title(const char* text);
// Clears every text of the menu's layout, sets it and draws the screen once.
void menu_clear_lines();
// Item index of the current item on the page (0 for the first item).
int menu_item_index();

// The menu's keys of this tick as the value editor takes them.
KeyState menu_key_state();
// The editor's view of a set of front keys (the older lines keep their own).
KeyState key_state_of(const MenuKeys& keys);
// The editor slows a held key through the hold counters of the keys it is given: they go
// back to the panel's counters, from which the key counts on.
void keep_holds(MenuKeys& panel, const KeyState& keys);

// Parameter lock, configuration lock and menu lock as the device flags and the status
// block's lock bytes give them.
bool parameter_locked();
bool configuration_locked();
bool menu_locked();

} // namespace zm::blockserver::display
