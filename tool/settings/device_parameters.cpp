/*
 * Builds the settings dialogs in three languages and carries their values between the controls and
 * the model. Each dialog pairs a template function with an event procedure: init fills the
 * controls, leave and command events correct what was typed, OK writes the values back and Cancel
 * ends with 0. The two device parameter dialogs collect their values in copies and store them
 * through one shared address check, so a refused address changes nothing. Interface variant and
 * operating version decide which fields are open, and OK has to apply matching conditions, or
 * placeholder entries would replace stored settings.
 */
#include "tool/settings/device_parameters.h"

#include <algorithm>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "tool/model/device_settings.h"
#include "tool/settings/dialog_texts.h"

namespace zm::settings {

namespace {

namespace ids = param_ids;

// The position in this list is the stored baud index. Reordering the entries or inserting one
// would change the meaning of settings already saved; the same holds for the two lists below.
const std::vector<std::string> kCanBauds = {"  10KB", "  20KB", "  50KB", " 100KB", " 125KB",
                                            " 250KB", " 500KB", " 800KB", "1000KB"};
const std::vector<std::string> kBauds = {" 2400", " 4800", " 9600", "19200"};
const std::vector<std::string> kFrequencies = {"50Hz", "60Hz"};
// INTERBUS structure codes by list entry, and the entry of each code 0 to 5.
constexpr int kStructureCodes[4] = {0, 2, 4, 5};
// Codes 1 and 3 have no entry of their own: code 3 is shown as entry 2, and OK then stores that
// entry's code, 4.
constexpr int kStructureEntries[6] = {0, 1, 1, 2, 2, 3};

// French comes last, so the stored numbers of the first two languages are the same with and
// without it.
std::vector<std::string> languages(bool french) {
    std::vector<std::string> out = {"deutsch", "english"};
    if (french) {
        out.emplace_back("francais");
    }
    return out;
}

// The number in the field limited to [low, high]; a text that is no number counts as 0.
// Shown again only when it changed, so that typing goes on undisturbed.
int clamp_field(DialogControls& c, int id, int low, int high) {
    bool number = false;
    const int v = c.value(id, &number);
    const int limited = std::clamp(v, low, high);
    // The test for a number is needed beside the comparison: an emptied field counts as 0, which
    // may lie within the limits, and the field would stay empty. With limits 0 to 255, an entry of
    // 300 is shown again as 255.
    if (!number || limited != v) {
        c.set_value(id, limited);
    }
    return limited;
}

// A negative selection means that no entry is chosen; the setting then keeps its former value.
int list_or(const DialogControls& c, int id, int fallback) {
    const int sel = c.list_selection(id);
    return sel >= 0 ? sel : fallback;
}

} // namespace

// ---- 5006: basic settings ----

platform::DialogTemplate DeviceParameterDialogs::basic_settings_template() const {
    const int lang = language();
    TemplateBuilder b(5006, pick(lang, "ZMTOOL Einstellungen", "ZMTOOL Settings", "R\xE9glages ZMTOOL"), 220, 110);
    // The French text is split behind the escape because a hex escape takes in all hex digits that
    // follow it, and the c of the next part would be one. The other split literals have the same
    // reason.
    b.add(ControlKind::label, 0, pick(lang, "Bildschirmskalierung (%)", "Display scaling (%)", "Mise \xE0 l'\xE9" "chelle (%)"),
          6, 8, 110, 9)
        .add(ControlKind::edit, ids::kScaling, "", 120, 6, 40, 12)
        .add(ControlKind::label, 0, pick(lang, "Linientyp", "Line type", "Type de ligne"), 6, 26, 110, 9)
        .add(ControlKind::combo, ids::kLineType, "", 120, 24, 90, 40)
        .add(ControlKind::check, ids::kStartInSurvey,
             pick(lang, "Engineeringstart in \xDC" "bersicht", "Engineeringstart into survey",
                  "D\xE9marrage de l'engineering en vue d'ensemble"),
             6, 44, 204, 10)
        .add(ControlKind::check, ids::kShowTimeSlots,
             pick(lang, "Zeitschlitze anzeigen", "Show time slots", "Afficher les tranches de temps"), 6, 58, 204, 10)
        .ok_cancel(lang, 104, 88);
    return b.t;
}

// Returns 1 for an event it has dealt with and 0 for one it leaves alone, as the other dialog
// procedures do.
int DeviceParameterDialogs::basic_settings_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& s = m_.settings.values();
    if (e == DialogEvent::init) {
        c.set_value(ids::kScaling, s.screen_scaling);
        // Remembers which entry was shown, since OK can only tell from this whether the line type
        // was changed.
        shown_line_type_ = m_.link.get_dig_line() == 1 ? 0 : 1;
        fill_list(c, ids::kLineType, {text(language(), 265), text(language(), 266)}, shown_line_type_);
        c.set_checked(ids::kStartInSurvey, s.start_in_survey != 0);
        c.set_checked(ids::kShowTimeSlots, s.show_time_slots != 0);
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    if (id == kIdOk) {
        bool number = false;
        const int scaling = c.value(ids::kScaling, &number);
        // Outside 100 to 400 the factor is not taken; it acts from the next start.
        if (number && scaling >= 100 && scaling <= 400 && scaling != s.screen_scaling) {
            // A value of 400 is taken and 401 is silently left out, while the rest of OK goes on
            // in both cases. An unchanged factor brings no message.
            m_.prompt.ask({"Info ", text(language(), 437), platform::Buttons::ok, platform::Icon::information});
            s.screen_scaling = scaling;
        }
        s.start_in_survey = c.checked(ids::kStartInSurvey) ? 1 : 0;
        // The model is asked to toggle, not to set a type, so the call must come only on a real
        // change; otherwise an OK without a change would switch the line type.
        if (c.list_selection(ids::kLineType) >= 0 && c.list_selection(ids::kLineType) != shown_line_type_) {
            m_.link.toggle_dig_line();
        }
        s.show_time_slots = c.checked(ids::kShowTimeSlots) ? 1 : 0;
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    return 0;
}

// ---- 5020: CAN parameters ----

platform::DialogTemplate DeviceParameterDialogs::can_parameter_template() const {
    const int lang = language();
    TemplateBuilder b(5020, "CANparameter", 200, 100);
    b.add(ControlKind::radio, ids::kMaster, "CAN_NMT(Master)", 6, 6, 90, 10)
        .add(ControlKind::radio, ids::kSlave, "CAN_SLAVE", 100, 6, 90, 10)
        .add(ControlKind::label, 0, pick(lang, "Knoten-ID (1...24)", "Node id (1...24)", "ID de n\x9Cud (1...24)"), 6, 26,
             90, 9)
        .add(ControlKind::edit, ids::kNodeId, "", 100, 24, 40, 12, true)
        .add(ControlKind::label, 0, pick(lang, "Baudrate", "Baud rate", "D\xE9" "bit"), 6, 44, 90, 9)
        .add(ControlKind::combo, ids::kCanBaud, "", 100, 42, 60, 90)
        .ok_cancel(lang, 84, 78);
    return b.t;
}

// Keeps node number and role in step: 1 is the master, 2 to 24 are slaves. working_node_id_ holds
// the accepted number until OK, and corrected_ notes that leaving the field changed something the
// user has not yet seen.
int DeviceParameterDialogs::can_parameter_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& can = m_.records.device_settings.can;
    const auto show_role = [&](int node) {
        c.set_checked(ids::kSlave, node > 1);
        c.set_checked(ids::kMaster, node <= 1);
    };
    if (e == DialogEvent::init) {
        working_node_id_ = can.node_id;
        fill_list(c, ids::kCanBaud, kCanBauds, can.baud_index);
        show_role(working_node_id_);
        c.set_value(ids::kNodeId, working_node_id_);
        corrected_ = false;
        return 1;
    }
    if (e == DialogEvent::leave && id == ids::kNodeId) {
        const int typed = c.value(ids::kNodeId);
        const int node = std::clamp(typed, 1, 24);
        // Typing 30 gives node 24 and sets the mark. The field is then written again even if 24
        // was already the working number, because it still shows 30.
        corrected_ = node != typed;
        if (node != working_node_id_ || corrected_) {
            working_node_id_ = node;
            c.set_value(ids::kNodeId, node);
        }
        // Typing 5 while the master button is set moves the role to slave. That counts as a
        // correction too, so the next OK only shows it.
        if (c.checked(ids::kSlave) != (node > 1) || c.checked(ids::kMaster) == (node > 1)) {
            show_role(node);
            corrected_ = true;
        }
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    switch (id) {
    case ids::kMaster:
    case ids::kSlave: {
        // Choosing a role or a baud rate is a fresh decision of the user, so an earlier correction
        // no longer holds back OK.
        corrected_ = false;
        const bool slave = id == ids::kSlave;
        c.set_checked(ids::kSlave, slave);
        c.set_checked(ids::kMaster, !slave);
        // The number changes only if it does not fit the new role: node 7 stays 7 for a slave,
        // becomes 1 for the master, and going back to slave then gives 2.
        if (slave != (working_node_id_ > 1)) {
            working_node_id_ = slave ? 2 : 1;
            c.set_value(ids::kNodeId, working_node_id_);
        }
        return 1;
    }
    case ids::kCanBaud:
        corrected_ = false;
        return 1;
    case kIdOk:
        // A correction made as the focus left the field for OK is shown before OK counts.
        if (corrected_) {
            corrected_ = false;
            return 1;
        }
        // Stores the working number and not the field's text; the leave event and the role buttons
        // are what keep the two equal.
        can.node_id = working_node_id_;
        can.baud_index = list_or(c, ids::kCanBaud, can.baud_index);
        c.end(1);
        return 1;
    case kIdCancel:
        c.end(0);
        return 1;
    default:
        return 0;
    }
}

// ---- corrections shared by 5000 and 5021 ----

void DeviceParameterDialogs::correct_delay(DialogControls& c) { clamp_field(c, ids::kPowerOnDelay, 0, 60); }

// Limits the address to what the interface and the selected protocol accept: 250 becomes 247 with
// Modbus and 99 with ISO 1745. It must run after a change of protocol as well, since an address
// that was valid before may now be too high. Variants other than 1, 2 and 3 are left untouched.
void DeviceParameterDialogs::correct_address(DialogControls& c) {
    const int v = variant();
    if (v == 1 || v == 2) {
        const bool modbus = c.list_selection(ids::kProtocol) == 1;
        clamp_field(c, ids::kAddress, 1, modbus ? 247 : 99);
    } else if (v == 3) {
        clamp_field(c, ids::kAddress, 0, 126);
    }
}

// OK of 5000 and 5021: the settings change only with an address that fits the
// interface; otherwise the dialog stays open without a message.
bool DeviceParameterDialogs::take_if_address_fits(DialogControls& c, const model::device_settings& next) {
    // The check works on the caller's copy, so a refusal leaves the stored settings as they were.
    // The returned value also tells 5021 whether its Ethernet settings may be stored.
    if (!model::check_device_address(next, variant())) {
        return false;
    }
    m_.records.device_settings.values = next;
    m_.project.set_project_modified(1);
    c.end(1);
    return true;
}

// ---- 5000: device parameters of the X and F lines ----

platform::DialogTemplate DeviceParameterDialogs::device_parameter_template() const {
    const int lang = language();
    TemplateBuilder b(5000, pick(lang, "Ger\xE4teparameter", "Instrument settings", "Param\xE8tres de l'appareil"), 260,
                      196);
    // The y passed in is that of the field beside the label; the label itself sits 2 units lower
    // so that the two texts line up.
    const auto label = [&](const char* de, const char* en, const char* fr, int y, int height = 9) {
        b.add(ControlKind::label, 0, pick(lang, de, en, fr), 6, y + 2, 90, height);
    };
    label("Protokoll", "Protocol", "Protocole", 6);
    b.add(ControlKind::combo, ids::kProtocol, "", 100, 6, 80, 40);
    label("Baudrate", "Baud rate", "D\xE9" "bit", 24);
    b.add(ControlKind::combo, ids::kBaud, "", 100, 24, 50, 60);
    // This label serves several variants: init fills it with a blank, a "-" or the text that goes
    // with the INTERBUS switch.
    b.add(ControlKind::label, ids::kBaudNote, "", 156, 26, 98, 30);
    label("Adresse", "Address", "Adresse", 42);
    b.add(ControlKind::edit, ids::kAddress, "", 100, 42, 40, 12);
    label("Netzfrequenz", "Mains frequency", "Fr\xE9quence secteur", 60);
    b.add(ControlKind::combo, ids::kFrequency, "", 100, 60, 50, 40);
    label("Sprache", "Language", "Langue", 78);
    b.add(ControlKind::combo, ids::kLanguage, "", 100, 78, 60, 50);
    // Two lines in French, ending above the check box.
    label("Einschaltverz\xF6gerung (s)", "Power-on delay (s)", "Retard \xE0 la mise sous tension (s)", 94, 18);
    b.add(ControlKind::edit, ids::kPowerOnDelay, "", 100, 96, 30, 12);
    b.add(ControlKind::check, ids::kFreeze,
          pick(lang, "Ausg\xE4nge beim Download einfrieren", "Freeze outputs during download",
               "Figer les sorties pendant le t\xE9l\xE9" "chargement"),
          6, 114, 248, 10);
    // Both INTERBUS controls are part of the template for every variant; init disables them first
    // and opens them for variant 4 alone.
    b.add(ControlKind::combo, ids::kInterbusStructure, "", 6, 130, 248, 60);
    b.add(ControlKind::check, ids::kActivateSwitch,
          pick(lang, "Prozessdatenumschaltung aktivieren", "Activate process data switch",
               "Activer la commutation des donn\xE9" "es de process"),
          6, 148, 248, 10);
    b.ok_cancel(lang, 144, 176);
    return b.t;
}

// Versions open the fields step by step: French above 3, freezing of the outputs above 4, the
// power-on delay from 9 and the choice of protocol from 22. Init uses these bounds to enable
// controls, and OK uses those for delay and protocol again to decide what is taken.
int DeviceParameterDialogs::device_parameter_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& s = m_.records.device_settings.values;
    const int v = variant();
    const int ver = version();
    if (e == DialogEvent::init) {
        if (v == 3 || v == 4) {
            fill_list(c, ids::kProtocol, {v == 3 ? "PROFIBUS" : "INTERBUS"}, 0);
            c.enable(ids::kProtocol, false);
        } else if (ver < 22) {
            // The X line and F line version 1 speak ISO 1745 only.
            fill_list(c, ids::kProtocol, {"ISO1745", "Modbus"}, 0);
            // The list shows its first entry here whatever protocol is stored. OK does not read it
            // below version 22, so the stored value survives.
            c.enable(ids::kProtocol, false);
        } else {
            fill_list(c, ids::kProtocol, {"ISO1745", "Modbus"}, s.protocol);
        }
        c.set_checked(ids::kFreeze, ver > 4 && s.freeze_outputs != 0);
        c.enable(ids::kFreeze, ver > 4);
        c.enable(ids::kInterbusStructure, false);
        c.enable(ids::kActivateSwitch, false);
        if (v == 0 || v == 3) {
            fill_list(c, ids::kBaud, {v == 0 ? "-" : "auto"}, 0);
            c.enable(ids::kBaud, false);
            c.set_text(ids::kBaudNote, " ");
        } else if (v == 4) {
            fill_list(c, ids::kBaud, {"auto"}, 0);
            c.enable(ids::kBaud, false);
            std::vector<std::string> structures;
            // The order of these texts must match kStructureCodes, because OK turns the list
            // position into the code at the same position.
            for (int n : {342, 344, 346, 347}) {
                structures.push_back(text(language(), n));
            }
            c.enable(ids::kInterbusStructure, true);
            // The clamp keeps a stored value outside 0 to 5 from reading beyond the table: 7 is
            // treated as code 5 and shows entry 3.
            fill_list(c, ids::kInterbusStructure, structures,
                      kStructureEntries[std::clamp(s.interbus_structure, 0, 5)]);
            c.enable(ids::kActivateSwitch, true);
            c.set_checked(ids::kActivateSwitch, s.activate_switch != 0);
            c.enable(ids::kBaudNote, s.activate_switch != 0);
            c.set_text(ids::kBaudNote, text(language(), 348));
        } else {
            fill_list(c, ids::kBaud, kBauds, s.baud_index);
            c.set_text(ids::kBaudNote, "-");
        }
        fill_list(c, ids::kFrequency, kFrequencies, s.frequency);
        const bool french = ver > 3;
        // Without French the list ends at entry 1, so a stored 2 is shown as english, and OK then
        // stores 1.
        fill_list(c, ids::kLanguage, languages(french), !french && s.language > 1 ? 1 : s.language);
        if (v == 0 || v == 4) {
            c.set_text(ids::kAddress, "-");
            c.enable(ids::kAddress, false);
        } else {
            c.set_text(ids::kAddress, platform::format_c("%u", static_cast<unsigned>(s.address)));
        }
        // Below version 9 the field is closed and gets no text; OK leaves the stored delay alone
        // there.
        c.enable(ids::kPowerOnDelay, ver >= 9);
        if (ver >= 9) {
            c.set_text(ids::kPowerOnDelay, platform::format_c("%u", static_cast<unsigned>(s.power_on_delay)));
        }
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    switch (id) {
    case ids::kActivateSwitch:
        // Follows the check box at once, as init did with the stored value: the text is active
        // only while the switch is set.
        c.enable(ids::kBaudNote, c.checked(ids::kActivateSwitch));
        return 1;
    case ids::kPowerOnDelay:
        correct_delay(c);
        return 1;
    case ids::kAddress:
    case ids::kProtocol:
        // Both controls lead here because the upper limit of the address depends on the protocol
        // chosen.
        correct_address(c);
        return 1;
    case kIdOk: {
        // All changes go into a copy, which replaces the stored settings only after the address
        // check.
        model::device_settings next = s;
        if (ver > 8) {
            next.power_on_delay = c.value(ids::kPowerOnDelay);
        }
        // PROFIBUS and INTERBUS offer a single entry, so for them the protocol becomes 0.
        if (ver > 21) {
            next.protocol = list_or(c, ids::kProtocol, next.protocol);
        }
        // For the other variants the list holds just "-" or "auto"; taking its position would
        // overwrite the stored baud rate with 0.
        if (v == 1 || v == 2) {
            next.baud_index = list_or(c, ids::kBaud, next.baud_index);
        }
        next.frequency = list_or(c, ids::kFrequency, next.frequency);
        next.language = list_or(c, ids::kLanguage, next.language);
        next.freeze_outputs = c.checked(ids::kFreeze) ? 1 : 0;
        // INTERBUS shows "-" for the address: it keeps the one it has.
        if (v != 0 && v != 4) {
            next.address = c.value(ids::kAddress);
        }
        if (v == 4) {
            next.activate_switch = c.checked(ids::kActivateSwitch) ? 1 : 0;
            // Turns the entry back into its code, so entry 2 stores 4. Without a selection entry 0
            // is taken, and the clamp keeps the index inside the table.
            next.interbus_structure = kStructureCodes[std::clamp(list_or(c, ids::kInterbusStructure, 0), 0, 3)];
        }
        // The event counts as handled whether or not the address was accepted; after a refusal the
        // dialog is still open for a new entry.
        take_if_address_fits(c, next);
        return 1;
    }
    case kIdCancel:
        c.end(0);
        return 1;
    default:
        return 0;
    }
}

// ---- 5021: device parameters of the ZM84-2 line ----

platform::DialogTemplate DeviceParameterDialogs::device_parameter_n_template() const {
    const int lang = language();
    // The caption is the German one in every language.
    TemplateBuilder b(5021, "Ger\xE4teparameter", 300, 236);
    // Unlike in 5000, a label can have an id of its own here, because the Ethernet labels are
    // enabled and disabled together with their fields. Labels that stay as they are pass 0.
    const auto label = [&](int id, const char* de, const char* en, const char* fr, int x, int y, int height = 9) {
        b.add(ControlKind::label, id, pick(lang, de, en, fr), x, y + 2, 84, height);
    };
    label(0, "Netzfrequenz", "Mains frequency", "Fr\xE9quence secteur", 6, 6);
    b.add(ControlKind::combo, ids::kFrequency, "", 92, 6, 50, 40);
    label(0, "Sprache", "Language", "Langue", 6, 24);
    b.add(ControlKind::combo, ids::kLanguage, "", 92, 24, 60, 50);
    // Two lines.
    label(0, "Einschaltverz\xF6gerung (s)", "Power-on delay (s)", "Retard \xE0 la mise sous tension (s)", 6, 42, 18);
    b.add(ControlKind::edit, ids::kPowerOnDelay, "", 92, 42, 30, 12);
    b.add(ControlKind::check, ids::kFreezeN,
          pick(lang, "Ausg\xE4nge beim Download\neinfrieren", "Freeze outputs \nduring download",
               "Figer les sorties \npendant le t\xE9l\xE9" "chargement"),
          160, 6, 134, 20);
    // Ethernet.
    b.add(ControlKind::check, ids::kDhcp, "DHCP", 6, 66, 60, 10);
    label(ids::kHostNameLabel, "Hostname", "Host name", "Nom d'h\xF4te", 6, 80);
    b.add(ControlKind::edit, ids::kHostName, "", 92, 80, 90, 12, true);
    // Lays out one address as four fields, 22 units wide and 26 apart, so they start at 92, 118,
    // 144 and 170. The array is taken by reference to exactly four ids, and a list of another
    // length would not compile.
    const auto quad = [&](int label_id, const char* de, const char* en, const char* fr, const int (&fields)[4], int y) {
        label(label_id, de, en, fr, 6, y);
        for (int i = 0; i < 4; ++i) {
            b.add(ControlKind::edit, fields[i], "", 92 + i * 26, y, 22, 12, true);
        }
    };
    quad(ids::kIpLabel, "IP-Adresse", "IP address", "Adresse IP", ids::kIp, 96);
    quad(ids::kMaskLabel, "Subnetzmaske", "Subnet mask", "Masque de sous-r\xE9seau", ids::kMask, 112);
    quad(ids::kGatewayLabel, "Gateway", "Gateway", "Passerelle", ids::kGateway, 128);
    // Field interface.
    label(0, "Protokoll", "Protocol", "Protocole", 6, 150);
    b.add(ControlKind::combo, ids::kProtocol, "", 92, 150, 80, 40);
    label(0, "Baudrate", "Baud rate", "D\xE9" "bit", 6, 168);
    b.add(ControlKind::combo, ids::kBaud, "", 92, 168, 50, 60);
    label(0, "Adresse", "Address", "Adresse", 6, 186);
    b.add(ControlKind::edit, ids::kAddress, "", 92, 186, 40, 12);
    // Created empty; init and a change of protocol write the permitted range here.
    b.add(ControlKind::label, ids::kAddressRange, "", 136, 188, 60, 9);
    b.ok_cancel(lang, 184, 214);
    return b.t;
}

// Entry 1 is Modbus, and the ranges shown are the limits correct_address applies for variants 1
// and 2. A change to one of the two places has to be made in the other as well.
void DeviceParameterDialogs::show_address_range(DialogControls& c) {
    c.set_text(ids::kAddressRange, c.list_selection(ids::kProtocol) == 1 ? "(1...247)" : "(1...99)");
}

// With DHCP the network assigns address, mask and gateway, so the fields for them are open only
// while the box is clear. Variant 0 keeps them closed in any case.
void DeviceParameterDialogs::enable_ip_fields(DialogControls& c) {
    const bool on = variant() != 0 && !c.checked(ids::kDhcp);
    for (int i = 0; i < 4; ++i) {
        c.enable(ids::kIp[i], on);
        c.enable(ids::kMask[i], on);
        c.enable(ids::kGateway[i], on);
    }
    c.enable(ids::kIpLabel, on);
    c.enable(ids::kMaskLabel, on);
    c.enable(ids::kGatewayLabel, on);
}

// Handles field interface and Ethernet settings in one dialog. Typed numbers are corrected on
// leave or on a command of the field, and OK limits the Ethernet numbers once more before both
// groups are stored together.
int DeviceParameterDialogs::device_parameter_n_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& s = m_.records.device_settings.values;
    auto& eth = m_.records.ethernet.values;
    const int v = variant();
    const auto is_ip_field = [](int field) {
        for (int i = 0; i < 4; ++i) {
            if (field == ids::kIp[i] || field == ids::kMask[i] || field == ids::kGateway[i]) {
                return true;
            }
        }
        return false;
    };
    if (e == DialogEvent::init) {
        fill_list(c, ids::kFrequency, kFrequencies, s.frequency);
        // A stored language outside 0 to 2 has no entry in the list and is shown as english.
        fill_list(c, ids::kLanguage, languages(true), s.language < 0 || s.language > 2 ? 1 : s.language);
        c.set_value(ids::kPowerOnDelay, s.power_on_delay);
        c.set_checked(ids::kFreezeN, s.freeze_outputs != 0);
        c.set_checked(ids::kDhcp, eth.dhcp != 0);
        c.set_text(ids::kHostName, eth.host_name);
        for (int i = 0; i < 4; ++i) {
            const auto u = [](std::int32_t n) { return platform::format_c("%u", static_cast<unsigned>(n)); };
            c.set_text(ids::kIp[i], u(eth.ip[static_cast<std::size_t>(i)]));
            c.set_text(ids::kMask[i], u(eth.mask[static_cast<std::size_t>(i)]));
            c.set_text(ids::kGateway[i], u(eth.gateway[static_cast<std::size_t>(i)]));
        }
        c.enable(ids::kDhcp, v != 0);
        c.enable(ids::kHostName, v != 0);
        c.enable(ids::kHostNameLabel, v != 0);
        // Has to follow the setting of the DHCP box above, because it reads the state from the
        // control and not from the model.
        enable_ip_fields(c);
        const std::string address = platform::format_c("%u", static_cast<unsigned>(s.address));
        switch (v) {
        case 3:
        case 5:
            fill_list(c, ids::kProtocol, {v == 3 ? "PROFIBUS" : "PROFINET"}, 0);
            fill_list(c, ids::kBaud, {"auto"}, 0);
            c.enable(ids::kProtocol, false);
            c.enable(ids::kBaud, false);
            // PROFIBUS has an address to edit, while PROFINET shows "-" in a closed field.
            c.set_text(ids::kAddress, v == 3 ? address : "-");
            c.enable(ids::kAddress, v == 3);
            c.set_text(ids::kAddressRange, v == 3 ? "(1...126)" : " ");
            break;
        case 1:
        case 2:
        case 4:
            fill_list(c, ids::kProtocol, {"ISO1745", "Modbus"}, s.protocol);
            fill_list(c, ids::kBaud, kBauds, s.baud_index);
            c.set_text(ids::kAddress, address);
            show_address_range(c);
            break;
        // Without a known field interface, protocol, baud rate and address are closed and show
        // placeholders.
        default:
            fill_list(c, ids::kProtocol, {"-"}, 0);
            fill_list(c, ids::kBaud, {"-"}, 0);
            c.set_text(ids::kAddress, "-");
            c.enable(ids::kProtocol, false);
            c.enable(ids::kBaud, false);
            c.enable(ids::kAddress, false);
            c.set_text(ids::kAddressRange, " ");
            break;
        }
        return 1;
    }
    if (e == DialogEvent::leave) {
        if (is_ip_field(id)) {
            // Address parts are limited when the focus leaves them and not while typing, so 999
            // stays visible until then and turns into 255.
            clamp_field(c, id, 0, 255);
        } else if (id == ids::kHostName && c.text(id).size() > model::kHostNameSize - 1) {
            // Cuts the name to one character less than kHostNameSize, the same length OK allows.
            c.set_text(id, c.text(id).substr(0, model::kHostNameSize - 1));
        }
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    switch (id) {
    case ids::kDhcp:
        enable_ip_fields(c);
        return 1;
    case ids::kPowerOnDelay:
        correct_delay(c);
        return 1;
    case ids::kAddress:
    case ids::kProtocol:
        // The range is written anew before the address is corrected, so the limits on show already
        // fit the protocol just chosen.
        if (v == 2) {
            show_address_range(c);
        }
        if (v == 2 || v == 3) {
            correct_address(c);
        }
        return 1;
    case kIdOk: {
        // Two copies are kept, since field settings and Ethernet settings are separate records and
        // neither may change if the address is refused.
        model::device_settings next = s;
        model::ethernet_settings next_eth = eth;
        next.frequency = list_or(c, ids::kFrequency, next.frequency);
        next.language = list_or(c, ids::kLanguage, next.language);
        next.power_on_delay = c.value(ids::kPowerOnDelay);
        next.freeze_outputs = c.checked(ids::kFreezeN) ? 1 : 0;
        next_eth.dhcp = c.checked(ids::kDhcp) ? 1 : 0;
        // OK by the Enter key leaves no field: the numbers are limited here too.
        for (int i = 0; i < 4; ++i) {
            const auto at = static_cast<std::size_t>(i);
            next_eth.ip[at] = std::clamp(c.value(ids::kIp[i]), 0, 255);
            next_eth.mask[at] = std::clamp(c.value(ids::kMask[i]), 0, 255);
            next_eth.gateway[at] = std::clamp(c.value(ids::kGateway[i]), 0, 255);
        }
        // Made into a single line first and cut afterwards, so the length limit holds for the text
        // that is really stored.
        next_eth.host_name =
            platform::one_line_text(c.text(ids::kHostName)).substr(0, model::kHostNameSize - 1);
        // This is the protocol of the Ethernet record and is set to 0 on each accepted OK; the one
        // chosen in the list goes into the device settings on the next line.
        next_eth.protocol = 0;
        // Variants with a single entry, such as PROFIBUS or "-", store 0 here.
        next.protocol = list_or(c, ids::kProtocol, next.protocol);
        if (v == 2) {
            next.baud_index = list_or(c, ids::kBaud, next.baud_index);
        }
        // PROFINET and a missing interface show "-" instead of an address; reading that text as a
        // number would replace the address already stored.
        if (v == 2 || v == 3) {
            next.address = c.value(ids::kAddress);
        }
        if (take_if_address_fits(c, next)) {
            // Assigned through the reference into the model, and only after the device settings
            // were accepted, so both records change together or not at all.
            eth = next_eth;
        }
        return 1;
    }
    case kIdCancel:
        c.end(0);
        return 1;
    default:
        return 0;
    }
}

// ---- running them ----

int DeviceParameterDialogs::basic_settings(platform::Dialogs& dialogs) {
    // The procedure works on this object's members, so the object has to live at least as long as
    // the dialog runs.
    return dialogs.run(basic_settings_template(),
                       [this](DialogControls& c, DialogEvent e, int id) { return basic_settings_dialog_proc(c, e, id); });
}

int DeviceParameterDialogs::can_parameters(platform::Dialogs& dialogs) {
    return dialogs.run(can_parameter_template(),
                       [this](DialogControls& c, DialogEvent e, int id) { return can_parameter_dialog_proc(c, e, id); });
}

int DeviceParameterDialogs::device_parameters(platform::Dialogs& dialogs) {
    // The device line alone selects the dialog: line_n gets 5021 with the Ethernet fields, any
    // other line gets 5000.
    if (m_.versions.get_device_line() == model::line_n) {
        return dialogs.run(device_parameter_n_template(), [this](DialogControls& c, DialogEvent e, int id) {
            return device_parameter_n_dialog_proc(c, e, id);
        });
    }
    return dialogs.run(device_parameter_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return device_parameter_dialog_proc(c, e, id);
    });
}

} // namespace zm::settings
