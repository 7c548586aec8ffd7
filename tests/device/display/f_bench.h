/*
 * Drives the pages through shared menu state: a test loads and starts blocks through the runtime,
 * selects a page, then sends keys that each become one device tick followed by idle ones. What the
 * page drew is read back from the shared screen as trimmed text, a cursor row or a picture. Only
 * the runtime belongs to the bench, so two benches alive at once would disturb each other.
 */
#pragma once
// The bench of the F line's display tests: an F build's device runtime with its menu,
// pages and alarm list reset, key scripts, the page lines as text and golden pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/valarm.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/f_alarms.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"
#include "blockserver/lines/mono_png.h"
#include "device/device_runtime.h"
#include "tests/device/display/display_bench.h"
#include "tests/device/programmers/programmer_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::fline {

struct FBench {
    device::DeviceRuntime rt;

    explicit FBench(const BuildData& build = catalogue_ZB84F02()) : rt(build) {
        reset_f_menu();
        reset_f_pages();
        reset_f_alarms();
        state().language = 1; // English
    }
    // Runs while the runtime member still exists, since members are destroyed after this body.
    ~FBench() {
        reset_f_menu();
        reset_f_pages();
        reset_f_alarms();
    }

    void name(int block, const char* text, int field = 1) {
        uint32_t word = 0;
        // A failed assertion leaves only this helper: the field stays unwritten and the calling
        // test goes on.
        ASSERT_EQ(text_field_ptr(block, field, &word), 1);
        // The whole 16-byte field is overwritten, so "Flow" is followed by 12 zero bytes and
        // nothing of a longer old text remains. The text may have at most 16 characters.
        char t[16] = {};
        std::memcpy(t, text, std::strlen(text));
        std::memcpy(&state().data_pool[word], t, sizeof t);
    }

    void tick(const display::MenuKeys& k) {
        f_menu().keys = k;
        rt.tick();
    }
    void settle(int ticks = 3) {
        for (int n = 0; n < ticks; ++n) {
            display::MenuKeys k;
            k.idle_ticks = n + 1;
            tick(k);
        }
    }
    // D down, U up (fresh presses), E enter, K key 1 released after a hold.
    void keys(const std::string& script) {
        // With the default settle each key takes four ticks, so "ED" runs the device for eight.
        for (char c : script) {
            display::MenuKeys k;
            switch (c) {
            case 'D': k.down = true; k.down_hold = 1; break;
            case 'U': k.up = true; k.up_hold = 1; break;
            case 'E': k.enter = 2; break;
            case 'K': k.key1 = 40; break;
            default: FAIL() << c;
            }
            tick(k);
            settle();
        }
    }

    // The length is bounded because a full line need not end in a zero. Leading and inner spaces
    // stay, so tests can compare column positions.
    static std::string text(const LineRecord& l) {
        std::string t(l.text, strnlen(l.text, kLineCells));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    std::string title() const { return text(f_screen().title); }
    // The page as the device shows it: title, then the lines down to the last non-empty one.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // Blank lines between filled ones are kept, so an index here is the screen row.
        for (const LineRecord& l : f_screen().lines) out.push_back(text(l));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    // The screen row, not the page's field number: the controller's setpoint is field 4 but stands
    // in row 5. Gives -1 when no row has its first cell marked.
    int cursor() const {
        for (int n = 0; n < kShownLines; ++n)
            if (f_screen().lines[static_cast<size_t>(n)].attributes[0] != 0) return n;
        return -1;
    }
    void print(const char* what) const {
        std::cout << "-- " << what << ": " << title() << "\n";
        for (const std::string& l : lines()) std::cout << "   |" << l << "\n";
    }
    std::string golden(const char* file) const {
        return zm::test::compare_with_golden(mono_picture(f_screen().display, 2), file);
    }
};

} // namespace zm::blockserver::fline
