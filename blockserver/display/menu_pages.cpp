/*
 * Holds the fixed menu tables and the handlers that turn a chosen row into the next page. A main
 * menu row goes through menu_main_item, which checks mode and locks and defers menu_build_page;
 * that callback reads the current item again, fills the shared block list and opens it on top of
 * the present page. The settings pages are copied into static arrays without the rows this device
 * lacks. In a block list the item id is the block number, and the page id decides which blocks
 * appear and which handler Enter runs.
 */
#include "blockserver/display/menu_pages.h"

#include <array>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/rings.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/status_pages.h"

namespace zm::blockserver::display {
namespace {

constexpr int16_t kPageDeviceSettings = 2311;
constexpr int16_t kPageOnlineOffline = 272;

constexpr MenuEntry item(uint16_t flags, int16_t id, MenuHandlerFn handler, int16_t text,
                         const MenuEntry* sub = nullptr) {
    return MenuEntry{flags, id, handler, sub, -1, text};
}
constexpr MenuEntry handler(int16_t id, MenuHandlerFn fn, int16_t text, uint16_t extra = 0) {
    return item(static_cast<uint16_t>(kMenuHandler | extra), id, fn, text);
}

// The ids 0, 1 and 2 are no page ids here: menu_online_offline sends the id itself to the device
// as the command.
const MenuEntry kOnlineOffline[] = {
    item(kMenuHeader, kPageOnlineOffline, nullptr, 5270),
    handler(0, &menu_online_offline, 5287),
    handler(1, &menu_online_offline, 5288),
    handler(2, &menu_online_offline, 5289, kMenuLast),
};

const MenuEntry kMainMenu[] = {
    item(kMenuHeader, kPageMain, nullptr, 5267),
    handler(kPageOperatingList, &menu_main_item, 5275),
    handler(3843, &menu_main_item, 5276),
    handler(3844, &menu_main_item, 5277),
    handler(3333, &menu_main_item, 5279),
    handler(0, &menu_device_settings, 5269, kMenuLast),
};

// The End row carries the id of the operating-page list and runs menu_main_item, so Enter on it
// opens that list when the requested mode is 2.
const MenuEntry kSettings[] = {
    item(kMenuHeader, kPageMain, nullptr, 5268),
    item(0, 2322, nullptr, 5274, info_table()),
    handler(270, &menu_date_time, 5273),
    handler(2326, &menu_status_io, 5280),
    handler(2327, &menu_status_can, 5281),
    item(0, 2325, nullptr, 5282, profibus_table()),
    handler(2328, &menu_status_profinet, 5283),
    handler(kPageOperatingList, &menu_main_item, kTextEnd, kMenuLast),
};

const MenuEntry kDeviceSettings[] = {
    item(kMenuHeader, kPageDeviceSettings, nullptr, 5269),
    handler(270, &menu_date_time, 5273),
    handler(271, &menu_device_data, 5271),
    item(0, kPageOnlineOffline, nullptr, 5270, kOnlineOffline),
    handler(2312, &menu_main_item, 5353),
    item(0, 2322, nullptr, 5274, info_table()),
    handler(2326, &menu_status_io, 5280),
    handler(2327, &menu_status_can, 5281),
    handler(2328, &menu_status_profinet, 5283),
    item(0, 2325, nullptr, 5282, profibus_table()),
    handler(2338, &menu_logo, 5284),
    handler(2339, &menu_sd, 5285),
    handler(2340, &menu_usb, 5286, kMenuLast),
};

// The menu state and its stack hold pointers into the tables, so the copies need static storage.
// Building a page again overwrites the copy in place.
std::array<MenuEntry, std::size(kSettings)> g_settings{};
std::array<MenuEntry, std::size(kDeviceSettings)> g_device_settings{};
// The header, one item for each block number and the end item.
std::array<MenuEntry, kMaxBlockNumber + 3> g_block_list{};

// Whether a row of the Settings or Device settings page is shown on this device.
bool row_shown(int16_t id) {
    const char variant = hardware_character();
    const MenuDeviceInputs& d = menu().device;
    switch (id) {
    case 2325: return variant == '3';
    // The variant is compared as a character: '4' shows rows 2327 and 2328 but not 2325, and '0'
    // shows none of the three.
    case 2327: return variant >= '1';
    case 2328: return variant == '4';
    case 2338: return d.logo_store != 0 && (d.logo_settings & 1) == 0;
    case 2339: return d.sd_present != 0;
    case 2340: return d.usb_present != 0;
    default: return true;
    }
}

template <size_t N>
const MenuEntry* copy_shown_rows(const MenuEntry (&from)[N], std::array<MenuEntry, N>& to) {
    size_t n = 0;
    for (const MenuEntry& e : from) {
        // The header is taken whatever its id, so at least one row is copied and the index n - 1
        // below stays valid.
        if (n == 0 || row_shown(e.id)) {
            to[n] = e;
            // The row that carried the last flag may be left out, so the flag is cleared on each
            // copy and set again on the final row kept. On variant '1' without logo, SD and USB
            // rows, Device settings ends at row 2327.
            to[n].flags &= static_cast<uint16_t>(~kMenuLast);
            ++n;
        }
    }
    to[n - 1].flags |= kMenuLast;
    return to.data();
}

bool lists_block(int16_t page, int block, int16_t type) {
    const CatalogueRow& row = catalogue_row(type);
    switch (page) {
    case 3333: return row.short_configs + row.float_configs > 0;
    case 3843: return row.short_params + row.float_params > 0;
    case 3844: return true;
    case 2312: {
        const OppageHead* head = oppage_head(block);
        return head && head->hidden == 0 &&
               (type == 19 || type == 77 || type == 110 || type == 115 || type == 129);
    }
    default: return false;
    }
}

int16_t list_title(int16_t page) {
    switch (page) {
    case kPageOperatingList: return 5275;
    case 3843: return 5276;
    case 3844: return 5277;
    case 3333: return 5278;
    case 2312: return 5353;
    default: return 0;
    }
}

MenuHandlerFn list_handler(int16_t page) {
    switch (page) {
    case kPageOperatingList: return &menu_open_block_page;
    case 2312: return &menu_open_block_entry;
    case 3843: return &menu_open_params;
    case 3844: return &menu_open_signals;
    case 3333: return &menu_open_config;
    default: return nullptr;
    }
}

} // namespace

const MenuEntry* main_menu_table() { return kMainMenu; }
const MenuEntry* settings_table() { return copy_shown_rows(kSettings, g_settings); }
const MenuEntry* online_offline_table() { return kOnlineOffline; }

// Mode 2 opens each of these pages, subject to the locks. Mode 1 with offline parameters allowed
// opens 3843 and 3333 but not 3844. An id outside the switch, or a refused one, leaves the menu as
// it was.
void menu_main_item() {
    MenuState& m = menu();
    const int16_t id = m.current->id;
    const int16_t mode = m.device.requested_mode;
    const bool online = mode == 2;
    const bool offline_edit = mode == 1 && m.device.offline_parameters;
    bool accepted = false;
    switch (id) {
    case kPageOperatingList:
    case 2312: accepted = online; break;
    case 3843: accepted = !parameter_locked() && (online || offline_edit); break;
    case 3844: accepted = !parameter_locked() && online; break;
    case 3333: accepted = !parameter_locked() && !configuration_locked() && (online || offline_edit); break;
    default: break;
    }
    if (!accepted) {
        return;
    }
    // The build is deferred and takes its page from m.current, so the current item must still be
    // this one when the callback runs.
    m.page_id = id;
    defer_page_callback(&menu_build_page);
}

void menu_device_settings() {
    MenuState& m = menu();
    m.page_id = kPageDeviceSettings;
    menu_push();
    menu_open_page(copy_shown_rows(kDeviceSettings, g_device_settings));
}

void menu_online_offline() {
    const int16_t command = menu().current->id;
    // The locks hold back command 0 alone; commands 1 and 2 are queued regardless. The menu is
    // entered anew in either case.
    const bool refused = command == 0 && (parameter_locked() || configuration_locked());
    if (!refused) {
        queue_param_job(0, 500, &command, sizeof command, &device_write_param, nullptr);
    }
    menu_enter(0);
}

void menu_open_block_entry() {
    MenuState& m = menu();
    m.page_id = kPageCalibrationEntry;
    m.selected_block = m.current->id;
    m.render_state = 0;
    // With the owner changed, the main loop stops running the menu's tick. The page in view is set
    // before the selection is called, and a selection function set in the menu state takes
    // precedence over the operating-page loop's.
    m.owner = DisplayOwner::kOperatingPage;
    display_words().page_in_view = m.selected_block;
    (m.oppage_select ? m.oppage_select : &oppage_select)(m.selected_block, oppage_head(m.selected_block));
}

void menu_build_page() {
    MenuState& m = menu();
    const int16_t page = m.current->id;
    MenuEntry* list = g_block_list.data();
    list[0] = item(kMenuHeader, page, nullptr, list_title(page));
    int count = 1;
    const MenuHandlerFn fn = list_handler(page);
    const uint16_t flags = kMenuHandler | kMenuBlockLine;
    if (page == kPageOperatingList) {
        build_operating_page_list(m.watch);
        m.watch_next = 0;
        for (int k = 0; k < m.watch.count; ++k) {
            const int16_t b = m.watch.blocks[k];
            list[count++] = item(flags, b, fn, build_data().type_name_index[block_type(b) & 0xFF]);
        }
    } else {
        // The calibration list leaves out block numbers below 61; the other lists scan from 1.
        const int from = page == 2312 ? 61 : 1;
        for (int b = from; b <= kMaxBlockNumber; ++b) {
            const ServerState& s = state();
            const int16_t type = block_type(b);
            // The type is tested first, so the instance's data is not looked at for a number
            // without a block. A block whose second data word is zero is left out too.
            if (type == 0 || s.data_pool[s.instances[b].data + 1] == 0 || !lists_block(page, b, type)) {
                continue;
            }
            list[count++] = item(flags, static_cast<int16_t>(b), fn, build_data().type_name_index[type & 0xFF]);
        }
    }
    // Under menu lock the operating-page list closes with a blank line that has no handler, even
    // when it is empty. Otherwise an empty list shows a lone End, and a filled one has its last
    // block flagged without an added End.
    if (page == kPageOperatingList && menu_locked()) {
        list[count++] = item(kMenuLast, 0, nullptr, kTextBlank);
    } else if (count == 1) {
        list[count++] = item(kMenuLast, 0, nullptr, kTextEnd);
    } else {
        list[count - 1].flags |= kMenuLast;
    }
    menu_push();
    menu_open_page(list);
    if (page == kPageOperatingList || page == 3843 || page == 3844 || page == 3333) {
        const MenuEntry* at = m.current;
        int line = 0;
        while (at->id != m.selected_block && at != m.last) {
            ++at;
            if (line < 4 || at == m.last) {
                ++line;
            }
        }
        // End and blank items have id 0, so a selected block of 0 could match one of them; the
        // cursor then goes to the first item.
        if (at->id == m.selected_block && m.selected_block != 0) {
            m.current = at;
            m.cursor_line = static_cast<int16_t>(line > 7 ? 7 : line);
        } else {
            m.current = m.table + 1;
            m.cursor_line = 0;
        }
    }
}

} // namespace zm::blockserver::display
