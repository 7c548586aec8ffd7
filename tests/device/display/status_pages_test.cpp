// The status and service pages of the device menu through key scripts: the lines they print
// from the device's data, the slot and section pages, the CAN node reset, the storage and logo
// requests they set, and pictures of the information and slot pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blockserver/core/rings.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/status_pages.h"
#include "tests/device/display/menu_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

// Puts the global status inputs, storage requests and CAN tables back to their defaults before
// each test, because they outlive the bench. Hardware variant 3 is set again here too: the row
// numbers in the kRow constants hold for it, and the fieldbus test switches to 4.
struct StatusBench : MenuBench {
    StatusBench() {
        status_inputs() = StatusInputs{};
        storage_requests() = StorageRequests{};
        state().can = CanTables{};
        state().hardware.variant = 3;
    }
    ~StatusBench() { status_inputs() = StatusInputs{}; }
    // Device settings, then its row n (from 0).
    void device_settings_row(int n) {
        start_menu();
        // Up and Enter open the device settings from the fresh menu, then n Downs walk to the row
        // and Enter opens it. Row 4 sends "UEDDDDE".
        keys("UE" + std::string(static_cast<size_t>(n), 'D') + "E");
    }
};

// Copies at most N - 1 characters, so the last byte of the array stays zero and a longer text is
// cut, not written past the end.
template <size_t N>
void set(std::array<char, N>& to, const char* text) {
    // Clearing first keeps the tail of a longer earlier text from showing behind a shorter new
    // one.
    to = {};
    std::memcpy(to.data(), text, std::min(std::strlen(text), N - 1));
}

// Device settings rows with hardware variant 3 and no stores:
// 0 Date, 1 Device data, 2 Online/Offline, 3 Calibration, 4 Info, 5 Status I/O,
// 6 Status CAN-Bus, 7 Status PROFIBUS.
constexpr int kRowInfo = 4, kRowIo = 5, kRowCan = 6, kRowProfibus = 7;

// The values are small enough to show the padding in the printed lines: minor 5 becomes "2.05" and
// cpu 4 becomes "04". The project name is left unset, which prints as "---".
void fill_identity() {
    DeviceIdentity& d = status_inputs().identity;
    set(d.order_variant, "31");
    set(d.order_main, "00120");
    set(d.order_options, "001");
    d.op_version = 3;
    d.major = 2;
    d.minor = 5;
    d.date = 2026;
    set(d.op_pages, "07");
    // The first two numbers are joined and the last two padded to three digits: 12345678-009-012.
    d.serial = {1234, 5678, 9, 12};
    d.cpu = 4;
    set(d.firmware, "123456");
    // Version 2 and revision 3 are appended to the firmware number as "2" and "03", giving
    // CSW-123456203.
    d.firmware_version = 2;
    d.firmware_revision = 3;
    set(d.eeprom, "654321");
    d.eeprom_layout = 11;
}

TEST(StatusPages, InfoPagesShowTheDeviceIdentity) {
    StatusBench m;
    fill_identity();
    m.device_settings_row(kRowInfo);
    EXPECT_EQ(m.title(), "Info");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Device: ZM84-231-00120-001", "Vers. : 3/2.05", "Date  : 2026", "",
                                                   "Prj.  : ---", "OPvers: 07", "", "more..."}));
    EXPECT_EQ(m.cursor_text(), "more...") << "a read-only page opens on its last line";
    m.keys("E");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"HW/act: ZM84-230-00000-001", "HW/org: ZM84-231-00120-001",
                                                   "Ser-No: 12345678-009-012", "", "CPU   : 04",
                                                   "SW/FW : CSW-123456203", "SW/EE : CSW-654321000",
                                                   "EEvers: 11"}));
    m.keys("X");
    set(status_inputs().identity.project, "A project name that is long");
    // The name is set while the page is already open, so this also checks that the open page
    // prints its data again without a key.
    m.settle();
    EXPECT_EQ(m.lines()[4], "Prj.  : A project name tha") << "the project name takes 18 cells";
}

TEST(StatusPages, FieldbusAndProfinetStates) {
    StatusBench m;
    // 0x05 has bits 0 and 2 set: the first and third lines read O.K., the second and fourth error.
    status_inputs().dp_status = 0x05;
    m.device_settings_row(kRowProfibus);
    EXPECT_EQ(m.title(), "Status PROFIBUS");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Bus access   = O.K.", "Parameter    = error",
                                                   "Configurat.  = O.K.", "Data exchnge = error"}));
    state().hardware.variant = 4;
    status_inputs().profinet_state = 5;
    // The menu is started again after the variant changed. Row 7, which was PROFIBUS with variant
    // 3, now leads to the PROFINET page.
    m.device_settings_row(7);
    EXPECT_EQ(m.title(), "Status PROFINET");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Status = data exchange"}));
}

TEST(StatusPages, SlotLinesByModuleAndTheSlotAndSectionPages) {
    StatusBench m;
    auto& slots = status_inputs().slots;
    slots[0] = SlotStatus{};
    slots[0].module = 171;
    slots[1].module = 2;
    slots[1].present = 1;
    slots[1].state = 3;
    slots[1].sections[0].module = 1;
    slots[1].sections[0].state = 3;
    // Channel 2 has state 1 and prints "Open" in place of its value. Channel 4 has the same value
    // 0 but state 0, so it prints "0.0".
    slots[1].sections[0].channel_state = {0, 1, 0, 0};
    slots[1].sections[0].value = {21.5f, 0, 3.3f, 0};
    // Sections 1 and 3 keep module 0 and print "---", so the page must keep each section on its
    // own line and not close the gaps.
    slots[1].sections[2].module = 41;
    slots[2].module = 3; // fitted but not reporting
    slots[3].module = 0;
    m.device_settings_row(kRowIo);
    EXPECT_EQ(m.title(), "Status I/O");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Slot A   = error", "Slot B   = 4opt          \xA0",
                                                   "Slot C   = error         \xA0", "Slot P   = ---"}));
    m.keys("E");
    EXPECT_EQ(menu().page_id, 2326) << "a faulty slot opens no page";
    m.keys("DE");
    EXPECT_EQ(menu().page_id, 2333);
    EXPECT_EQ(m.title(), "Slot B: 4opt");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Status    : Online", "", "Sect   B1 : Uni-Input    \xA0",
                                                   "Sect   B2 : ---", "Sect   B3 : 4DO          \xA0",
                                                   "Sect   B4 : ---", "", "more..."}));
    m.keys("DE");
    EXPECT_EQ(menu().page_id, 2336);
    EXPECT_EQ(m.title(), "Sect B1: Uni-Input");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Status    : Ok", "Signal  1 : 21.5", "Signal  2 : Open",
                                                   "Signal  3 : 3.3", "Signal  4 : 0.0", "", "", "more..."}));
    // The slot stops: the section page gives way to the slot page, rebuilt.
    slots[1].state = 1;
    // No key is pressed here: the open section page has to notice by itself that its slot left
    // state 3.
    m.settle(20);
    EXPECT_EQ(menu().page_id, 2333);
    EXPECT_EQ(m.lines()[0], "Status    : Configuration");
    // Slot B is in state 1 and still does not hold readiness back; it does so once it is marked as
    // expected.
    EXPECT_EQ(option_slots_ready(), 1);
    slots[1].expected = true;
    EXPECT_EQ(option_slots_ready(), 0);
}

TEST(StatusPages, CanNodesAndTheNodeReset) {
    // The index in the node table is the number printed on the line, so nodes[5] appears as " 5:",
    // which is lines[4].
    StatusBench m;
    CanNode& node = state().can.nodes[5];
    node.communication = 3;
    node.nmt = 3;
    node.claim = 2;
    node.kind = 7;
    // Exactly eight characters are copied, padded with a space and without a terminating null.
    std::memcpy(node.name.data(), "Valve 5 ", 8);
    status_inputs().own_can_id = 1;
    m.device_settings_row(kRowCan);
    EXPECT_EQ(m.title(), "Status CAN-Bus");
    std::vector<std::string> lines = m.lines();
    // Stops the test before lines[0] and lines[4] could be read from a shorter list.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], " 1: NC-NA-NU-it's me");
    EXPECT_EQ(lines[4], " 5: OK-Op-Pa-Valve 5");
    m.keys("U");
    EXPECT_EQ(m.cursor_text(), "Node Reset");
    m.keys("E");
    EXPECT_EQ(m.title(), "CAN Node Reset");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Reset  5: Valve 5"}));
    m.keys("EDE");
    // The request carries the node number 5, not the position in the reset list, which has a
    // single line here.
    EXPECT_EQ(storage_requests().can_node_reset, 5);
    EXPECT_EQ(menu().page_id, 2346);
    EXPECT_EQ(m.title(), "CAN Node Reset");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"in progress..."}));
    m.keys("E");
    EXPECT_EQ(m.title(), "Main menu") << "the action page ends on the main menu";

    // Only the kind changes from 7 to 3; the node still communicates, yet the reset page no longer
    // offers it.
    node.kind = 3;
    m.device_settings_row(kRowCan);
    m.keys("UE");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"No device found"}));

    // Under menu lock the CAN page has no reset line.
    display_words().lock_flags = 4;
    // Under lock the status pages are lines of the first menu, so device_settings_row does not fit
    // and a single Enter opens the page.
    m.start_menu();
    m.keys("DDDDE"); // from End over Info, Date, time and Status I/O
    EXPECT_EQ(m.title(), "Status CAN-Bus");
    m.keys("U");
    EXPECT_EQ(m.cursor_text(), "42: NC-NA-NU-");
}

TEST(StatusPages, StorageActionsSetOneRequestEachAndFileNamesKeepToTheirCells) {
    StatusBench m;
    state().device.run_state = kRunOffline;
    menu().device.requested_mode = 1;
    menu().device.sd_present = 1;
    menu().device.usb_present = 1;
    auto& in = status_inputs();
    set(in.files[0], "short.zme");
    set(in.files[1], "a-file-name-far-longer-than-the-line-is-wide.zme");
    in.file_count = 2;
    m.start_menu();
    m.keys("UEUUE"); // SD menue
    EXPECT_EQ(m.title(), "SD menue  " + std::string(11, ' ') + "(off)");
    m.keys("EE");
    EXPECT_EQ(menu().page_id, 2345);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"short.zme", "a-file-name-far-longer-th"}));
    // Measures the raw line text, not the trimmed one, so characters written beyond the 25 cells
    // would be noticed.
    EXPECT_EQ(std::strlen(device_display().screen().table_line(7, 38).text), 25u);
    m.keys("X");
    EXPECT_EQ(storage_requests().sd_load, 0) << "Escape from the choice asks for nothing";
    m.keys("EDE");
    EXPECT_EQ(storage_requests().sd_load, 1);
    EXPECT_EQ(storage_requests().usb_load, 0);
    // File numbers count from 0: one Down in the choice moves from "short.zme" to the second file.
    EXPECT_EQ(storage_requests().file_number, 1);
    EXPECT_EQ(m.title(), "Load engineering");

    m.start_menu();
    m.keys("UEUE"); // USB menue
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Disconnect"}));
    m.keys("E");
    EXPECT_EQ(storage_requests().usb_disconnect, 1);
    EXPECT_EQ(storage_requests().sd_load, 0) << "each action clears the others";
}

TEST(StatusPages, LogoChoicesChangeTheSettingsAndQueueTheirStore) {
    StatusBench m;
    // Empties the queue of writes left by earlier tests, so that the entry found below comes from
    // this one. Clearing busy releases an entry; until then next_nv_write returns the same one,
    // and the loop would not end.
    while (next_nv_write() != nullptr) {
        next_nv_write()->busy = 0;
    }
    menu().device.logo_store = 1;
    menu().device.logo_settings = 0x32;
    status_inputs().start_logo = true;
    status_inputs().custom_logo = true;
    m.start_menu();
    m.keys("UEUE");
    ASSERT_EQ(m.title(), "Logo");
    EXPECT_EQ(m.lines().size(), 6u);
    m.keys("DE");
    // 0x32 becomes 0x36: bit 2 is added and the other bits stay.
    EXPECT_EQ(menu().device.logo_settings, 0x36) << "the new start logo in use";
    NvWrite* w = next_nv_write();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->offset, 46u);
    w->busy = 0;
    m.start_menu();
    m.keys("UEUEUE");
    // 0x36 becomes 0x06: bits 4 and 5 are cleared, while bit 2 from the choice before is kept.
    EXPECT_EQ(menu().device.logo_settings, 0x06) << "the custom logo deleted";
    EXPECT_EQ(storage_requests().delete_logo, 2);
    // The deletion queues a store as well; it is released so that it does not stay in the queue
    // for a later test.
    next_nv_write()->busy = 0;
}

TEST(StatusPages, EthernetCellsAndTheirStore) {
    StatusBench m;
    EthernetSettings& e = ethernet_settings();
    e = EthernetSettings{};
    // Twelve bytes in a row: address, subnet mask and gateway, four each.
    e.address = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
    e.mac = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::snprintf(e.host.data(), e.host.size(), "%s", "oven-1");
    m.start_menu();
    m.keys("UE");
    // Opens the page by a direct call instead of a key path; the settle after it lets the page
    // draw its cells before they are read.
    menu_ethernet();
    m.settle();
    auto cell = [](int n) { return MenuBench::trimmed(device_display().screen().table_line(7, n).text); };
    EXPECT_EQ(m.title(), "Ethernet");
    // Each address byte has a slot of its own, printed with three digits; the dot belongs to the
    // cell of the byte before it.
    EXPECT_EQ((std::vector<std::string>{cell(7), cell(11), cell(12), cell(13), cell(14), cell(23)}),
              (std::vector<std::string>{"IP-Addr =", "192.", "168.", "001.", "020", "off"}));
    EXPECT_EQ(cell(24), "MAC-Adr =00-1A-2B-3C-4D-5E");
    EXPECT_EQ(cell(25), "Loc host=           oven-1");
    // The first Down lands on byte 0, so n Downs reach byte n - 1.
    m.keys("DDDD"); // the fourth address byte
    m.keys("EAE");
    EXPECT_EQ(e.address[3], 255) << "an address byte stops at 255";
    NvWrite* w = next_nv_write();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->offset, 53u);
    // Releases the address write; otherwise the check after the DHCP edit would find this entry
    // again, with offset 53 instead of 59.
    w->busy = 0;
    EXPECT_EQ(cell(14), "255");
    m.keys("UUUUUU"); // back to the first byte, over the host and MAC lines to DHCP
    m.keys("EUE");
    EXPECT_EQ(e.dhcp, 1);
    w = next_nv_write();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->offset, 59u);
    w->busy = 0;
}

TEST(StatusPagesPicture, InfoAndSlotPages) {
    reset_device_display();
    {
        StatusBench m;
        reset_device_display();
        // Forces the whole screen to be drawn into the new framebuffer, since a refresh otherwise
        // draws only changed lines.
        device_display().screen().redraw_all();
        fill_identity();
        m.device_settings_row(kRowInfo);
        EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "status_info.png"), "");
        auto& slot = status_inputs().slots[1];
        slot.module = 2;
        // Present and in state 3, the slot shows as online, as in the slot test above.
        slot.present = 1;
        slot.state = 3;
        slot.sections[0].module = 1;
        m.device_settings_row(kRowIo);
        m.keys("DE");
        EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "status_slot.png"), "");
    }
    // Runs after the inner block has destroyed the bench, so the bench's teardown cannot leave
    // anything on the display for the next test.
    reset_device_display();
}

TEST(StatusPagesPicture, EthernetCells) {
    reset_device_display();
    {
        StatusBench m;
        reset_device_display();
        device_display().screen().redraw_all();
        EthernetSettings& e = ethernet_settings();
        e = EthernetSettings{};
        e.address = {10, 0, 0, 42, 255, 255, 0, 0, 10, 0, 0, 1};
        e.mac = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::snprintf(e.host.data(), e.host.size(), "%s", "oven-1");
        m.start_menu();
        m.keys("UE");
        menu_ethernet();
        m.settle();
        // Seven Downs reach index 6 of the address bytes, the first 0 in the mask 255.255.0.0.
        m.keys("DDDDDDD"); // the third byte of the subnet mask
        EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "menu_ethernet.png"), "");
    }
    reset_device_display();
}

} // namespace
} // namespace zm::blockserver::display
