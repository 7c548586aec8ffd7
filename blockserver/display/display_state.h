#pragma once
// The device's display as the operator blocks and pages reach it: the graphics kit over the
// display surface, the screen model on it, the device words the pages and the operator
// blocks exchange (page in view, call target, keys, touch, idle clock, status words), and
// the helpers that place an operating-page record in a block's reserved words. One display
// per device, kept in its block-server state; tests reset it, optionally onto a surface of
// their own (a recorder).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "blockserver/display/alarm_numbering.h"
#include "blockserver/display/oppage_record.h"
#include "blockserver/display/screen.h"
#include "blockserver/display/value_editor.h"
#include "blockserver/display/value_format.h"
#include "platform/embgfx/windows.h"

namespace zm::blockserver::display {

// Device words set by the device main loop or the menu, read and written by the operator
// blocks. Bits as the status block names them.
struct DisplayWords {
    int16_t page_in_view = 0; // block whose operating page is shown, 0 none
    int16_t call_target = 0;  // a page the menu is to open next, 0 none
    int16_t text_language = 0; // 0..2: alternative-language hops of TEXT blocks
    uint16_t lock_flags = 0;   // bits 0..2 page hides, 4 button lock, 5 safe state
    uint16_t power_check = 0;  // bit 1 power check, bit 2 start
    uint16_t failure = 0;      // bit 0 failure
    uint8_t switch_byte = 0;
    int16_t language = 0;
    int16_t system_error = 0;
    int16_t device_mode = 0;   // 2: the idle clock is not drawn
    std::array<uint8_t, 4> page_inputs{}; // STATUS "p-hide", "c-hide", "m-hide", "b-lock"
    int16_t touch = 0;         // display touch word: 1 while touched
    bool idle_clock_shown = false;
    bool alarm_rebuild = false; // the device asks the alarm list to rebuild
    int16_t page_cursor = 0;    // cursor word of the operating pages
    uint8_t store_change_flags = 0;
    // The F line's STATUS has no colour schemes: it hands "colour" on as this flag byte, and
    // "di-inv" as the inversion the monochrome display is to show, each cycle.
    uint8_t colour_flag = 0;
    uint8_t invert_request = 0;
    KeyState keys{};
    bool first_key_held = false;
    // The device's selection list through which adjustable text objects are edited: the
    // state byte and three further bytes with the same codes (3 cancelled, 4 confirmed), the
    // object being edited, the number chosen and the list widget. Set outside the block
    // server.
    std::array<uint8_t, 4> selection{};
    int16_t selected_object = 0;
    int16_t selected_number = 0;
    int selection_list = 0;
};

// A named picture of the device's image table (set up outside the block server).
struct ImageEntry {
    const char* name = nullptr; // null: an empty entry
    const embgfx::Framebuffer* image = nullptr;
    int16_t width = 0, height = 0;
};
inline constexpr int kImageEntries = 200;

class DeviceDisplay {
public:
    // Draws into `surface` when given (not owned), else into a framebuffer of its own.
    explicit DeviceDisplay(embgfx::Surface* surface = nullptr);
    embgfx::Framebuffer* framebuffer() { return own_.get(); }
    embgfx::Kit& kit() { return *kit_; }
    Screen& screen() { return *screen_; }
    embgfx::WindowManager& windows() { return *windows_; }
    ValueEditor editor;
    DisplayWords words{};
    AlarmCounters alarms{}; // the numbering of the device's alarm list
    std::array<ImageEntry, kImageEntries> images{};

private:
    std::unique_ptr<embgfx::Framebuffer> own_;
    std::unique_ptr<embgfx::Kit> kit_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<embgfx::WindowManager> windows_;
};

DeviceDisplay& device_display();
inline DisplayWords& display_words() { return device_display().words; }
void reset_device_display(embgfx::Surface* surface = nullptr);

// Asks the device start-up for its colour schemes: an event naming the scheme table, the
// number 6148 and the table's 160 bytes, which the consumer fills before the device block
// reloads the scheme. 0 posted, 1 when the event ring is full.
int post_start_event();

// The first word of a block's reserved locals when the block is of `type` and they hold at
// least `bytes`; 0 otherwise.
uint32_t reserved_record_word(int block, int16_t type, std::size_t bytes);
// Points the block's instance slot at its record and fills the head: hidden and locked
// cleared, updated 0, the type, and the title from text field 1 (empty when `title` is false).
void open_page_record(int block, uint32_t word, int16_t type, bool title = true);
// Copies text field n (16 characters) of a block into `out`.
void copy_text_field(int block, int n, char* out);

// The image table entry of a name (its first 16 characters, trailing blanks cut), -1 when
// there is none.
int find_image(const char* name16);

// The TEXT blocks of the device as the formatters read them.
const TextBlockSource& text_block_source();
// Block type of a block, 0 when none exists.
int16_t block_type(int block);

} // namespace zm::blockserver::display
