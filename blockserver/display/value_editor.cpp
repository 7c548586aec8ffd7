/*
 * Edits one value in place on the screen, held as an integer with a count of decimals, so that
 * 12.5 may stand as 1250 with two decimals. A page first calls set_target for the cells, then
 * begin for the item, then key once per tick until it returns 1. Within key, a step goes through
 * step_value or a choice callback, normalise then fits number, decimals and limits, and redraw
 * writes the cells. Enter leads to confirm, which turns the integer back into the value's own type
 * and queues a parameter job or writes the memory directly.
 */
#include "blockserver/display/value_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

namespace {

constexpr float kDecimalScale[] = {1.0f, 0.1f, 0.01f, 0.001f, 0.0001f};
// The index is the hold count divided by 8, at most 31. A key held 56 ticks steps by 2, one held
// 88 ticks by 10 and one held 120 ticks by 100.
constexpr uint16_t kStepTable[32] = {1,    1,    1,    1,     1,     1,     1,     2,
                                     3,    4,    5,    10,    20,    40,    50,    100,
                                     200,  400,  500,  1000,  2000,  4000,  5000,  10000,
                                     20000, 40000, 50000, 50000, 50000, 50000, 50000, 50000};

// Counts digits without the sign. The two early returns cap the count at 5 below zero and 6 above,
// and keep the negation away from the smallest integer, which has no positive counterpart.
int digits(int32_t x) {
    if (x <= -10000) return 5;
    if (x > 99999) return 6;
    int n = 1;
    for (int32_t a = x < 0 ? -x : x; a >= 10; a /= 10) ++n;
    return n;
}

// Puts a held key back to smaller steps without ever going below 32: a hold of 100 becomes 68 and
// then 36, while one of 32 or less stays.
void slow(int& hold) {
    if (hold > 64) hold -= 32;
    else if (hold > 32) hold = 32;
}

// A value or limit may be any float: past the word it holds its end, no number is 0.
int32_t half_away(double v) {
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return blocks::saturate_trunc<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

// Keeps the pointers, not copies, so cells and texts must outlive the edit. It also clears the
// notify pointers and the abort request, so a page that wants them must set them after this call.
void ValueEditor::set_target(char* text, char* attributes, int width, int16_t* dirty, int16_t text_base,
                             const char* text_off, const char* text_on) {
    text_base_ = text_base;
    text_off_ = text_off;
    text_on_ = text_on;
    text_ = text;
    attributes_ = attributes;
    width_ = width;
    dirty_ = dirty;
    down_notify = nullptr;
    up_notify = nullptr;
    abort_request = false;
}

// Brings numbers with different decimals to one scale: 125 with one decimal and 1250 with two both
// give 12500. The result has 64 bits because the factor can be 1000.
int64_t ValueEditor::at3(int32_t v, int d) {
    int64_t r = v;
    for (int k = d; k < 3; ++k) r *= 10;
    return r;
}

// Takes the most decimals that the value allows while the integer stays within -9999 to 99999.
// With three allowed, 1234.5 fails as 1234500 and 123450 and ends as 12345 with one decimal. The
// answer depends on most_decimals_, which must be set before the call.
ValueEditor::Scaled ValueEditor::float_to_scaled(float x) const {
    if (x == kOffFloat) {
        return {kOffValue, decimals_};
    }
    for (int k = 3; k >= 0; --k) {
        const int32_t s = half_away(static_cast<double>(x) * std::pow(10.0, k));
        if (-9999 <= s && s < 100000 && k <= most_decimals_) {
            return {s, k};
        }
    }
    return {half_away(x), 0};
}

void ValueEditor::begin(const EditItem& item, int16_t instance) {
    item_ = item;
    instance_ = instance;
    kind_ = item.kind & 0x7F;
    decimals_ = min_decimals_ = max_decimals_ = most_decimals_ = 0;
    blink_ = kAttrBlink;
    redraw_ = true;
    pacing_ = false;
    prev_ = next_ = nullptr;
    off_allowed_ = false;
    digit_switch_ = false;
    digits_left_ = 0;
    if (wide_cells_) {
        *wide_cells_ = 0;
    }
    if (kind_ == kEditShort || kind_ == kEditByte) {
        // Page records are packed: the value may stand at any byte.
        int16_t v16 = 0;
        std::memcpy(&v16, item.value, kind_ == kEditShort ? sizeof v16 : 1);
        value_ = kind_ == kEditShort ? v16 : *static_cast<uint8_t*>(item.value);
        min_ = item.short_min;
        max_ = item.short_max;
        off_allowed_ = item.off_allowed;
        // For a choice the callbacks pick the next value, so the bounds only span a byte. The kind
        // changes as well, which makes confirm send a single byte.
        if (item.short_min == kEnumerated && item.short_max == kEnumerated) {
            kind_ = kEditByte;
            prev_ = item.prev_choice;
            next_ = item.next_choice;
            min_ = 0;
            max_ = 255;
        }
    } else if (kind_ == kEditFloat || kind_ == kEditMinSec || kind_ == kEditHms || kind_ == kEditTextEntry) {
        float lo = item.float_min, hi = item.float_max;
        if (kind_ == kEditFloat && hi == kMaxMinSec) {
            kind_ = kEditMinSec;
        }
        if (hi == kMaxDigitSwitch) {
            // One 0/1 digit at a time, from the first of the six at the field's end.
            digit_switch_ = true;
            digits_left_ = 6;
            if (wide_cells_) {
                *wide_cells_ = item.on_value_page ? 1 : 0;
            }
            float v = 0;
            std::memcpy(&v, item.value, sizeof v);
            min_ = 0;
            max_ = 1;
            // Only the first of the six digits is taken from the number: 100101 starts with 1, 101
            // with 0. The later digits are read from the cells as the edit reaches them, so the
            // field must already show the value.
            value_ = v >= 100000.0f ? 1 : 0;
            return;
        }
        off_allowed_ = item.off_allowed;
        if (kind_ == kEditMinSec) {
            most_decimals_ = 0;
        } else if (kind_ == kEditHms) {
            most_decimals_ = item.decimals != 0 ? 2 : 0;
            // The bounds are narrowed to what format_hms can show, which cuts at 0 and at 959999
            // minutes.
            lo = std::max(lo, 0.0f);
            hi = std::min(hi, 959999.0f);
        } else {
            most_decimals_ = std::clamp(item.decimals, 0, 3);
        }
        float v = 0;
        std::memcpy(&v, item.value, sizeof v);
        // The off mark must pass unclamped, or a value that is switched off would open as its
        // minimum.
        if (v != kOffFloat) {
            // A value that is no number is edited from the minimum.
            v = std::isnan(v) ? lo : std::clamp(v, lo, std::max(lo, hi));
        }
        const Scaled smin = float_to_scaled(lo), smax = float_to_scaled(hi), sv = float_to_scaled(v);
        min_ = smin.value;
        min_decimals_ = smin.decimals;
        max_ = smax.value;
        max_decimals_ = smax.decimals;
        value_ = sv.value;
        decimals_ = sv.decimals;
    }
}

// Steps stop at the places where the number changes its look. Going down through zero lands on -1
// and coming up lands on 0, whatever the step: 3 less 5 gives -1. The hold then falls to 32, so
// the key goes on in steps of 1.
int32_t ValueEditor::step_value(int32_t value, int32_t delta, int& hold) {
    int32_t next = value + delta;
    if (value >= 0 && next < 0) {
        hold = 32;
        return -1;
    }
    if (value < 0 && next >= 0) {
        hold = 32;
        return 0;
    }
    const int dv = digits(value), dn = digits(next);
    // A step that loses a digit stops at the largest number with one digit less, so 1050 less 100
    // gives 999 and not 950. This keeps a fast key from jumping over the range where finer steps
    // begin.
    if (dn < dv) {
        int32_t largest = 1;
        for (int k = 1; k < dv; ++k) largest *= 10;
        largest -= 1;
        slow(hold);
        slow(hold);
        return value < 0 ? -largest : largest;
    }
    if (dn > dv) {
        slow(hold);
    }
    return next;
}

void ValueEditor::set_attributes(uint8_t a) {
    if (attributes_) {
        std::memset(attributes_, a, static_cast<size_t>(width_));
    }
}

// Trades decimals for size after a step. 999.99 is 99999 with two decimals; one step up makes
// 100000, which becomes 10000 with one decimal, or 1000.0.
void ValueEditor::normalise() {
    if (value_ != kOffValue) {
        if ((value_ >= 100000 && decimals_ > max_decimals_) || (value_ <= -10000 && decimals_ > min_decimals_)) {
            value_ /= 10;
            --decimals_;
        } else if (value_ > -1000 && value_ < 10000 && decimals_ < most_decimals_) {
            // The added 9 makes the way down continue without a gap: from 1000.0 the step gives
            // 9999 with one decimal, which becomes 99999 with two, or 999.99.
            value_ = value_ > 0 ? value_ * 10 + 9 : value_ * 10 - 9;
            ++decimals_;
        }
        // Below the minimum the value switches off where that is allowed, else it stays at the
        // minimum. Limits carry their own decimals, hence the comparison through at3.
        if (at3(value_, decimals_) < at3(min_, min_decimals_)) {
            value_ = off_allowed_ ? kOffValue : min_;
            decimals_ = off_allowed_ ? decimals_ : min_decimals_;
        } else if (at3(value_, decimals_) > at3(max_, max_decimals_)) {
            value_ = max_;
            decimals_ = max_decimals_;
        }
    }
}

void ValueEditor::redraw() {
    if (!text_) {
        return;
    }
    const float v = value_ == kOffValue ? kOffFloat : static_cast<float>(value_) * kDecimalScale[decimals_];
    if (digit_switch_) {
        // With a width of 6 and six digits left this is cell 0, with one left it is cell 5.
        // Attributes are cleared over the whole field first, so just the current digit is marked.
        const int at = width_ - digits_left_;
        if (at >= 0 && at < width_) {
            text_[at] = value_ ? '1' : '0';
            set_attributes(0);
            if (attributes_) {
                attributes_[at] = static_cast<char>(blink_ ? kAttrBlink : kAttrInverse);
            }
        }
        if (dirty_) {
            *dirty_ = 1;
        }
        return;
    }
    if (text_off_ && text_on_) {
        // Sixteen characters of the text, but never more than the field holds.
        std::string t(value_ != 0 ? text_on_ : text_off_);
        t.resize(16, ' ');
        std::memcpy(text_, t.data(), static_cast<size_t>(std::clamp(width_, 0, 16)));
    } else if (text_base_ != 0) {
        // Right-aligned in the field, cut to it; what stands behind the field stays.
        const char* entry = get_text(text_base_ + value_);
        std::string t(entry ? entry : "");
        t = t.substr(0, t.find('|')); // a catalogue choice shows its short form
        if (static_cast<int>(t.size()) > width_) t.resize(static_cast<size_t>(std::max(width_, 0)));
        t.insert(0, static_cast<size_t>(std::max(width_, 0)) - t.size(), ' ');
        std::memcpy(text_, t.data(), t.size());
    } else switch (kind_) {
    case kEditMinSec: format_min_sec(text_, v, width_); break;
    case kEditHms: format_hms(text_, v, width_); break;
    case kEditShort:
    case kEditByte: format_float(text_, value_ == kOffValue ? kOffFloat : static_cast<float>(value_), 0, 1, width_); break;
    case kEditTextEntry:
        if (text_source_) {
            format_text_block_entry(text_, v, text_blocks_, text_block_count_, *text_source_, width_);
            break;
        }
        [[fallthrough]];
    default:
        // While down_notify is set the number's text is left alone, and only its attributes and
        // the dirty flag change.
        if (!down_notify) {
            format_float(text_, v, most_decimals_, 1, width_);
        }
        break;
    }
    set_attributes(static_cast<uint8_t>(blink_ ? kAttrBlink : kAttrInverse));
    if (dirty_) {
        *dirty_ = 1;
    }
}

// Leaving by timeout, abort or escape comes before any key is looked at and writes no value. The
// timeout does not count while up_notify is set; the escape count must lie within 1 to 29.
int ValueEditor::key(KeyState& keys) {
    if (keys.idle_ticks == 8) {
        blink_ = kAttrBlink;
    }
    const bool escape = keys.escape >= 1 && keys.escape <= 29;
    if ((keys.idle_ticks >= kEditTimeout && !up_notify) || abort_request || escape) {
        set_attributes(kAttrInverse);
        if (dirty_) *dirty_ = 1;
        abort_request = false;
        down_notify = up_notify = nullptr;
        return 1;
    }
    bool changed = false;
    if (keys.idle_ticks <= 1) {
        if (keys.enter) {
            // Enter moves on to the next digit and takes its value from the cell. Only with one
            // digit left does it fall through to confirm.
            if (digit_switch_ && digits_left_ > 1) {
                --digits_left_;
                const int at = width_ - digits_left_;
                value_ = (at >= 0 && at < width_ && text_ && text_[at] == '1') ? 1 : 0;
                redraw();
                return 0;
            }
            if (!down_notify) {
                // With down_notify set, Enter ends the edit without writing.
                confirm();
            }
            set_attributes(kAttrInverse);
            if (dirty_) *dirty_ = 1;
            return 1;
        }
        for (int dir : {-1, 1}) {
            const bool pressed = dir < 0 ? keys.down : keys.up;
            int& hold = dir < 0 ? keys.down_hold : keys.up_hold;
            if (!((pressed || hold >= 8) && keys.idle_ticks == 0)) {
                continue;
            }
            if (bool* notify = dir < 0 ? down_notify : up_notify) {
                *notify = true;
            }
            const int cls = std::min(hold / 8, 31);
            // Holds of 8 to 31 ticks act on every second pass only, so the repeat starts at half
            // speed; from 32 on each tick steps.
            if (cls >= 1 && cls <= 3) {
                pacing_ = !pacing_;
                if (!pacing_) {
                    continue;
                }
            }
            NextChoiceFn choice = dir < 0 ? prev_ : next_;
            if (choice) {
                value_ = choice(instance_, static_cast<int16_t>(value_));
            } else if (value_ == kOffValue) {
                // From off, Up enters the range at the minimum and Down changes nothing.
                if (dir > 0) {
                    value_ = min_;
                    decimals_ = min_decimals_;
                }
            } else {
                int32_t step = kStepTable[cls];
                if (kind_ == kEditMinSec && width_ == 6 && value_ >= 60000) step = std::max(step, 60);
                // 60000 with one decimal is 6000 minutes, or 100 hours, where format_hms drops the
                // seconds. A step of 10 is one whole minute, so each step still shows.
                if (kind_ == kEditHms && decimals_ == 1 && value_ >= 60000) step = std::max(step, 10);
                value_ = step_value(value_, dir * step, hold);
            }
            blink_ = 0;
            changed = true;
        }
    }
    // begin sets redraw_, so the first tick draws the field without a key. Choices skip normalise,
    // since their callbacks decide which values are valid.
    if (changed || redraw_) {
        redraw_ = false;
        if (!prev_ && !next_) {
            normalise();
        }
        redraw();
    }
    return 0;
}

// Does nothing for unchanged bounds, so a page can call it each tick without marking the line
// dirty.
void ValueEditor::set_short_limits(int16_t min, int16_t max) {
    if (min == min_ && max == max_) {
        return;
    }
    min_ = min;
    max_ = max;
    normalise();
    redraw();
}

int ValueEditor::confirm() {
    uint8_t payload[4] = {};
    int size = 0;
    switch (kind_) {
    case kEditFloat:
    case kEditMinSec:
    case kEditHms:
    case kEditTextEntry: {
        float v = value_ == kOffValue ? kOffFloat : static_cast<float>(value_) * kDecimalScale[decimals_];
        // The six cells are the full value here, as value_ holds just the current digit. Cells
        // 100101 give the number 100101, and a cell other than 1 counts as 0.
        if (digit_switch_ && text_ && width_ >= 6) {
            v = 0;
            for (int i = width_ - 6; i < width_; ++i) {
                v = v * 10 + (text_[i] == '1' ? 1.0f : 0.0f);
            }
        }
        std::memcpy(payload, &v, 4);
        size = 4;
        break;
    }
    case kEditShort: {
        const int16_t v = static_cast<int16_t>(value_);
        std::memcpy(payload, &v, 2);
        size = 2;
        break;
    }
    case kEditByte:
        payload[0] = static_cast<uint8_t>(value_);
        size = 1;
        break;
    default:
        return 0;
    }
    if (item_.write) {
        queue_param_job(instance_, item_.code, payload, size, item_.write, &result);
        // The engineering changed on the device; offline also its stored copy.
        uint8_t& flags = display_words().store_change_flags;
        flags |= 0x08;
        if (state().device.run_state == kRunOffline) {
            flags |= 0x10;
        }
        return item_.close == 0 ? 1 : 0;
    }
    // Without a write handler the bytes go straight to the value, copied because it may stand at
    // an odd address.
    std::memcpy(item_.value, payload, static_cast<size_t>(size));
    if (item_.write_flag) {
        *item_.write_flag = 1;
    }
    return 1;
}

} // namespace zm::blockserver::display
