/*
 * Shows and edits values in the menu: item lists of a block or of the device, and two pages of
 * fixed cells for the date and the Ethernet settings. Opening a list sets the page id, block and
 * title, then a deferred callback builds the list in the server state and copies it into one
 * static page table. Its entries refer to descriptors by index, so list_kind must name the list
 * the table came from. An edit starts in menu_begin_edit and is driven by menu_edit_tick until the
 * editor ends; list values are edited through a pointer into the data pool, cells through a
 * scratch word that apply_cell stores.
 */
#include "blockserver/display/menu_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/core/device_clock.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/value_format.h"
#include "blockserver/display/vpara.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {
namespace {

static_assert(kNetworkSettingsItem == kPageEthernet, "the device data item is numbered by the page it opens");

constexpr int kMenuLayout = 7;
// This maximum and the next act as markers: format_float_value compares a value's limit with them
// exactly to choose its format. Both are whole numbers a float holds exactly, so the equality test
// is reliable.
constexpr float kMaxSixDigits = 34534.0f; // a float shown as six digits
constexpr float kMaxMinSecMenu = 34535.0f;
constexpr int16_t kTextOn = 5326;
constexpr int16_t kTextOff = 5327;
constexpr int16_t kTextDeviceData = 5271;
constexpr int kFirstEthernetItem = 7;
constexpr int kFirstDateItem = 26;

// A built value page: the header, one entry per list item (the end item included).
std::array<MenuEntry, kListCapacity + 2> g_values{};
EthernetSettings g_ethernet{};
// The cells the date and the Ethernet editors change, and whether Enter wrote them.
int16_t g_cell_value = 0;
uint8_t g_cell_written = 0;

// Gives null for list_kind -1, as on the cell pages, so a lookup made there finds no descriptor.
const ItemList* page_list() {
    const MenuState& m = menu();
    return m.list_kind >= 0 && m.list_kind < 4 ? &state().lists[static_cast<size_t>(m.list_kind)] : nullptr;
}

// A null result makes the renderer show the item's text alone and menu_begin_edit refuse it.
const ValueDescriptor* descriptor_of(const MenuEntry& item) {
    const ItemList* list = page_list();
    if (!(item.flags & kMenuValue) || list == nullptr || item.value < 0 || item.value >= list->descriptor_count) {
        return nullptr;
    }
    return &list->descriptors[static_cast<size_t>(item.value)];
}

const FloatLimitCopy* float_limit_of(const ValueDescriptor& d) {
    const ItemList* list = page_list();
    return list && d.float_limit >= 0 ? &list->float_limits[static_cast<size_t>(d.float_limit)] : nullptr;
}

// A text with choices keeps their count at the next index and the choices from text + 2 on: for
// text 100 the count is at 101, choice 0 at 102 and choice 3 at 105.
bool has_choices(int16_t text) { return text > 0 && get_choice_count(text + 1) > 0; }

// The short form of a catalogue text ("short|long").
std::string short_text(int index) {
    char shorter[128], longer[128];
    split_short_long(get_text(index), shorter, longer, sizeof shorter);
    return shorter;
}

std::string name6(int16_t text) { return short_text(text).substr(0, 6); }

// Copies a built item list into the menu's page table.
const MenuEntry* table_from_list(const ItemList& list, int16_t page) {
    g_values[0] = MenuEntry{kMenuHeader, page, nullptr, nullptr, -1, 0, 0};
    size_t n = 1;
    // Entry 0 of the list is its own header, replaced above by one with the menu's page id. The
    // bound on n stops the copy before the page table is full.
    for (int i = 1; i < list.count && n + 1 < g_values.size(); ++i) {
        const MenuItem& it = list.items[static_cast<size_t>(i)];
        MenuEntry e{};
        // A line whose target is gone shows its label alone.
        e.flags = (it.flags & kItemBlank) ? static_cast<uint16_t>(it.flags & ~kItemValue) : it.flags;
        e.id = it.number;
        e.value = it.descriptor;
        e.text = it.text;
        e.label = it.label;
        // The end text has a different index in each build; the menu code put here lets
        // menu_render_item recognise the line and print it whole, without splitting it into short
        // and long form.
        if ((it.flags & kItemLast) && it.descriptor < 0 && it.text == build_data().end_text_index) {
            e.text = kTextEnd;
        }
        if ((it.flags & kItemHandler) && it.number == kNetworkSettingsItem) {
            e.handler = &menu_ethernet;
        }
        g_values[n++] = e;
    }
    // Flags the final entry even if the copy stopped before the list's own last item.
    g_values[n - 1].flags |= kMenuLast;
    return g_values.data();
}

// A page of its End alone, for a block that is gone.
void end_only_list() {
    // Overwrites the operator-page list in place, so whatever was built there is gone; show_list
    // then switches to that kind so that the table and list_kind agree.
    ItemList& list = state().lists[kListOperatorPage];
    list = ItemList{};
    list.items[0] = MenuItem{kItemListHeader, 0, -1, nullptr, 0, 0};
    list.items[1] = MenuItem{kItemLast, 0, -1, nullptr, 0, static_cast<int16_t>(build_data().end_text_index)};
    list.count = 2;
}

void show_list(int kind, int block) {
    MenuState& m = menu();
    menu_clear_lines();
    int16_t status = 0;
    if (build_item_list(kind, block, &status) != 1) {
        // No such block: the page shows its single End.
        end_only_list();
        kind = kListOperatorPage;
    }
    const ItemList& list = state().lists[static_cast<size_t>(kind)];
    const int16_t page = m.page_id;
    // The push comes before list_kind changes, so the stacked level keeps the list its own items
    // belong to. The new kind is set before the page opens, and the page id chosen by the handler
    // is put back afterwards.
    menu_push();
    m.list_kind = kind;
    menu_open_page(table_from_list(list, page));
    m.page_id = page;
    m.render_state = 1;
}

// The title of a block's value list: its number, its type and what the list holds.
const char* block_values_title(int16_t page) {
    const int16_t suffix = page == kPageParamList ? 5276 : page == kPageSignalList ? 5292 : 5293;
    const int16_t block = menu().selected_block;
    // One buffer serves all calls, so a title is valid until the next one is made. Block 7 with a
    // three-letter type gives "007: ", the letters padded to six cells, a blank and the name of
    // the list.
    static char title[64];
    const std::string type = short_text(build_data().type_name_index[block_type(block) & 0xFF]);
    std::snprintf(title, sizeof title, "%03d: %-6.6s %s", block, type.c_str(), menu_text(suffix));
    return title;
}

void open_block_values(int16_t page, MenuHandlerFn show) {
    MenuState& m = menu();
    m.page_id = page;
    // The block must be stored before the title is made, since block_values_title reads it from
    // the menu state. The deferred callback reads it there too, not from the current item.
    m.selected_block = m.current->id;
    menu_set_title(block_values_title(page));
    defer_page_callback(show);
}

// The float of a value, by its limit record's way of showing it.
void format_float_value(char* out, const ValueDescriptor& d, float v) {
    const FloatLimitCopy* c = float_limit_of(d);
    const ItemList* list = page_list();
    // The output needs room for 32 characters. Under the six-digit marker 1234.4 shows as 001234.
    if (c != nullptr && c->max == kMaxSixDigits) {
        platform::snprintf_c(out, 32, "%06.0f", static_cast<double>(v));
    } else if (c != nullptr && c->max == kMaxMinSecMenu) {
        format_min_sec(out, v, 20);
        if (menu().page_id == kPageVparaList && out[0] == ' ') {
            std::memmove(out, out + 1, std::strlen(out));
        }
    } else {
        // Without a page list the value gets three decimals.
        format_float(out, v, list ? float_decimals(*list, d) : 3, 1, 20);
    }
}

// The month names of the date page, by the device language.
const char* month_name(int month) {
    // The names use single-byte accented letters. The literals are split after the escape because
    // a hex escape takes in the hex digits that follow, and the c of the French December would
    // become part of it.
    static const char* const kNames[3][12] = {
        {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        {"Jan", "F\xE9" "v", "Mar", "Avr", "Mai", "Jun", "Jul", "Ao\xFB", "Sep", "Oct", "Nov", "D\xE9" "c"},
    };
    // A language other than 1 or 2 uses the first row. The month is held within 1 to 12, so an
    // unset month of 0 still gives a name.
    const int language = state().language == 1 ? 1 : state().language == 2 ? 2 : 0;
    return kNames[language][std::clamp(month, 1, 12) - 1];
}

// The date the page shows: the one being set, else the running clock's.
const ClockFields& shown_clock() {
    const DeviceClock& k = state().clock;
    return k.changed ? k.edit : k.running;
}

// The day cell of the date page.
void show_day(int day) {
    ScreenLine& l = menu_slot(28);
    if (l.size > 0) std::snprintf(l.text, static_cast<size_t>(l.size), "%.2d.", day);
    l.dirty = 1;
}

// On the cell pages an item's id is also its slot in the layout, so the id alone decides what is
// written and where.
void render_cell_item(const MenuEntry& item, ScreenLine& line) {
    char text[40] = {};
    const int16_t id = item.id;
    if (menu().page_id == kPageDateTime) {
        const ClockFields& c = shown_clock();
        switch (id) {
        case 26: case 27: std::snprintf(text, sizeof text, "%-10.10s=", menu_text(item.text)); break;
        case 28: std::snprintf(text, sizeof text, "%.2d.", c.day); break;
        case 29: std::snprintf(text, sizeof text, "%.3s.", month_name(c.month)); break;
        case 30: std::snprintf(text, sizeof text, "%.4d", c.year); break;
        case 31: std::snprintf(text, sizeof text, "%.2d:", c.hour); break;
        case 32: std::snprintf(text, sizeof text, "%.2d", c.minute); break;
        default: break;
        }
    } else {
        const EthernetSettings& e = g_ethernet;
        if (id >= 11 && id <= 22) {
            const int n = id - 11;
            // The twelve bytes form three addresses of four, and the fourth byte of each has no
            // dot after it: id 14 gives n = 3 and no dot, id 15 gives n = 4 and a dot.
            platform::snprintf_c(text, sizeof text, n % 4 == 3 ? "%.3d" : "%.3d.", e.address[static_cast<size_t>(n)]);
        } else if (id == 23) {
            std::snprintf(text, sizeof text, "%.3s", menu_text(e.dhcp ? kTextOn : kTextOff));
        } else if (id == 24) {
            std::snprintf(text, sizeof text, "%-8.8s=%02X-%02X-%02X-%02X-%02X-%02X", menu_text(item.text), e.mac[0],
                          e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5]);
        } else if (id == 25) {
            std::snprintf(text, sizeof text, "%-8.8s=%17.17s", menu_text(item.text), e.host.data());
        } else if (item.text != 0) {
            std::snprintf(text, sizeof text, "%-8.8s=", menu_text(item.text));
        }
    }
    if (line.size > 0) {
        std::snprintf(line.text, static_cast<size_t>(line.size), "%s", text);
    }
    line.dirty = 1;
}

constexpr MenuEntry cell(uint16_t flags, int16_t id, int16_t text) {
    return MenuEntry{static_cast<uint16_t>(flags), id, nullptr, nullptr, -1, text, 0};
}

// The date page: labels in cells 26 and 27, the five fields in 28..32.
const MenuEntry kDateTime[] = {
    cell(kMenuHeader, kPageDateTime, 5272), cell(0, 26, 5290), cell(0, 27, 5291), cell(kMenuValue, 28, 0),
    cell(kMenuValue, 29, 0), cell(kMenuValue, 30, 0), cell(kMenuValue, 31, 0), cell(kMenuValue | kMenuLast, 32, 0),
};

// The Ethernet page: the four row labels in cells 7..10, blank cells up to the twelve address
// bytes (11..22), the DHCP switch (23), the MAC (24) and the local host (25) lines.
const MenuEntry kEthernet[] = {
    cell(kMenuHeader, kPageEthernet, 5467), cell(0, 7, 5460), cell(0, 8, 5461), cell(0, 9, 5462), cell(0, 10, 5463),
    cell(kMenuValue, 11, 0), cell(kMenuValue, 12, 0), cell(kMenuValue, 13, 0), cell(kMenuValue, 14, 0),
    cell(kMenuValue, 15, 0), cell(kMenuValue, 16, 0), cell(kMenuValue, 17, 0), cell(kMenuValue, 18, 0),
    cell(kMenuValue, 19, 0), cell(kMenuValue, 20, 0), cell(kMenuValue, 21, 0), cell(kMenuValue, 22, 0),
    cell(kMenuValue, 23, 0), cell(kMenuValue | kMenuShowOnly, 24, 5464),
    cell(kMenuValue | kMenuShowOnly | kMenuLast, 25, 5465),
};

// The width covers the part that is edited and highlighted, not the separator: the day is drawn as
// "05." but has width 2. The address bytes and the DHCP switch take the default of 3.
int cell_width(int16_t id) {
    switch (id) {
    case 28: case 31: case 32: return 2;
    case 29: return 3;
    case 30: return 4;
    case 24: case 25: return 26;
    default: return 3;
    }
}

// Ends a cell edit: the value goes to the clock or to the Ethernet settings and their store.
void apply_cell(int16_t id, int16_t value) {
    MenuState& m = menu();
    if (m.page_id == kPageDateTime) {
        set_clock_field(id, value);
        // A month or a year that leaves the day past the month's end keeps it at that end
        // (31 Mar to February gives 29 Feb 2028): the clock takes only a date that exists.
        const ClockFields& e = state().clock.edit;
        // The new month or year is set first, then the day is checked against the edited date, so
        // the month length comes from the values just entered.
        if (const int days = days_in_month(e.year, e.month); (id == 29 || id == 30) && e.day > days) {
            set_clock_field(28, days);
        }
        m.device.clock_changed = 1;
        return;
    }
    EthernetSettings& e = g_ethernet;
    if (id >= 11 && id <= 22) {
        const auto n = static_cast<size_t>(id - 11);
        // The ids 11 to 22 map to bytes 0 to 11. The edit limits of begin_cell_edit keep the value
        // within 0 to 255, so the cast loses nothing.
        e.address[n] = static_cast<uint8_t>(value);
        e.mirror[n] = e.address[n];
        queue_nv_write(&e.mirror[n], 50 + static_cast<uint32_t>(n), 1);
    } else if (id == 23) {
        e.dhcp = value != 0 ? 1 : 0;
        e.mirror[12] = e.dhcp;
        queue_nv_write(&e.mirror[12], 59, 1);
    }
}

// The days of the month the date page shows.
int16_t shown_days() {
    const ClockFields& c = shown_clock();
    return static_cast<int16_t>(days_in_month(c.year, c.month));
}

// Valid for ids 28 to 32 on the date page and 11 to 23 on the Ethernet page; menu_begin_edit turns
// the others away before this indexes. Id 30, for example, gives index 2, the year.
int16_t cell_value(int16_t id) {
    if (menu().page_id == kPageDateTime) {
        const ClockFields& c = shown_clock();
        const int16_t fields[] = {c.day, c.month, c.year, c.hour, c.minute};
        return fields[id - 28];
    }
    return id == 23 ? g_ethernet.dhcp : g_ethernet.address[static_cast<size_t>(id - 11)];
}

// The editor works on a copy in g_cell_value, so neither the clock nor the settings change while
// keys are pressed. menu_edit_tick passes the copy on if the write flag is set at the end.
bool begin_cell_edit(const MenuEntry& item) {
    MenuState& m = menu();
    EditItem e{};
    e.kind = kEditShort;
    e.value = &g_cell_value;
    e.code = item.id;
    e.write_flag = &g_cell_written;
    if (m.page_id == kPageDateTime) {
        // Both arrays follow the order of ids 28 to 32. The upper limit of the day depends on the
        // month shown, for example 29 in February 2028.
        const int16_t lo[] = {1, 1, kFirstYear, 0, 0};
        const int16_t hi[] = {shown_days(), 12, kLastYear, 23, 59};
        e.short_min = lo[item.id - 28];
        e.short_max = hi[item.id - 28];
    } else {
        e.short_min = 0;
        e.short_max = item.id == 23 ? 1 : 255;
    }
    g_cell_value = cell_value(item.id);
    // Cleared before each edit, so that a flag left standing is not taken for a confirmed value.
    g_cell_written = 0;
    ScreenLine& l = menu_slot(item.id);
    ValueEditor& ed = device_display().editor;
    ed.begin(e, 0);
    if (item.id == 23) {
        // The two texts stand in the order of the values: off for 0, on for 1.
        ed.set_target(l.text, l.attributes, cell_width(item.id), &l.dirty, 0, menu_text(kTextOff), menu_text(kTextOn));
    } else {
        ed.set_target(l.text, l.attributes, cell_width(item.id), &l.dirty);
    }
    return true;
}

} // namespace

EthernetSettings& ethernet_settings() { return g_ethernet; }

// On these pages an item is drawn and edited in the slot of its own id, on the list pages in the
// line under the cursor; rendering and editing branch on this test.
bool menu_cell_page(int16_t page) { return page == kPageDateTime || page == kPageEthernet; }

void menu_open_params() { open_block_values(kPageParamList, &menu_show_param_items); }
void menu_open_signals() { open_block_values(kPageSignalList, &menu_show_io_items); }
void menu_open_config() { open_block_values(kPageConfigList, &menu_show_config_items); }

void menu_show_param_items() { show_list(kListParameters, menu().selected_block); }
void menu_show_io_items() { show_list(kListPins, menu().selected_block); }
void menu_show_config_items() { show_list(kListConfiguration, menu().selected_block); }
// The device data are the configuration list of block 0, which is why menu_device_data selects
// block 0.
void menu_show_device_params() { show_list(kListConfiguration, 0); }
void menu_show_text_items() { show_list(kListOperatorPage, menu().selected_block); }

// Returns null for a page whose title is not made here. The block titles follow the block selected
// now and share one buffer, so the text must be used before the next call.
const char* value_page_title(int16_t page) {
    switch (page) {
    case kPageDeviceData: return menu_text(kTextDeviceData);
    case kPageParamList:
    case kPageSignalList:
    case kPageConfigList: return block_values_title(page);
    default: return nullptr;
    }
}

void menu_device_data() {
    MenuState& m = menu();
    m.page_id = kPageDeviceData;
    m.selected_block = 0;
    menu_set_title(menu_text(kTextDeviceData));
    defer_page_callback(&menu_show_device_params);
}

void menu_date_time() {
    MenuState& m = menu();
    m.page_id = kPageDateTime;
    menu_push(); // keeps the list of a value page it is opened from
    // Reset after the push, so that the level below keeps its kind. The cell items carry the value
    // flag but no descriptor, and no list may be read for them.
    m.list_kind = -1;
    menu_open_page(kDateTime);
}

void menu_ethernet() {
    MenuState& m = menu();
    m.page_id = kPageEthernet;
    menu_push(); // keeps the list of a value page it is opened from
    m.list_kind = -1;
    menu_open_page(kEthernet);
}

// An item without a descriptor, such as End, answers 0.
int16_t menu_value_block(const MenuEntry& item) {
    const ValueDescriptor* d = descriptor_of(item);
    return d ? d->block_number : 0;
}

void menu_render_item(const MenuEntry& item, ScreenLine& line) {
    MenuState& m = menu();
    if (menu_cell_page(m.page_id)) {
        render_cell_item(item, line);
        return;
    }
    char text[64] = {};
    // The device values are refreshed before the pool is read, so the line shows their present
    // state.
    if (m.page_id == kPageDeviceData) {
        refresh_device_values();
    }
    const ValueDescriptor* d = descriptor_of(item);
    if (!(item.flags & kMenuValue) || d == nullptr) {
        if (m.page_id == kPageVparaList && item.label != 0) {
            // The label is sixteen characters packed in eight pool words, without a terminator to
            // rely on; the precision stops the read after sixteen.
            std::snprintf(text, sizeof text, "%-*.*s", 16, 16,
                          reinterpret_cast<const char*>(&state().data_pool[item.label]));
        } else if (item.text != 0) {
            std::snprintf(text, sizeof text, "%s", item.text == kTextEnd ? menu_text(kTextEnd) : short_text(item.text).c_str());
        }
        std::snprintf(line.text, static_cast<size_t>(line.size), "%s", text);
        line.dirty = 1;
        return;
    }
    char value[40] = {};
    // The format is chosen without the top bit of the kind, while the pin test needs the kind
    // whole.
    const int kind = d->kind & 0x7F;
    const bool pin = d->kind == kDescAnalogPin || d->kind == kDescDigitalPin;
    bool choices = false;
    // Pool index 0 stands for no value. That, an index past the pool array or a kind with no
    // format here shows dashes instead of reading the pool.
    const bool missing = d->value == 0 || d->value >= kPoolArrayWords;
    if (missing || (kind != kDescFloat && kind != kDescShort && kind != 9 && kind != 10)) {
        std::snprintf(value, sizeof value, "%s", "----");
    } else if (kind == kDescFloat) {
        float v = 0;
        // A float takes two 16-bit pool words; copying the bytes avoids reading it through a
        // pointer of the wrong type or alignment.
        std::memcpy(&v, &state().data_pool[d->value], sizeof v);
        format_float_value(value, *d, v);
    } else if (kind == kDescShort) {
        const int16_t v = state().data_pool[d->value];
        // On the signal page the item id carries bits: bit 1 marks a value shown as on or off, and
        // bit 0 an output. Id 3 is thus an output shown as on or off.
        if (pin && m.page_id == kPageSignalList && (item.id & 2)) {
            std::snprintf(value, sizeof value, "%s", menu_text(v != 0 ? kTextOn : kTextOff));
        } else if (!pin && has_choices(item.text)) {
            choices = true;
            std::snprintf(value, sizeof value, "%s", short_text(item.text + 2 + v).c_str());
        } else {
            std::snprintf(value, sizeof value, "%d", v);
        }
    } else if (kind == 9) {
        // This kind holds two numbers in neighbouring words: 12 and 3 show as 012-03.
        std::snprintf(value, sizeof value, "%03d-%02d", state().data_pool[d->value], state().data_pool[d->value + 1]);
    } else {
        // Here the low byte of the word alone picks the choice.
        choices = true;
        std::snprintf(value, sizeof value, "%s", short_text(item.text + 2 + (state().data_pool[d->value] & 0xFF)).c_str());
    }
    // The formatter right-aligns in 20 cells; the line takes what its width allows.
    std::string v(value);
    const size_t first = v.find_first_not_of(' ');
    v = first == std::string::npos ? "" : v.substr(first);
    const std::string name = name6(item.text);
    if (m.page_id == kPageSignalList) {
        // The three fixed characters, the name of six, " = " and a value of 14 fill the 26 cells
        // of a line. The width is a minimum, so a longer value runs on until the line's size cuts
        // it.
        std::snprintf(text, sizeof text, "%c: %-6.6s = %*s", (item.id & 1) ? 'o' : 'i', name.c_str(), 14, v.c_str());
    } else if (m.page_id == kPageVparaList) {
        if (choices) {
            std::snprintf(text, sizeof text, "%-6.6s =%*.*s", name.c_str(), 14, 14, v.c_str());
        } else {
            // The unit of the line stands in the VPARA record beside its label.
            const VparaRecord* r = vpara_record(m.selected_block);
            char unit6[7] = {};
            if (r != nullptr) {
                const int i = static_cast<int>((item.label - (reinterpret_cast<const int16_t*>(r->name[0]) -
                                                              state().data_pool.data())) / 8);
                if (i >= 0 && i < 6) std::memcpy(unit6, r->unit[i], 6);
            }
            std::snprintf(text, sizeof text, "%-6.6s =%*.*s %-6.6s", name.c_str(), 11, 14, v.c_str(), unit6);
        }
    } else {
        // The name of six, " = " and 17 cells make 26, so the value ends at the right edge, where
        // menu_begin_edit places the editor.
        std::snprintf(text, sizeof text, "%-6.6s = %*s", name.c_str(), 17, v.c_str());
    }
    std::snprintf(line.text, static_cast<size_t>(line.size), "%s", text);
    line.dirty = 1;
}

void menu_highlight_cell(const MenuEntry& item, bool on) {
    ScreenLine& l = menu_slot(item.id);
    if (l.attributes) {
        // Limited to one less than the line's size, and to no less than zero for a line without
        // room.
        const int n = std::min(cell_width(item.id), l.size - 1);
        std::memset(l.attributes, on ? 5 : 0, static_cast<size_t>(std::max(n, 0)));
    }
    l.dirty = 1;
}

// Configuration cannot be edited while mode 2 is requested, whatever the locks say, whereas
// parameters depend on the parameter lock alone. On pages not named here the item's flags and
// limits decide.
bool menu_page_locked() {
    const MenuState& m = menu();
    switch (m.page_id) {
    case kPageVparaList: {
        const OppageHead* head = oppage_head(m.selected_block);
        return head != nullptr && head->locked != 0;
    }
    case kPageParamList: return parameter_locked();
    case kPageConfigList: return m.device.requested_mode == 2 || configuration_locked() || parameter_locked();
    default: return false;
    }
}

// Returns true once the editor has taken the item. The refusals come before the editor is started,
// so a refused item leaves the highlight and the editing flag untouched.
bool menu_begin_edit() {
    MenuState& m = menu();
    const MenuEntry& item = *m.current;
    if (menu_cell_page(m.page_id)) {
        // What passes is 11 to 23 on the Ethernet page and 28 to 32 on the date page, the ranges
        // that cell_value and begin_cell_edit index by.
        if (item.id < 11 || item.id > 32 || item.id == 24 || item.id == 25 || (item.id > 25 && item.id < 28) ||
            (item.flags & kMenuShowOnly)) {
            return false;
        }
        begin_cell_edit(item);
        menu_highlight_cell(item, false);
        m.editing = true;
        return true;
    }
    if (m.page_id == kPageDeviceData) {
        refresh_device_values();
    }
    const ValueDescriptor* d = descriptor_of(item);
    if (d == nullptr) {
        return false;
    }
    const int kind = d->kind;
    const FloatLimitCopy* fl = float_limit_of(*d);
    // A value needs a limit record to be edited: a float its copied limits, a short its own limit
    // pointer. The editor would have no range otherwise.
    if (!((kind == kDescFloat && fl != nullptr) || (kind == kDescShort && d->short_limit != nullptr))) {
        return false;
    }
    EditItem e{};
    e.kind = static_cast<uint8_t>(kind);
    e.value = &state().data_pool[d->value];
    e.write = d->write;
    e.code = item.id;
    if (kind == kDescFloat) {
        // A limit function takes precedence over the stored number and is asked with the block's
        // number, so the range can differ from block to block.
        e.float_min = fl->min_fn ? fl->min_fn(d->block_number) : fl->min;
        e.float_max = fl->max_fn ? fl->max_fn(d->block_number) : fl->max;
        e.decimals = float_decimals(*page_list(), *d);
    } else {
        take_short_limits(e, *d->short_limit, d->block_number);
    }
    const bool choice = kind == kDescShort && has_choices(item.text);
    const int line_index = m.cursor_line;
    ScreenLine& l = menu_slot(37 + line_index);
    // The field must end where menu_render_item ends the value. On ordinary lines that is cells 17
    // to 25. On page 20 a number fills cells 8 to 18, so six cells from 13 reach its end, and a
    // choice fills 8 to 21, so nine do.
    const int column = m.page_id == kPageVparaList ? 13 : 17;
    const int width = m.page_id == kPageVparaList ? (choice ? 9 : 6) : 9;
    if (menu_page_locked() || (item.flags & kMenuShowOnly)) {
        return false;
    }
    ValueEditor& ed = device_display().editor;
    ed.begin(e, d->block_number);
    ed.set_target(l.text + column, l.attributes + column, width, &l.dirty,
                  choice ? static_cast<int16_t>(item.text + 2) : 0);
    menu_highlight(false);
    m.editing = true;
    return true;
}

bool menu_edit_tick() {
    MenuState& m = menu();
    KeyState k = menu_key_state();
    ValueEditor& ed = device_display().editor;
    if (m.page_id == kPageDateTime && m.current->id == 28) {
        // The clock may run into a shorter month while its day is under edit: the day stays
        // within the month the page shows now, so that Enter writes a date.
        ed.set_short_limits(1, shown_days());
    }
    const int ended = ed.key(k);
    // The editor may change the hold counters in its copy of the keys; they are put back so that
    // the next tick counts on from them.
    keep_holds(m.keys, k);
    if (ended == 0) {
        if (m.page_id == kPageDateTime && m.current->id == 29) {
            // The month is stepped as a number and shown by its name.
            ScreenLine& l = menu_slot(29);
            std::snprintf(l.text, static_cast<size_t>(l.size), "%.3s", month_name(ed.value()));
        }
        // With the 31st set and the month under edit at 2 in 2027, the day cell shows 28. This
        // changes the display alone; the clock is written when the edit ends.
        if (m.page_id == kPageDateTime && (m.current->id == 29 || m.current->id == 30)) {
            // The day shows as Enter will set it: within the month under edit.
            const ClockFields& c = shown_clock();
            const int month = m.current->id == 29 ? ed.value() : c.month;
            const int year = m.current->id == 30 ? ed.value() : c.year;
            show_day(std::min<int>(c.day, days_in_month(year, month)));
        }
        return false;
    }
    m.editing = false;
    if (menu_cell_page(m.page_id)) {
        // The flag is set when Enter stored the value. An edit that was left has it at 0, and the
        // copy is dropped.
        if (g_cell_written) {
            g_cell_written = 0;
            apply_cell(m.current->id, g_cell_value);
        }
        if (m.page_id == kPageDateTime) {
            // The day as set, or as it was when the edit was left.
            show_day(shown_clock().day);
        }
        // Draws the cell again from the stored setting, which replaces what the editor left there,
        // and then gives the cursor its highlight back.
        render_cell_item(*m.current, menu_slot(m.current->id));
        menu_highlight_cell(*m.current, true);
    } else {
        menu_highlight(true);
    }
    return true;
}

} // namespace zm::blockserver::display
