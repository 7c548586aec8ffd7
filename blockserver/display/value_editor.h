#pragma once
// The value editor: one field of a screen line edited with the Up and Down keys. The value
// becomes a scaled integer with at most five significant digits, steps with a key-repeat
// acceleration, stays inside its limits and, on Enter, normally goes to the block as one
// parameter job with the item's code. Escape, an abort request or 600 idle ticks end the
// editing without writing. One editor for the whole device; ticks come from the menu.
#include <array>
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/value_format.h"

namespace zm::blockserver::display {

enum EditKind : uint8_t {
    kEditFloat = 3,
    kEditShort = 6,
    kEditByte = 10,
    kEditMinSec = 11,
    kEditHms = 13,
    kEditTextEntry = 103,
};

// What the menu hands the editor for one item, its limits already resolved for the
// instance (float limits in engineering units; short limits both kEnumerated for a
// value stepped through its choice callbacks).
struct EditItem {
    uint8_t kind = 0; // the low 7 bits count
    void* value = nullptr;
    WriteEntry write = nullptr;
    int16_t code = 0;  // the menu's current item id, the job's parameter code
    int16_t close = 0; // 0: the editing ends after a confirmed write
    float float_min = 0, float_max = 0;
    bool off_allowed = false; // the value may be switched off (-32000)
    int decimals = 0; // the value's decimals (0..3)
    int16_t short_min = 0, short_max = 0;
    NextChoiceFn prev_choice = nullptr, next_choice = nullptr;
    uint8_t* write_flag = nullptr; // set when the value is written straight (no handler)
    bool on_value_page = false;    // a digit-switch value there takes wide cells
};

// A short limit record resolved for the instance: an enumerated value steps through the
// record's choice callbacks, any other stays within its bounds.
inline void take_short_limits(EditItem& e, const ShortLimitRecord& s, int16_t block) {
    if (s.enumerated()) {
        e.short_min = e.short_max = kEnumerated;
        e.prev_choice = s.first_fn;
        e.next_choice = s.next_fn;
    } else {
        e.short_min = s.min_fn ? s.min_fn(block) : s.min;
        e.short_max = s.max_fn ? s.max_fn(block) : s.max;
    }
}

// Limit maxima that mark a float's editing style.
inline constexpr float kMaxMinSec = -31001.0f;      // a float of seconds shown as minutes:seconds
inline constexpr float kMaxDigitSwitch = -31002.0f; // six 0/1 digits, edited one at a time

// The keys as the device samples them each tick.
struct KeyState {
    int idle_ticks = 0;
    bool enter = false; // pressed briefly
    int escape = 0;     // latched count of a brief press
    bool up = false, down = false; // press flags
    int up_hold = 0, down_hold = 0; // ticks held
};

inline constexpr int kEditTimeout = 600;
inline constexpr uint8_t kAttrInverse = 5;
inline constexpr uint8_t kAttrBlink = 13;

class ValueEditor {
public:
    // The field's cells; with a text base the value shows as text table entry base + value,
    // with the two texts as one of them for 0 and non-zero.
    void set_target(char* text, char* attributes, int width, int16_t* dirty, int16_t text_base = 0,
                    const char* text_off = nullptr, const char* text_on = nullptr);
    // The TEXT blocks whose entries a kind-103 value shows (the page's list of ten).
    void set_text_blocks(const int16_t* blocks, int count, const TextBlockSource* source) {
        text_blocks_ = blocks;
        text_block_count_ = count;
        text_source_ = source;
    }
    void begin(const EditItem& item, int16_t instance);
    // One tick; 1 when the editing has ended. A step over zero or to another count of digits
    // slows its held key through the hold counter in `keys`, which the caller hands back to
    // the panel's counter.
    int key(KeyState& keys);
    int confirm();
    // New bounds for a short value under edit, whose limit moves with other values: the
    // value is kept inside them at once and shown again.
    void set_short_limits(int16_t min, int16_t max);

    // The stepping itself: public for the pages that step values of their own.
    static int32_t step_value(int32_t value, int32_t delta, int& hold);
    struct Scaled {
        int32_t value;
        int decimals;
    };
    Scaled float_to_scaled(float x) const;

    // The screen's wide-cell flag, which a digit-switch edit on the value page sets.
    void set_wide_cells(uint8_t* flag) { wide_cells_ = flag; }

    int32_t value() const { return value_; }
    int decimals() const { return decimals_; }
    // The value's bounds leave it one value (a number, not a choice).
    bool one_value() const { return prev_ == nullptr && next_ == nullptr && min_ == max_; }
    // A number is edited, not a choice among words.
    bool edits_number() const {
        return text_base_ == 0 && text_off_ == nullptr && prev_ == nullptr && next_ == nullptr;
    }
    int16_t result = 0; // the parameter job's answer
    bool abort_request = false;
    bool* down_notify = nullptr;
    bool* up_notify = nullptr;

private:
    void normalise();
    void redraw();
    void set_attributes(uint8_t a);
    static int64_t at3(int32_t v, int d); // the value with three decimals, for comparisons

    EditItem item_{};
    int kind_ = 0;
    int16_t instance_ = 0;
    int32_t value_ = 0;
    int decimals_ = 0, min_decimals_ = 0, max_decimals_ = 0, most_decimals_ = 0;
    int32_t min_ = 0, max_ = 0;
    bool off_allowed_ = false;
    NextChoiceFn prev_ = nullptr, next_ = nullptr;
    char* text_ = nullptr;
    char* attributes_ = nullptr;
    int width_ = 0;
    int16_t* dirty_ = nullptr;
    int16_t text_base_ = 0;
    const char* text_off_ = nullptr;
    const char* text_on_ = nullptr;
    const int16_t* text_blocks_ = nullptr;
    int text_block_count_ = 0;
    const TextBlockSource* text_source_ = nullptr;
    int blink_ = kAttrBlink;
    bool redraw_ = false;
    bool pacing_ = false;
    bool digit_switch_ = false;
    int digits_left_ = 0;
    uint8_t* wide_cells_ = nullptr;
};

} // namespace zm::blockserver::display
