#pragma once
// The device menu through key scripts, one display tick per step, with the lines and the
// title it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/output_pages.h"
#include "tests/device/display/display_bench.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeRin = 77;

struct MenuBench {
    DisplayBench b;
    int records = 0;

    explicit MenuBench(const BuildData& build = catalogue_ZB84N03()) : b(build) {
        reset_menu();
        state().device.run_state = kRunOnline;
        state().language = 1; // English
        menu().device.requested_mode = 2;
    }
    ~MenuBench() { reset_menu(); }

    // A block with an operating-page record at the free end of the pool, named by text field 1.
    void add(int type, int number, const char* name, uint8_t hidden = 0, bool record = true) {
        ASSERT_EQ(create_block_instance(type, number), 0) << number;
        uint32_t word = 0;
        if (text_field_ptr(number, 1, &word) == 1) {
            char text[16] = {};
            std::memcpy(text, name, std::min(std::strlen(name), sizeof text));
            std::memcpy(&state().data_pool[word], text, sizeof text);
        }
        if (record) {
            state().instances[number].page_record = kDataPoolWords - 16u * static_cast<uint32_t>(++records);
            *oppage_head(number) = OppageHead{hidden, 0, 0, 0, static_cast<int16_t>(type), ""};
        }
    }

    void tick(const MenuKeys& keys) {
        menu().keys = keys;
        menu_main_loop_pass();
    }
    void settle(int ticks = 12) {
        for (int n = 0; n < ticks; ++n) {
            MenuKeys k;
            k.idle_ticks = n + 1;
            tick(k);
        }
    }
    // One key per character: D down, U up (fresh presses), d u held (repeat), E enter,
    // X escape (short presses), e x held 30 ticks. The page settles after each.
    void keys(const std::string& script) {
        for (char c : script) {
            MenuKeys k;
            switch (c) {
            case 'D': k.down = true; k.down_hold = 1; break;
            case 'U': k.up = true; k.up_hold = 1; break;
            case 'd': k.down_hold = 8; break;
            case 'u': k.up_hold = 8; break;
            case 'E': k.enter = 2; break;
            case 'X': k.escape = 2; break;
            case 'e': k.enter = 30; break;
            case 'x': k.escape = 30; break;
            case 'V': k.down_hold = 255; break; // the editor's largest steps
            case 'A': k.up_hold = 255; break;
            default: FAIL() << c;
            }
            tick(k);
            settle();
        }
    }

    static std::string trimmed(const char* s) {
        std::string t(s);
        while (!t.empty() && t.back() == ' ') {
            t.pop_back();
        }
        return t;
    }
    std::string title() const { return trimmed(device_display().screen().table_line(7, 0).text); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int n = 0; n < kMenuLines; ++n) {
            out.push_back(trimmed(device_display().screen().table_line(7, 37 + n).text));
        }
        while (!out.empty() && out.back().empty()) {
            out.pop_back();
        }
        return out;
    }
    // The highlighted line, -1 when none; every highlighted line covers 26 cells.
    int cursor() const {
        int found = -1;
        for (int n = 0; n < kMenuLines; ++n) {
            const ScreenLine& l = device_display().screen().table_line(7, 37 + n);
            if (l.attributes[0] == 5) {
                EXPECT_EQ(found, -1) << "one highlighted line";
                EXPECT_EQ(l.attributes[25], 5);
                found = n;
            }
        }
        return found;
    }
    std::string cursor_text() const {
        const int c = cursor();
        return c < 0 ? "" : lines()[static_cast<size_t>(c)];
    }
    void start_menu() {
        menu_enter(0);
        settle();
    }
};

} // namespace zm::blockserver::display
