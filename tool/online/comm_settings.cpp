/*
 * Lets the user edit the device link's line, speed, address and protocol, and writes the block
 * selected on the sheet to the device. The dialog's procedure changes a working copy event by
 * event and refills the controls that depend on the line or the protocol; the model receives the
 * values only when the dialog ends with 1. The block write takes those stored values from the
 * model, builds a link for the protocol and hands a session to update_block_on_device. Both
 * actions run as handlers of the command router.
 */
#include "tool/online/comm_settings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"
#include "tool/online/block_write.h"
#include "tool/online/line_names.h"
#include "tool/online/protocol_link.h"
#include "tool/online/modbus_bridge.h"

namespace zm::online {

namespace {

using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;
using namespace comm_ids;

constexpr int kBauds[] = {2400, 4800, 9600, 19200};
constexpr std::size_t kIpLength = 15;

const char* pick(int language, const char* german, const char* english, const char* french) {
    return language == 0 ? german : language == 2 ? french : english;
}

// A speed outside the list selects position 2, which is 9600; 4800 gives 1.
int baud_position(int baud) {
    const auto at = std::find(std::begin(kBauds), std::end(kBauds), baud);
    return at == std::end(kBauds) ? 2 : static_cast<int>(at - std::begin(kBauds));
}

} // namespace

platform::DialogTemplate communication_template(int language) {
    platform::DialogTemplate t;
    t.id = language * 1000 + 5004;
    t.caption = pick(language, "Kommunikationsparameter", "Interface definition", "Param\xE8tres de communication");
    t.width = 230;
    t.height = 170;
    const auto add = [&t](ControlKind kind, int id, std::string text, int x, int y, int w, int h, bool leave = false) {
        t.controls.push_back({kind, id, std::move(text), x, y, w, h, leave});
    };
    add(ControlKind::label, 0, pick(language, "Schnittstelle", "Interface", "Interface"), 10, 12, 60, 10);
    add(ControlKind::combo, kLine, "", 75, 10, 90, 120);
    add(ControlKind::label, kBaudLabel, pick(language, "Baudrate", "Baud rate", "Vitesse"), 10, 30, 60, 10);
    add(ControlKind::combo, kBaud, "", 75, 28, 90, 80);
    // One of the two labels names the field: the address, or on Ethernet the IP address.
    add(ControlKind::label, kAddressLabel, pick(language, "Adresse", "Address", "Adresse"), 10, 48, 60, 10);
    add(ControlKind::label, kIpLabel, pick(language, "IP-Adresse", "IP address", "Adresse IP"), 10, 48, 60, 10);
    // The only control added with `leave` set: proc answers that event by taking over the typed
    // address.
    add(ControlKind::edit, kAddress, "", 75, 46, 90, 12, true);
    add(ControlKind::label, 0, pick(language, "Protokoll", "Protocol", "Protocole"), 10, 66, 60, 10);
    add(ControlKind::combo, kProtocol, "", 75, 64, 90, 40);
    add(ControlKind::label, 0, "1 Start Bit", 10, 84, 60, 10);
    add(ControlKind::label, kDataBits, "7 Bit", 75, 84, 40, 10);
    add(ControlKind::label, 0, pick(language, "Parit\xE4t gerade", "Even parity", "Parit\xE9 paire"), 10, 96, 80, 10);
    add(ControlKind::label, 0, "1 Stop Bit", 10, 108, 60, 10);
    // The German literal is split after \xFC because a hex escape runs on through the hex digits
    // behind it, and the b and e that follow would become part of it.
    add(ControlKind::check, kTransmit,
        pick(language, "Kommunikationseinstellungen \xFC" "bertragen", "Transmit communication settings",
             "Transmettre les param\xE8tres de communication"),
        10, 124, 210, 12);
    add(ControlKind::default_button, platform::kIdOk, "OK", 60, 148, 50, 14);
    add(ControlKind::button, platform::kIdCancel, pick(language, "Abbrechen", "Cancel", "Abandonner"), 116, 148, 50,
        14);
    return t;
}

// COM 1 to 8 take positions 0 to 7, the simulator 8, PROFIBUS 9 to 12 and, with Modbus only,
// Ethernet 13. proc hands these positions to line_at, so the order here and the numbering there
// have to change together.
void CommunicationDialog::fill_lines(DialogControls& c, int position) {
    c.clear_list(kLine);
    for (int com = 1; com <= 8; ++com) {
        c.add_list_item(kLine, "COM " + std::to_string(com) + (s_.usb[static_cast<std::size_t>(com - 1)] == 1 ? " (USB)" : ""));
    }
    c.add_list_item(kLine, "SIM/ZM84");
    for (int board = 1; board <= 4; ++board) c.add_list_item(kLine, "PROFIBUS " + std::to_string(board));
    if (s_.modbus) c.add_list_item(kLine, "Ethernet");
    c.set_list_selection(kLine, position);
    c.set_text(kDataBits, s_.modbus ? "8 Bit" : "7 Bit");
}

// Brings the speed, protocol and address controls in step with s_.line. The address text is
// rewritten from s_, so typed text that take_address has not taken is lost here.
void CommunicationDialog::fill_line_dependent(DialogControls& c) {
    c.clear_list(kBaud);
    // Only lines below 8 have a speed; for the others the list stays empty and disabled.
    const bool serial = s_.line < 8;
    if (serial) {
        for (int b : kBauds) c.add_list_item(kBaud, std::to_string(b));
        c.set_list_selection(kBaud, baud_position(s_.baud));
    }
    c.enable(kBaud, serial);
    c.enable(kBaudLabel, serial);

    const bool ethernet = s_.line == kEthernetLine;
    // Ethernet is offered with Modbus only, so an Ethernet line that arrives with the other
    // protocol switches Modbus on. The line list was then built without its Ethernet entry and has
    // to be filled again before that entry can be selected.
    if (ethernet && !s_.modbus) {
        s_.modbus = true;
        fill_lines(c, line_position(s_.line, true));
    }
    c.clear_list(kProtocol);
    c.add_list_item(kProtocol, "ISO 1745");
    c.add_list_item(kProtocol, "Modbus");
    c.set_list_selection(kProtocol, s_.modbus ? 1 : 0);
    c.enable(kProtocol, !ethernet);

    // The two labels share a place: the one that does not apply is left empty.
    c.set_text(kAddressLabel, ethernet ? "" : pick(language_, "Adresse", "Address", "Adresse"));
    c.set_text(kIpLabel, ethernet ? pick(language_, "IP-Adresse", "IP address", "Adresse IP") : "");
    c.set_text(kAddress, ethernet ? s_.ip : std::to_string(s_.address));
}

// Moves the typed text into s_.ip or s_.address, depending on the line. Only an IP address can be
// refused; a number is fitted by clamp_address instead, and text without leading digits reads as 0
// before that.
bool CommunicationDialog::take_address(DialogControls& c, bool tell) {
    const std::string typed = c.text(kAddress);
    if (s_.line == kEthernetLine) {
        bool extra = false;
        const auto ip = read_ip(typed.substr(0, kIpLength), &extra);
        if (!ip) {
            if (tell && prompt_) {
                prompt_->ask({pick(language_, "IP-Adresse", "IP address", "Adresse IP"),
                              pick(language_, "Jeder Teil der IP-Adresse ist eine Zahl von 0 bis 255.",
                                   "Each part of the IP address is a number from 0 to 255.",
                                   "Chaque partie de l'adresse IP est un nombre de 0 \xE0 255."),
                              platform::Buttons::ok, platform::Icon::warning});
            }
            if (tell) {
                c.focus(kAddress);
                c.select_text(kAddress, 0, static_cast<int>(typed.size()));
            }
            return false;
        }
        s_.ip = *ip;
        if (extra || typed.size() > kIpLength) c.set_text(kAddress, s_.ip);
        return true;
    }
    // Read wide, so that a long run of digits is large, not whatever int it wraps to.
    const long long number = std::strtoll(typed.c_str(), nullptr, 10);
    // Held to -1..1000 before the cast to int, so 99999999999 reaches clamp_address as 1000. The
    // next line compares with the number as typed, so a corrected value is written back to the
    // field.
    s_.address = clamp_address(static_cast<int>(std::clamp<long long>(number, -1, 1000)), s_.modbus);
    if (s_.address != number) c.set_text(kAddress, std::to_string(s_.address));
    return true;
}

int CommunicationDialog::proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        // Kept before the filling below, which can itself switch Modbus on for an Ethernet line;
        // Cancel has to give back the value from before that.
        saved_modbus_ = s_.modbus;
        // A stored line the protocol's list does not hold selects nothing and stays the
        // line until the user picks one.
        fill_lines(c, line_position(s_.line, s_.modbus));
        fill_line_dependent(c);
        c.set_checked(kTransmit, s_.transmit);
        return 1;
    }
    if (e == DialogEvent::leave) {
        // A refused IP address is told at OK, once.
        if (id == kAddress) take_address(c, false);
        return 1;
    }
    switch (id) {
    case kLine:
        if (const int position = c.list_selection(kLine); position >= 0) {
            s_.line = line_at(position, s_.modbus);
            fill_line_dependent(c);
        }
        return 1;
    case kProtocol: {
        const int chosen = c.list_selection(kProtocol);
        if (chosen < 0) return 1;
        s_.modbus = chosen == 1;
        // Read before fill_lines, which clears the list and its selection.
        const int position = c.list_selection(kLine);
        fill_lines(c, position);
        // The entry stays the one chosen and the line follows it into the protocol's list:
        // the other protocol's number of the entry is no line of this one (the Modbus driver
        // serves the simulator on line 18 only), and the status line would name none.
        if (position >= 0 && line_at(position, s_.modbus) != 0) s_.line = line_at(position, s_.modbus);
        s_.address = clamp_address(s_.address, s_.modbus);
        fill_line_dependent(c);
        return 1;
    }
    case kBaud: {
        const int position = c.list_selection(kBaud);
        s_.baud = position >= 0 && position < 4 ? kBauds[position] : 9600;
        return 1;
    }
    case platform::kIdOk:
        // A refused IP address keeps the dialog open.
        if (!take_address(c, true)) return 1;
        s_.transmit = c.checked(kTransmit);
        c.end(1);
        return 1;
    case platform::kIdCancel:
        // Only the protocol is put back. Other edits stay in s_, and run_communication_dialog
        // drops them by storing nothing unless the result is 1.
        s_.modbus = saved_modbus_;
        c.end(0);
        return 1;
    default:
        return 0;
    }
}

// The dialog edits the copy `s` by reference, so the model's link parameters and protocol stay
// untouched until the result is known. A result other than 1 is returned as 0.
int run_communication_dialog(platform::Dialogs& dialogs, model::Model& m) {
    auto& values = m.settings.values();
    CommSettings s{m.link.get_link_line_number(), m.link.get_link_baud(), m.link.get_link_address(),
                   m.link.link_ip(),           values.modbus_protocol != 0, m.link.get_port_flag() != 0};
    // Filled before the dialog runs, since fill_lines reads these marks for the COM entries.
    m.param_library.query_usb_com_ports(s.usb.data());
    CommunicationDialog dialog(s, m.language, &m.prompt);
    const int result = dialogs.run(communication_template(m.language),
                                   [&dialog](DialogControls& c, DialogEvent e, int id) { return dialog.proc(c, e, id); });
    if (result == 1) {
        values.modbus_protocol = s.modbus ? 1 : 0;
        m.link.set_link_parameters(s.line, s.baud, s.address, s.ip);
        m.link.set_port_flag(s.transmit ? 1 : 0);
    }
    return result == 1 ? 1 : 0;
}

std::unique_ptr<DeviceLink> make_device_link(bool modbus) {
    if (modbus) return std::make_unique<ModbusBridge>();
    return std::make_unique<ZlinkDeviceLink>();
}

namespace {

int row_of_block(const model::EngineeringTables& t, int number) {
    for (int r = 0; r < t.block_count; ++r) {
        if (t.row(r).block_number == number) return r;
    }
    return -1;
}

// Does nothing without a selected block or when its number has no row. The link is declared before
// the session that refers to it, so it is destroyed after the session.
void write_selected_block(const LinkServices& s) {
    model::Model& m = s.model;
    const int row = s.selected_block ? row_of_block(m.tables, s.selected_block()) : -1;
    if (row < 0) return;
    const bool modbus = m.settings.values().modbus_protocol != 0;
    std::unique_ptr<DeviceLink> link = s.make_link ? s.make_link(modbus) : make_device_link(modbus);
    follow_value_slots(*link, m);
    DeviceSession session(*link);
    session.set_modbus(modbus);
    session.set_link_parameters(m.link.get_link_line_number(), m.link.get_link_baud(), m.link.get_link_address(),
                                m.link.link_ip());
    // Writing into a running device needs access level 2; a login made for it ends with it.
    update_block_on_device(m, session, s.dialogs, row, true, 2, false);
    // update_block_on_device can leave the link open, so it is closed here whatever the result.
    session.close();
}

} // namespace

// The handlers outlive this call, so they share the services on the heap. The model and the
// dialogs inside are plain references and must outlive the handlers. `done` is also told after a
// cancelled dialog or a write that sent nothing.
void register_link_commands(editor::CommandRouter& router, LinkServices services) {
    auto shared = std::make_shared<LinkServices>(std::move(services));
    router.add(editor::cmd::kCommunication, [shared](const editor::Command& c) {
        run_communication_dialog(shared->dialogs, shared->model);
        if (shared->done) shared->done(c.id);
    });
    router.add(editor::cmd::kWriteBlock, [shared](const editor::Command& c) {
        write_selected_block(*shared);
        if (shared->done) shared->done(c.id);
    });
}

} // namespace zm::online
