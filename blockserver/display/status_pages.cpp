/*
 * Builds the status and storage menu pages and formats their lines from status data filled in
 * elsewhere. Some pages are constant tables; the others are assembled when opened, where start
 * writes the header, add appends lines, and open marks the last one and pushes the page. While a
 * page shows, status_page_line turns the page number and an entry's id into text. Storage and
 * reset choices are not carried out here: menu_disconnect leaves them as flags in g_requests and
 * opens a progress page. A tick function watches the slots and has pages rebuilt or dropped when
 * their state changes.
 */
#include "blockserver/display/status_pages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_values.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {
namespace {

// Page numbers sit in the id of each table's header entry; the menu's page_id is compared with
// them to choose a line's format.
constexpr int16_t kPageInfo = 2322;
constexpr int16_t kPageInfoMore = 2323;
constexpr int16_t kPageProfibus = 2325;
constexpr int16_t kPageStatusIo = 2326;
constexpr int16_t kPageCan = 2327;
constexpr int16_t kPageProfinet = 2328;
constexpr int16_t kPageNodeReset = 2330;
constexpr int16_t kPageNodeConfirm = 2331;
constexpr int16_t kPageSlot = 2333;
constexpr int16_t kPageSlotMore = 2334;
constexpr int16_t kPageTemperatures = 2335;
constexpr int16_t kPageSection = 2336;
constexpr int16_t kPageSectionMore = 2337;
constexpr int16_t kPageLogo = 2338;
constexpr int16_t kPageSd = 2339;
constexpr int16_t kPageUsb = 2340;
constexpr int16_t kPageEngineering = 2341;
constexpr int16_t kPageLoadLogo = 2342;
constexpr int16_t kPageUpdate = 2343;
constexpr int16_t kPageLoadEngineering = 2345;
constexpr int16_t kPageAction = 2346;
// A slot with this module code counts as not fitted, just like code 0, but gets a different text.
constexpr uint8_t kFaultModule = 171;
constexpr char kMark = '\xA0'; // a line that opens a page of its own
constexpr int kFileCells = 25;

// Filled through the reference that status_inputs() gives out; the pages here only read it.
StatusInputs g_inputs{};
StorageRequests g_requests{};

constexpr MenuEntry line(uint16_t flags, int16_t id, int16_t text, const MenuEntry* sub = nullptr,
                         MenuHandlerFn fn = nullptr) {
    return MenuEntry{flags, id, fn, sub, -1, text, 0};
}

// Defined ahead of kInfo, which names it as the sub page of its last line. The ids select the
// format in info_line.
const MenuEntry kInfoMore[] = {
    line(kMenuHeader, kPageInfoMore, 5274), line(0, 1, 5301), line(0, 2, 5302), line(0, 3, 5303),
    line(0, 4, kTextBlank), line(0, 5, 5304), line(0, 6, 5305), line(0, 7, 5306), line(kMenuLast, 8, 5307),
};
const MenuEntry kInfo[] = {
    line(kMenuHeader, kPageInfo, 5274), line(0, 1, 5296), line(0, 2, 5297), line(0, 3, 5290),
    line(0, 4, kTextBlank), line(0, 5, 5298), line(0, 6, 5299), line(0, 7, kTextBlank),
    line(kMenuLast, 8, 5300, kInfoMore),
};
const MenuEntry kProfibus[] = {
    line(kMenuHeader, kPageProfibus, 5282), line(0, 1, 5383), line(0, 2, 5384), line(0, 3, 5385),
    line(kMenuLast, 4, 5386),
};
// One table serves every node; which node is meant is read back from the menu stack in
// menu_disconnect.
const MenuEntry kNodeConfirm[] = {
    line(kMenuHeader, kPageNodeConfirm, 5396), line(0, 1, 5398), line(kMenuHandler | kMenuLast, 2, 5399, nullptr, &menu_disconnect),
};

// Pages built when opened, each in a table of its own so that the pages below a built page
// on the stack keep theirs.
enum Built { kIo, kSlot, kSlotMore, kTemps, kSection, kSectionMore, kCan, kReset, kPn, kLogo, kSd, kUsb,
             kEng, kLoadLogo, kUpdate, kFiles, kAction, kBuiltCount };
// A header and up to 47 lines per page.
std::array<std::array<MenuEntry, 48>, kBuiltCount> g_built{};
std::array<int, kBuiltCount> g_count{};
int g_slot = 0, g_section = 0; // the slot and section whose pages are shown
// One buffer for all pages whose header text is 0, so opening another such page replaces the
// title.
std::array<char, 40> g_title{};
// The running state each slot had when its page was last built, compared in watch_slots.
std::array<bool, 4> g_slot_running{};
int16_t g_rebuild = 0; // the page to build again after the menu took it off

// Reuses the page's table from entry 0. Entries of an earlier build may remain behind the count;
// the last flag set by open marks where the new list ends.
MenuEntry* start(Built b, int16_t page, int16_t title) {
    g_count[b] = 1;
    g_built[b][0] = line(kMenuHeader, page, title);
    return g_built[b].data();
}
void add(Built b, uint16_t flags, int16_t id, int16_t text, MenuHandlerFn fn = nullptr) {
    // A full table silently drops further lines.
    if (g_count[b] < static_cast<int>(g_built[b].size())) {
        // The handler flag follows from fn, so callers pass only the remaining flags.
        g_built[b][static_cast<size_t>(g_count[b]++)] = line(fn ? static_cast<uint16_t>(flags | kMenuHandler) : flags, id, text, nullptr, fn);
    }
}
// Lines 1..n with consecutive texts.
void add_lines(Built b, int16_t first_text, int n) {
    // For first_text 5431 and n = 3 this gives ids 1, 2, 3 with texts 5431, 5432, 5433.
    for (int k = 0; k < n; ++k) {
        add(b, 0, static_cast<int16_t>(1 + k), static_cast<int16_t>(first_text + k));
    }
}
void open(Built b) {
    // A page without lines gets an end line, so that the last flag does not fall on the header.
    if (g_count[b] == 1) {
        add(b, 0, 0, kTextEnd);
    }
    g_built[b][static_cast<size_t>(g_count[b] - 1)].flags |= kMenuLast;
    MenuState& m = menu();
    m.page_id = g_built[b][0].id;
    m.list_kind = -1;
    // The page being left goes on the stack before the new table replaces it; from_usb later
    // searches for it there.
    menu_push();
    menu_open_page(g_built[b].data());
}

// Slots 0 to 3 are A, B, C and P; the mask keeps the index inside the string.
char slot_letter(int slot) { return "ABCP"[slot & 3]; }

bool fitted(const SlotStatus& s) { return s.module != 0 && s.module != kFaultModule; }

// Wider than the test in option_slots_ready, which accepts state 3 alone.
bool running(const SlotStatus& s) { return s.state >= 2 && s.state <= 3; }

// The slot's module family as the Status I/O page names it.
int16_t slot_family(int slot) {
    const SlotStatus& s = g_inputs.slots[static_cast<size_t>(slot)];
    if (s.module == kFaultModule) return 5410;
    if (s.module == 0) return 5434;
    if (!s.present) return 5410;
    // The same module code names different families by slot: 4 is text 5457 in slots 1 and 2 but
    // 5458 in slot 3.
    switch (slot) {
    case 0: return 5454;
    case 1:
    case 2: return s.module == 2 ? 5455 : s.module == 3 ? 5456 : 5457;
    default: return s.module == 4 ? 5458 : s.module == 5 ? 5459 : 5410;
    }
}

// The codes do not follow the order of the texts, 19 being 5439 and 12 being 5440, so each is
// listed. Unlisted codes share text 5453.
int16_t module_text(int code) {
    switch (code) {
    case 0: return 5434;
    case 1: return 5435;
    case 2: return 5436;
    case 3: return 5437;
    case 11: return 5438;
    case 19: return 5439;
    case 12: return 5440;
    case 21: return 5441;
    case 22: return 5442;
    case 23: return 5443;
    case 31: return 5444;
    case 32: return 5445;
    case 33: return 5446;
    case 41: return 5447;
    case 50: return 5448;
    case 43: return 5449;
    case 44: return 5450;
    case 45: return 5451;
    case 46: return 5452;
    default: return 5453;
    }
}

// Decides how section_line labels and prints a section's channels.
enum class Signals { kAnalogIn, kDigital, kAnalogOut, kMixed };
Signals signals_of(int code) {
    if (code >= 1 && code <= 19) return Signals::kAnalogIn;
    if (code >= 31 && code <= 33) return Signals::kAnalogOut;
    if (code == 50) return Signals::kMixed;
    // Every code not covered above ends here, including 0 for an empty section.
    return Signals::kDigital;
}

const char* mode_status() {
    const int16_t asked = menu().device.requested_mode;
    const int16_t run = state().device.run_state;
    // A requested mode not yet reached has precedence. The blanks for mode 2 are as wide as the
    // field slot_title prints them in.
    return asked != run ? menu_text(5295) : asked == 2 ? "     " : menu_text(5294);
}

// Fills g_title with the slot's name cut or padded to 21 cells, followed by the mode status
// right-aligned in 5.
void slot_title() {
    char base[40];
    std::snprintf(base, sizeof base, "%s %c: %s", menu_text(5411), slot_letter(g_slot), menu_text(slot_family(g_slot)));
    std::snprintf(g_title.data(), g_title.size(), "%-21.21s%5s", base, mode_status());
}

void open_slot_page() {
    // Header text 0 means that the title comes from g_title by way of status_page_title.
    start(kSlot, kPageSlot, 0);
    add(kSlot, 0, 1, 5389);
    add(kSlot, 0, 2, kTextBlank);
    for (int n = 0; n < 4; ++n) {
        const bool module = g_inputs.slots[static_cast<size_t>(g_slot)].sections[static_cast<size_t>(n)].module != 0;
        // Ids 3 to 6 stand for sections 0 to 3. The plus sign turns the lambda into a plain
        // function pointer, which the conditional needs to find a common type with nullptr. An
        // empty section gets no handler and so opens nothing.
        add(kSlot, 0, static_cast<int16_t>(3 + n), 5412, module ? +[] {
            // Runs when the line is chosen, so the section is taken from the selected entry: id 5
            // is section 2, shown as number 3.
            g_section = menu().current->id - 3;
            const SectionStatus& s = g_inputs.slots[static_cast<size_t>(g_slot)].sections[static_cast<size_t>(g_section)];
            std::snprintf(g_title.data(), g_title.size(), "%s %c%d: %s", menu_text(5412), slot_letter(g_slot),
                          g_section + 1, menu_text(module_text(s.module)));
            start(kSection, kPageSection, 0);
            add(kSection, 0, 1, 5389);
            // The four channel lines share one text; section_line tells them apart by id and adds
            // the number.
            for (int c = 0; c < 4; ++c) add(kSection, 0, static_cast<int16_t>(2 + c), 5419);
            add(kSection, 0, 6, 5415);
            add(kSection, 0, 7, kTextBlank);
            add(kSection, 0, 8, 5300, [] {
                start(kSectionMore, kPageSectionMore, 0);
                add_lines(kSectionMore, 5427, 3); // serial number, HW, SW
                open(kSectionMore);
            });
            open(kSection);
        } : nullptr);
    }
    add(kSlot, 0, 7, kTextBlank);
    add(kSlot, 0, 8, 5300, [] {
        start(kSlotMore, kPageSlotMore, 0);
        add_lines(kSlotMore, 5427, 3);
        add(kSlotMore, 0, 4, 5430, [] {
            start(kTemps, kPageTemperatures, 0);
            add_lines(kTemps, 5431, 3); // min., max., act. temperature
            open(kTemps);
        });
        open(kSlotMore);
    });
    slot_title();
    open(kSlot);
}

void open_io_page() {
    start(kIo, kPageStatusIo, 5280);
    for (int n = 0; n < 4; ++n) {
        // Records the state the page is drawn with, so that watch_slots reacts only to changes
        // after this point.
        g_slot_running[static_cast<size_t>(n)] = running(g_inputs.slots[static_cast<size_t>(n)]);
        add(kIo, 0, static_cast<int16_t>(n), static_cast<int16_t>(5402 + n),
            fitted(g_inputs.slots[static_cast<size_t>(n)]) ? +[] {
                // On this page the line's id is the slot number itself, 0 to 3.
                g_slot = menu().current->id;
                open_slot_page();
            } : nullptr);
    }
    open(kIo);
}

void open_reset_page() {
    start(kReset, kPageNodeReset, 5396);
    const CanTables& can = state().can;
    // Starts at 2, so node 1 is not offered for a reset; menu_disconnect checks the same range
    // again.
    for (int n = 2; n <= kCanNodes; ++n) {
        const uint8_t kind = can.nodes[static_cast<size_t>(n)].kind;
        if (kind >= 6 && kind <= 9) {
            // Entered directly because add has no parameter for a sub page.
            g_built[kReset][static_cast<size_t>(g_count[kReset]++)] =
                line(0, static_cast<int16_t>(n), 5397, kNodeConfirm);
        }
    }
    // With no node to reset, one line with text 5400 takes the place of the list.
    if (g_count[kReset] == 1) {
        add(kReset, 0, 0, 5400);
    }
    open(kReset);
}

void open_files_page() {
    start(kFiles, kPageLoadEngineering, 5478);
    for (int n = 0; n < g_inputs.file_count && n < kStorageFiles; ++n) {
        // The id carries the file number in its low byte: file 3 has id 0x103, and menu_disconnect
        // gets 3 back with & 0xFF.
        add(kFiles, 0, static_cast<int16_t>(0x100 + n), 5478, &menu_disconnect);
    }
    if (g_count[kFiles] == 1) {
        add(kFiles, 0, 0, 5482);
    }
    open(kFiles);
}

// The page below on the stack tells the USB stick from the SD card.
bool from_usb() {
    // The table on show is looked at first, then the stack from the top down, so the storage page
    // opened last decides.
    const MenuState& m = menu();
    if (m.table && (m.table->id == kPageUsb || m.table->id == kPageSd)) {
        return m.table->id == kPageUsb;
    }
    for (int d = m.depth - 1; d >= 0; --d) {
        const MenuEntry* t = m.stack[static_cast<size_t>(d)].table;
        if (t && (t->id == kPageUsb || t->id == kPageSd)) {
            return t->id == kPageUsb;
        }
    }
    // With neither storage page found, the choice counts as one for the SD card.
    return false;
}

void logo_choice(int16_t text) {
    // The low half of the byte belongs to the start logo, the high half to the custom logo. A
    // delete clears its whole half: 0x4C becomes 0x40 with text 5470 and 0x0C with 5473.
    uint8_t& logo = menu().device.logo_settings;
    switch (text) {
    case 5468: logo = static_cast<uint8_t>(logo & ~0x04); break;
    case 5469: logo = static_cast<uint8_t>(logo | 0x04); break;
    case 5470: logo = static_cast<uint8_t>(logo & 0xF0); g_requests.delete_logo = 1; break;
    case 5471: logo = static_cast<uint8_t>(logo & ~0x40); break;
    case 5472: logo = static_cast<uint8_t>(logo | 0x40); break;
    case 5473: logo = static_cast<uint8_t>(logo & 0x0F); g_requests.delete_logo = 2; break;
    // Leaves before the write below, so only the six logo choices queue one.
    default: return;
    }
    if (text >= 5471) {
        device_display().screen().clear();
    }
    queue_nv_write(&menu().device.logo_settings, 46, 1);
}

std::string fmt_serial(const std::array<int16_t, 4>& s) {
    char t[32];
    // The parts 12, 34, 5 and 6 read 00120034-005-006.
    std::snprintf(t, sizeof t, "%04d%04d-%03d-%03d", s[0], s[1], s[2], s[3]);
    return t;
}

// Cuts the text to the line's size, terminator included. A line of size 0 takes no text but is
// still marked dirty.
void put(ScreenLine& l, const char* text) {
    if (l.size > 0) {
        std::snprintf(l.text, static_cast<size_t>(l.size), "%s", text);
    }
    l.dirty = 1;
}

void info_line(int16_t page, int16_t id, const char* label, char* t, size_t n) {
    const DeviceIdentity& d = g_inputs.identity;
    if (page == kPageInfo || id == 2) {
        switch (page == kPageInfo ? id : 1) {
        case 1:
            std::snprintf(t, n, "%-6s: ZM84-2%2.2s-%5.5s-%3.3s", label, d.order_variant.data(), d.order_main.data(),
                          d.order_options.data());
            return;
        // The minor number has at least two digits: major 4 and minor 7 read 4.07.
        case 2: std::snprintf(t, n, "%-6s: %d/%d.%.2d", label, d.op_version, d.major, d.minor); return;
        case 3: std::snprintf(t, n, "%-6s: %-4.4d", label, d.date); return;
        // An empty project name shows as dashes.
        case 5: std::snprintf(t, n, "%-6s: %-18.18s", label, d.project[0] ? d.project.data() : "---"); return;
        case 6: std::snprintf(t, n, "%-6s: %2.2s", label, d.op_pages.data()); return;
        default: std::snprintf(t, n, "%s", label); return;
        }
    }
    switch (id) {
    case 1: {
        // The order code of the fitted hardware: variant letter, then one letter per slot.
        const char variant = hardware_character();
        auto code = [](int slot) {
            const int m = g_inputs.slots[static_cast<size_t>(slot)].module;
            // Codes 0 to 9 become their digit and everything else 9, the fault code included.
            // Modules 1, 0, 3 and 5 thus give the group 10350 with the fixed 0 behind them.
            return static_cast<char>(m >= 0 && m <= 9 ? '0' + m : '9');
        };
        std::snprintf(t, n, "%-6s: ZM84-2%c%c-%c%c%c%c%c-%3.3s", label, variant >= '0' && variant <= '4' ? variant : '9',
                      '0', code(0), code(1), code(2), code(3), '0', d.order_options.data());
        return;
    }
    case 3: std::snprintf(t, n, "%-6s: %s", label, fmt_serial(d.serial).c_str()); return;
    case 5: std::snprintf(t, n, "%-6s: %02d", label, d.cpu); return;
    case 6:
        std::snprintf(t, n, "%-6s: CSW-%6.6s%1d%02d     ", label, d.firmware.data(), d.firmware_version,
                      d.firmware_revision);
        return;
    case 7:
        std::snprintf(t, n, "%-6s: CSW-%6.6s%1d%02d     ", label, d.eeprom.data(), d.eeprom_version,
                      d.eeprom_revision);
        return;
    case 8: std::snprintf(t, n, "%-6s: %02d      ", label, d.eeprom_layout); return;
    default: std::snprintf(t, n, "%s", label); return;
    }
}

// Writes nothing for an id without text, so t must come in as an empty string, as status_page_line
// provides it.
void section_line(int16_t id, char* t, size_t n) {
    const SlotStatus& slot = g_inputs.slots[static_cast<size_t>(g_slot)];
    const SectionStatus& s = slot.sections[static_cast<size_t>(g_section)];
    if (id == 1) {
        int16_t text = 5413;
        if (s.state == 4) text = 5414;
        else if (s.state == 1 || s.state == 2) text = 5415;
        else if (s.state == 3) text = s.error == 1 ? 5416 : s.error == 2 ? 5417 : 5418;
        std::snprintf(t, n, "%-10s: %s", menu_text(5389), menu_text(text));
        return;
    }
    const Signals kind = signals_of(s.module);
    if (id == 6) {
        // The line stays blank for digital sections and for a signal type of 0.
        if (s.signal_type != 0 && kind != Signals::kDigital) {
            std::snprintf(t, n, "%-10s: %s", menu_text(5415), get_text(s.signal_type));
        }
        return;
    }
    if (id < 2 || id > 5) {
        return;
    }
    const int c = id - 2;
    const char* label = menu_text(5419);
    // A mixed module labels its first two channels differently from its last two.
    if (kind == Signals::kMixed) label = menu_text(c < 2 ? 5425 : 5426);
    char value[24] = "---";
    // Values show only in state 3 and not with error 1; with error 2 they still do. Otherwise the
    // dashes remain.
    if (s.state == 3 && s.error != 1) {
        const uint8_t cs = s.channel_state[static_cast<size_t>(c)];
        switch (kind) {
        case Signals::kAnalogIn:
            // Channel states 1 to 3 replace the number by texts 5420 to 5422.
            if (cs >= 1 && cs <= 3) std::snprintf(value, sizeof value, "%-14s", menu_text(5419 + cs));
            else platform::snprintf_c(value, sizeof value, "%.1f", static_cast<double>(s.value[static_cast<size_t>(c)]));
            break;
        case Signals::kAnalogOut:
            platform::snprintf_c(value, sizeof value, "%.1f", static_cast<double>(s.value[static_cast<size_t>(c)]));
            break;
        // Digital and mixed sections both come here and show each channel as one of two texts, by
        // zero or nonzero.
        default: std::snprintf(value, sizeof value, "%s", menu_text(s.value[static_cast<size_t>(c)] != 0 ? 5423 : 5424)); break;
        }
    }
    std::snprintf(t, n, "%-7s %d : %s", label, c + 1, value);
}

// Slot and section pages follow the slot: leaving the running state drops the section
// pages, and a change between running and not rebuilds the page.
void watch_slots() {
    MenuState& m = menu();
    for (int n = 0; n < 4; ++n) {
        const bool now = running(g_inputs.slots[static_cast<size_t>(n)]);
        // A change is taken over only while a page that shows the slot is open. On other pages the
        // stored state stays as it was, so the difference is still found when the operator comes
        // back.
        if (now != g_slot_running[static_cast<size_t>(n)] && (m.page_id == kPageStatusIo || (m.page_id == kPageSlot && n == g_slot))) {
            g_slot_running[static_cast<size_t>(n)] = now;
            // Nothing is built here: the page is only noted, and status_io_rebuild opens it later.
            g_rebuild = m.page_id;
            m.rebuild_status = true;
        }
    }
    if ((m.page_id == kPageSection || m.page_id == kPageSectionMore) &&
        g_inputs.slots[static_cast<size_t>(g_slot)].state < 2) {
        // Goes back to the slot page; the depth test ends the loop if that page is not on the
        // stack.
        while (m.depth > 0 && m.table->id != kPageSlot) {
            menu_pop();
        }
        m.render_state = 0;
    }
}

} // namespace

StatusInputs& status_inputs() { return g_inputs; }

void status_pages_tick() { watch_slots(); }
StorageRequests& storage_requests() { return g_requests; }

const MenuEntry* info_table() { return kInfo; }
const MenuEntry* profibus_table() { return kProfibus; }

void menu_status_io() { open_io_page(); }

void menu_status_can() {
    start(kCan, kPageCan, 5281);
    // Lists the nodes from 1 and whatever their kind, unlike the reset page.
    for (int n = 1; n <= kCanNodes; ++n) {
        add(kCan, 0, static_cast<int16_t>(n), 5466);
    }
    // A locked menu shows the nodes but offers no way to the reset page.
    if (!menu_locked()) {
        add(kCan, 0, 100, 5397, &open_reset_page);
    }
    open(kCan);
}

void menu_status_profinet() {
    start(kPn, kPageProfinet, 5283);
    add(kPn, 0, 1, 5389);
    open(kPn);
}

void menu_logo() {
    start(kLogo, kPageLogo, 5284);
    if (g_inputs.start_logo) {
        // Id and text are the same number, and logo_choice picks its case by the text. With
        // neither logo present, open leaves just the end line.
        for (int16_t t : {5468, 5469, 5470}) add(kLogo, 0, t, t, &menu_disconnect);
    }
    if (g_inputs.custom_logo) {
        for (int16_t t : {5471, 5472, 5473}) add(kLogo, 0, t, t, &menu_disconnect);
    }
    open(kLogo);
}

namespace {
void open_engineering() {
    start(kEng, kPageEngineering, 5474);
    // Loading is offered only while the device is offline, saving in any run state.
    if (state().device.run_state == kRunOffline) {
        add(kEng, 0, 5478, 5478, &open_files_page);
    }
    add(kEng, 0, 5479, 5479, &menu_disconnect);
    open(kEng);
}
} // namespace

void menu_sd() {
    start(kSd, kPageSd, 5285);
    add(kSd, 0, 5474, 5474, &open_engineering);
    open(kSd);
}

void menu_usb() {
    start(kUsb, kPageUsb, 5286);
    if (menu().device.logo_store) {
        add(kUsb, 0, 5475, 5475, [] {
            start(kLoadLogo, kPageLoadLogo, 5475);
            // Only the start logo needs the device to be offline; the custom logo can be loaded in
            // any run state.
            if (state().device.run_state == kRunOffline) add(kLoadLogo, 0, 5480, 5480, &menu_disconnect);
            add(kLoadLogo, 0, 5481, 5481, &menu_disconnect);
            open(kLoadLogo);
        });
    }
    if (g_inputs.update_offered) {
        add(kUsb, 0, 5476, 5476, [] {
            start(kUpdate, kPageUpdate, 5476);
            add(kUpdate, 0, 1, 5398);
            // This line has its own handler because menu_disconnect takes text 5399 as the
            // confirmation of a node reset.
            add(kUpdate, 0, 5476, 5399, [] {
                // The device's update service starts from the action page; no request byte.
                std::snprintf(g_title.data(), g_title.size(), "%s", menu_text(5476));
                start(kAction, kPageAction, 0);
                add(kAction, 0, 1, 5495);
                open(kAction);
            });
            open(kUpdate);
        });
    }
    add(kUsb, 0, 5477, 5477, &menu_disconnect);
    open(kUsb);
}

// Shared handler of the storage, logo and node reset lines. The text number of the chosen line
// selects the request, so a new line that uses it needs a text of its own in the switch.
void menu_disconnect() {
    MenuState& m = menu();
    const MenuEntry& item = *m.current;
    // Worked out first, together with the node number, because menu_pop and open below change the
    // stack both are read from.
    const bool usb = from_usb();
    // The confirm page does not know its node; the entry selected on the page beneath it does,
    // with the node number as its id.
    const int16_t reset_node = m.page_id == kPageNodeConfirm && m.depth > 0 ? m.stack[static_cast<size_t>(m.depth - 1)].current->id : 0;
    // Drops any request still standing, so a single action at most is set afterwards.
    g_requests = StorageRequests{};
    int16_t action = item.text;
    switch (item.text) {
    case 5477: (usb ? g_requests.usb_disconnect : g_requests.sd_disconnect) = 1; break;
    case 5479: (usb ? g_requests.usb_save : g_requests.sd_save) = 1; break;
    case 5478:
        (usb ? g_requests.usb_load : g_requests.sd_load) = 1;
        g_requests.file_number = static_cast<int16_t>(item.id & 0xFF);
        break;
    case 5480: g_requests.load_start_logo = 1; break;
    case 5481: g_requests.load_custom_logo = 1; break;
    case 5399:
        // Titles the action page like the reset page and not like the confirming line.
        action = 5396;
        if (reset_node >= 2 && reset_node <= kCanNodes) {
            g_requests.can_node_reset = reset_node;
        }
        // Takes the confirm page off before the action page goes on, so that going back does not
        // lead to the confirmation again.
        menu_pop();
        break;
    default: logo_choice(item.text); break;
    }
    std::snprintf(g_title.data(), g_title.size(), "%s", menu_text(action));
    start(kAction, kPageAction, 0);
    add(kAction, 0, 1, 5495);
    open(kAction);
}

const char* status_page_title(int16_t page) {
    switch (page) {
    case kPageSlot:
        // Made anew on each call, because a section page may have overwritten the buffer and the
        // mode status may have changed. The other pages show what was written when they were
        // opened.
        slot_title();
        return g_title.data();
    case kPageSlotMore:
    case kPageTemperatures:
    case kPageSection:
    case kPageSectionMore:
    case kPageAction: return g_title.data();
    // Null for pages whose header entry has a title text of its own.
    default: return nullptr;
    }
}

void status_io_rebuild() {
    // watch_slots notes only the slot page or the Status I/O page, so anything but the first means
    // the second. The slot page is rebuilt for the slot still in g_slot.
    if (g_rebuild == kPageSlot) {
        open_slot_page();
    } else {
        open_io_page();
    }
}

// Gives 1 unless an expected slot is in a state other than 3, and so also when no slot is
// expected.
int option_slots_ready() {
    for (const SlotStatus& s : g_inputs.slots) {
        if (s.expected && s.state != 3) {
            return 0;
        }
    }
    return 1;
}

// Writes the line and gives true, or gives false and leaves the line untouched for entries that
// are not formatted here.
bool status_page_line(const MenuEntry& item, ScreenLine& l) {
    const int16_t page = menu().page_id;
    // Zeroed, so a line for which a formatter writes nothing comes out blank.
    char t[64] = {};
    const char* label = menu_text(item.text);
    switch (page) {
    case kPageInfo:
    case kPageInfoMore:
        if (item.text == kTextBlank || item.sub_page) return false;
        info_line(page, item.id, label, t, sizeof t);
        break;
    case kPageProfibus:
        // Line n shows bit n - 1 of the status: id 3 tests 0x04.
        std::snprintf(t, sizeof t, "%-*s= %s", 13, label,
                      menu_text((g_inputs.dp_status >> (item.id - 1)) & 1 ? 5388 : 5387));
        break;
    case kPageProfinet:
        // The remainder keeps the number within six texts; state 7 reads like state 1.
        std::snprintf(t, sizeof t, "%-*s = %s", 6, label, menu_text(5390 + (g_inputs.profinet_state % 6)));
        break;
    case kPageStatusIo: {
        const SlotStatus& s = g_inputs.slots[static_cast<size_t>(item.id & 3)];
        // The mark at the end appears under the same condition that gave the line its handler in
        // open_io_page.
        std::snprintf(t, sizeof t, "%-8s = %-12s  %c", label, menu_text(slot_family(item.id & 3)),
                      fitted(s) ? kMark : ' ');
        break;
    }
    case kPageSlot: {
        const SlotStatus& s = g_inputs.slots[static_cast<size_t>(g_slot)];
        if (item.id == 1) {
            // States 2 and 3 share a text, and a state above 4 falls back to 5410.
            const int16_t states[] = {5406, 5407, 5408, 5408, 5409};
            std::snprintf(t, sizeof t, "%-10s: %s", label, menu_text(s.state <= 4 ? states[s.state] : 5410));
        } else if (item.id >= 3 && item.id <= 6) {
            const SectionStatus& sec = s.sections[static_cast<size_t>(item.id - 3)];
            std::snprintf(t, sizeof t, "%-7s%c%d : %-11s  %c", label, slot_letter(g_slot), item.id - 2,
                          menu_text(module_text(sec.module)), sec.module != 0 ? kMark : ' ');
        } else {
            return false;
        }
        break;
    }
    case kPageSlotMore:
    case kPageSectionMore: {
        const SlotStatus& s = g_inputs.slots[static_cast<size_t>(g_slot)];
        const SectionStatus& sec = s.sections[static_cast<size_t>(g_section)];
        // Both pages have the same first three lines and differ only in where the data comes from.
        // The fourth, the temperature, exists on the slot page alone.
        const bool slot = page == kPageSlotMore;
        const auto& serial = slot ? s.serial : sec.serial;
        switch (item.id) {
        case 1: std::snprintf(t, sizeof t, "%-s:    %s", label, fmt_serial(serial).c_str()); break;
        case 2: std::snprintf(t, sizeof t, "%-s:    %.2d", label, slot ? s.hardware : sec.hardware); break;
        case 3:
            std::snprintf(t, sizeof t, "%-s:    %d.%d", label, slot ? s.software_major : sec.software_major,
                          slot ? s.software_minor : sec.software_minor);
            break;
        default: {
            char temp[16] = "  ---   ";
            // The literal is split before the C because C is a hex digit and would otherwise be
            // read as part of the escape.
            if (s.temperature_valid) platform::snprintf_c(temp, sizeof temp, "%5.1f \xB0" "C", static_cast<double>(s.temperature));
            std::snprintf(t, sizeof t, "%-10s: %-8s     %c", label, temp, kMark);
            break;
        }
        }
        break;
    }
    case kPageTemperatures: {
        const SlotStatus& s = g_inputs.slots[static_cast<size_t>(g_slot)];
        const float v = item.id == 1 ? s.temperature_min : item.id == 2 ? s.temperature_max : s.temperature;
        platform::snprintf_c(t, sizeof t, "%-10s: %5.1f \xB0" "C", label, static_cast<double>(v));
        break;
    }
    case kPageSection:
        section_line(item.id, t, sizeof t);
        if (item.id == 8) return false;
        break;
    case kPageCan: {
        // The line that leads to the reset page has no node behind it, so it must not reach the
        // lookup below.
        if (item.id > kCanNodes) return false;
        const CanNode& node = state().can.nodes[static_cast<size_t>(item.id)];
        // A value outside the known range shows the first text of its group: communication 7 reads
        // like 0.
        auto pick = [](int32_t v, int16_t first, int count) { return menu_text(v >= 0 && v < count ? first + v : first); };
        // One byte more than the name's 8, so it is terminated even when all of them are used.
        char name[9] = {};
        std::memcpy(name, node.name.data(), 8);
        std::snprintf(t, sizeof t, "%2d: %s%s%s%-8s", item.id, pick(node.communication, 5498, 5),
                      pick(node.nmt, 5503, 4), pick(node.claim, 5507, 4),
                      item.id == g_inputs.own_can_id ? menu_text(5401) : name);
        break;
    }
    case kPageNodeReset: {
        // The line shown when there is no node to reset has id 0 and keeps its table text.
        if (item.text != 5397) return false;
        char name[9] = {};
        std::memcpy(name, state().can.nodes[static_cast<size_t>(item.id)].name.data(), 8);
        std::snprintf(t, sizeof t, "Reset %2d: %-8s", item.id, name);
        break;
    }
    case kPageLoadEngineering:
        // Passes over the line that stands in for an empty file list, whose id is no file number.
        if (item.text != 5478) return false;
        // A file name takes the line's 25 cells at most, however long the service made it.
        std::snprintf(t, sizeof t, "%-*.*s", kFileCells, kFileCells,
                      g_inputs.files[static_cast<size_t>(item.id & 0xFF)].data());
        break;
    case kPageAction: {
        const char* text = g_inputs.progress_text;
        // A progress text takes precedence; without one, progress 0, 1 and 2 give texts 5495 to
        // 5497, and any other value counts as 2.
        if (text == nullptr) text = menu_text(5495 + (g_inputs.progress >= 0 && g_inputs.progress <= 2 ? g_inputs.progress : 2));
        std::snprintf(t, sizeof t, "%s", text);
        break;
    }
    default: return false;
    }
    put(l, t);
    return true;
}

} // namespace zm::blockserver::display
