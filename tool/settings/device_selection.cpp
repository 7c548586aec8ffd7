/*
 * Runs the dialog in which the device type, the version and the options are chosen, either from
 * lists or by typing the three parts of the order number. Both ways write to the working device
 * record, and the lists and order fields are redrawn from that record. The fill order matters: the
 * version list has to stand before the options, because the OEM entry depends on the selected
 * version. OK compares the working record with the committed one, converts the loaded blocks if
 * the version or device family differs, and then commits. Cancel copies the committed record back
 * and resets the device line.
 */
#include "tool/settings/device_selection.h"

#include <cctype>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/device_settings.h"
#include "tool/model/versions.h"
#include "tool/settings/dialog_texts.h"

namespace zm::settings {

namespace {

namespace ids = device_ids;

// The extension code for OEM, both in the record fields sb and sc and as a digit of the order
// number. It is not a list position, so the two functions below translate between them.
constexpr int kOemCode = 8;
// The command that reads the engineering from the device.
constexpr int kReadEngineering = 20;

// Types from 6 up use sb and sc for two extensions; the lower types use m2 for a single one.
bool is_n_line(int type) { return type >= 6; }

std::vector<std::string> strings(int language, std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) {
        out.push_back(text(language, n));
    }
    return out;
}

// The list entry of an I/O extension code: OEM is the fourth entry.
int extension_entry(int code) { return code == kOemCode ? 3 : code; }
// Reverse of extension_entry: entry 3 gives 8, and entries 0 to 2 are their own codes.
int extension_code(int entry) { return entry == 3 ? kOemCode : entry; }

} // namespace

// Cuts the formatted code at its first two blanks, so it relies on format_order_code putting
// exactly one blank between the parts.
order_parts split_order_code(const model::device_record& d) {
    const std::string code = model::format_order_code(d);
    const auto a = code.find(' ');
    const auto b = code.find(' ', a + 1);
    return {code.substr(0, a), code.substr(a + 1, b - a - 1), code.substr(b + 1)};
}

platform::DialogTemplate DeviceSelection::device_selection_template() const {
    const int lang = language();
    TemplateBuilder b(5005, pick(lang, "Ger\xE4teauswahl", "Device selection", "S\xE9lection de l'appareil"), 330,
                      236);
    // The captions of the interface and extension groups stay empty here because fill_options sets
    // them by type. The French word for the order number is written as two literals because the f
    // after the accented letter is a hex digit and would otherwise be read as part of the escape.
    b.add(ControlKind::label, 0, pick(lang, "Ger\xE4tetyp", "Device type", "Type d'appareil"), 6, 8, 60, 9)
        .add(ControlKind::combo, ids::kType, "", 70, 6, 120, 100)
        .add(ControlKind::combo, ids::kVersion, "", 200, 6, 120, 100)
        .add(ControlKind::label, 0, pick(lang, "Ausg\xE4nge", "Outputs", "Sorties"), 6, 26, 60, 9)
        .add(ControlKind::combo, ids::kOutputs, "", 70, 24, 250, 60)
        .add(ControlKind::label, 0, pick(lang, "Versorgung", "Power supply", "Alimentation"), 6, 44, 60, 9)
        .add(ControlKind::combo, ids::kPower, "", 70, 42, 250, 60)
        .add(ControlKind::label, ids::kInterfaceGroup, "", 6, 62, 314, 9)
        .add(ControlKind::combo, ids::kInterface, "", 6, 72, 314, 80)
        .add(ControlKind::label, ids::kExtensionsGroup, "", 6, 92, 314, 9)
        .add(ControlKind::combo, ids::kExtensions, "", 6, 102, 314, 80)
        .add(ControlKind::label, ids::kExtensionsCGroup, "", 6, 122, 314, 9)
        .add(ControlKind::combo, ids::kExtensionsC, "", 6, 132, 314, 80)
        .add(ControlKind::label, 0, pick(lang, "Bestellnummer", "Order no.", "R\xE9" "f\xE9rence"), 6, 160, 60, 9)
        .add(ControlKind::edit, ids::kOrderPrefix, "", 70, 158, 30, 12, true)
        .add(ControlKind::edit, ids::kOrderMiddle, "", 104, 158, 24, 12, true)
        .add(ControlKind::edit, ids::kOrderSuffix, "", 132, 158, 36, 12, true)
        .ok_cancel(lang, 214, 214);
    return b.t;
}

// Needs the setting and any version entry but the first. It reads the selection from the control,
// so the version list must be filled before this is asked.
bool DeviceSelection::oem_offered(const DialogControls& c) const {
    return m_.settings.values().eight_relays && c.list_selection(ids::kVersion) > 0;
}

// Versions without a library are left out, so a list position is not a version number: if version
// 1 has no library, entry 0 shows version 2. That is why ok turns the position into a version
// through select_version_by_ordinal.
void DeviceSelection::fill_versions(DialogControls& c) {
    const int line = model::line_of_device_type(m_.device.working().gg);
    const std::string word = text(language(), 4021);
    std::vector<std::string> entries;
    for (int v = 1; v <= model::kVersionsPerLine; ++v) {
        if (!m_.versions.library_name(line, v).empty()) {
            entries.push_back(platform::format_c("%s %d", word.c_str(), v));
        }
    }
    fill_list(c, ids::kVersion, entries, m_.versions.count_versions());
}

// Rebuilds the option lists for the working type. It also changes the record: an extension code
// that the new list can't show is set to 0, so the order number is written last, from the
// corrected values.
void DeviceSelection::fill_options(DialogControls& c) {
    const int lang = language();
    auto& d = m_.device.working();
    const int type = d.gg;
    fill_list(c, ids::kOutputs, strings(lang, {4001, type < 6 ? 4003 : 4013}), d.rel);
    fill_list(c, ids::kPower, strings(lang, {4005, 4006}), d.po);
    if (!is_n_line(type)) {
        c.set_text(ids::kInterfaceGroup, text(lang, 4031));
        auto interfaces = strings(lang, {4008, 4009, 4010, 4011});
        // Only types 0 to 2 have the fifth interface, code 4. type_chosen and parse_prefix clear
        // that code when a device moves to types 3 to 5.
        if (type < 3) {
            interfaces.push_back(text(lang, 4012));
        }
        fill_list(c, ids::kInterface, interfaces, d.m1);

        c.set_text(ids::kExtensionsGroup, text(lang, 4032));
        // Types 2 and 5 offer only the first three extensions, so a stored m2 of 3 or 4 falls back
        // to 0 below.
        const bool small = type == 2 || type == 5;
        auto extensions = strings(lang, {4015, 4016, 4017});
        if (!small) {
            extensions.push_back(text(lang, 4018));
            extensions.push_back(text(lang, 4019));
        }
        if ((small && d.m2 > 2) || d.m2 < 0) {
            d.m2 = 0;
        }
        fill_list(c, ids::kExtensions, extensions, d.m2);

        // The lower types have no second extension list. It is emptied and disabled, while sc
        // keeps its value in the record.
        c.set_text(ids::kExtensionsCGroup, "");
        fill_list(c, ids::kExtensionsC, {}, -1);
        c.enable(ids::kExtensionsC, false);
    } else {
        c.set_text(ids::kInterfaceGroup, text(lang, 4033));
        fill_list(c, ids::kInterface, strings(lang, {4046, 4047, 4048, 4049, 4050}), d.m1);

        auto extensions = strings(lang, {4035, 4036, 4037});
        // OEM has to be added as the fourth entry, since extension_entry maps code 8 to position
        // 3.
        if (oem_offered(c)) {
            extensions.push_back(text(lang, 4043));
        }
        // A code the list does not offer shows as "not fitted" and becomes it.
        const auto entry = [&](std::int32_t& code) {
            // Without the OEM entry the list has three strings, so code 8 gives e = 3, which is
            // out of range, and both the entry and the stored code become 0.
            int e = extension_entry(code);
            if (e < 0 || e >= static_cast<int>(extensions.size())) {
                e = 0;
                code = 0;
            }
            return e;
        };
        c.set_text(ids::kExtensionsGroup, text(lang, 4034));
        fill_list(c, ids::kExtensions, extensions, entry(d.sb));
        c.enable(ids::kExtensionsC, true);
        c.set_text(ids::kExtensionsCGroup, text(lang, 4045));
        fill_list(c, ids::kExtensionsC, extensions, entry(d.sc));
    }
    show_order_code(c);
}

// Writes all three parts from the record, which also discards typed text that was refused or left
// unfinished.
void DeviceSelection::show_order_code(DialogControls& c) {
    const auto parts = split_order_code(m_.device.working());
    c.set_text(ids::kOrderPrefix, parts.prefix);
    c.set_text(ids::kOrderMiddle, parts.middle);
    c.set_text(ids::kOrderSuffix, parts.suffix);
}

// The type must be in the record before the lists are filled, as both fill methods read it from
// there. Options the new type can't have are reset first: interface 4 on types 3 to 5, and
// extensions above 2 on types 2 and 5.
void DeviceSelection::type_chosen(DialogControls& c, int type) {
    auto& d = m_.device.working();
    d.gg = type;
    m_.versions.set_device_line_from_type(type);
    if (type >= 3 && type <= 5 && d.m1 == 4) {
        d.m1 = 0;
    }
    if ((type == 2 || type == 5) && d.m2 > 2) {
        d.m2 = 0;
    }
    fill_versions(c);
    fill_options(c);
}

void DeviceSelection::fill_types(DialogControls& c) {
    std::vector<std::string> names;
    for (int t = 0; t < model::kDeviceTypeNames; ++t) {
        names.emplace_back(model::device_type_name(t));
    }
    // A type beyond the name table (8, from a file) selects no entry.
    const int type = m_.device.working().gg;
    fill_list(c, ids::kType, names, type >= 0 && type < model::kDeviceTypeNames ? type : -1);
}

// "5316" moves a device of the other lines to the X line, "ZM84" one of the X line to
// the F line; any other prefix is refused.
bool DeviceSelection::parse_prefix(const std::string& part) {
    auto& d = m_.device.working();
    std::string up = part;
    for (char& ch : up) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Retyping the present prefix, in upper or lower case, is accepted and changes nothing in the
    // record.
    if (up == split_order_code(d).prefix) {
        return true;
    }
    if (up == "5316" && d.gg >= 3) {
        if (is_n_line(d.gg)) {
            d.gg = 0;
            d.m1 = 0;
            d.m2 = 0;
        } else {
            // Types 3 to 5 match 0 to 2 one for one, so 4 becomes 1 and keeps its options. A
            // device from type 6 up has no such partner and starts again at type 0 with interface
            // and extension cleared.
            d.gg -= 3;
        }
        return true;
    }
    if (up == "ZM84" && d.gg < 3) {
        d.gg += 3;
        if (d.m1 == 4) {
            d.m1 = 0;
        }
        return true;
    }
    return false;
}

// The first digit picks the group of types, the second the type or the co field, and the third
// packs outputs and power supply together. "115" gives type 4 with rel = 1 and po = 1. Other
// second and third digits are not refused but take the default, so "130" gives type 3 with both at
// 0.
bool DeviceSelection::parse_middle(const std::string& part) {
    auto& d = m_.device.working();
    const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (part.size() != 3 || !digit(part[1]) || !digit(part[2])) {
        return false;
    }
    const int x = part[1] - '0';
    const int y = part[2] - '0';
    switch (part[0]) {
    case '1':
        // Type 5 takes no extension above 2, so with m2 at 3 or 4 a second digit of 2 gives type 3
        // instead. Type 2 is handled the same way under '9'.
        d.gg = x == 1 ? 4 : (x == 2 && d.m2 < 3 ? 5 : 3);
        d.rel = y == 4 || y == 5 ? 1 : 0;
        d.po = y == 1 || y == 5 ? 1 : 0;
        return true;
    case '2':
        // A type already in this group is kept, because the choice between 6 and 7 comes from the
        // second digit of the suffix.
        if (!is_n_line(d.gg)) {
            d.gg = 6;
        }
        d.co = x == 1 ? 1 : 0;
        d.rel = y == 0 || y == 1 ? 1 : 0;
        d.po = y == 1 || y == 3 ? 1 : 0;
        return true;
    case '9':
        d.gg = x == 7 ? 1 : (x == 8 && d.m2 < 3 ? 2 : 0);
        d.rel = y == 5 || y == 9 ? 1 : 0;
        d.po = y == 7 || y == 9 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Takes each digit by position and ignores what doesn't fit: a non-digit reads as -1 and leaves
// its field alone. On type 4, "24180" sets m1 = 2, m2 = 4, sb = 1 and sc = 8; the fifth character
// is not read.
void DeviceSelection::parse_suffix(const std::string& part) {
    auto& d = m_.device.working();
    const auto digit = [&](std::size_t i) { return i < part.size() && part[i] >= '0' && part[i] <= '9' ? part[i] - '0' : -1; };
    const int d1 = digit(0), d2 = digit(1), d3 = digit(2), d4 = digit(3);
    // The upper limit matches the interface list of fill_options: 0 to 3 on types 3 to 5, 0 to 4
    // on the others.
    if (d1 >= 0 && d1 <= (d.gg >= 3 && d.gg <= 5 ? 3 : 4)) {
        d.m1 = d1;
    }
    if (d2 >= 0) {
        // Here the second digit selects the type, not an extension: 0 means 6, and any other digit
        // means 7.
        if (is_n_line(d.gg)) {
            d.gg = d2 != 0 ? 7 : 6;
        } else if (d2 <= 2 || (d2 <= 4 && d.gg != 2 && d.gg != 5)) {
            d.m2 = d2;
        }
    }
    const auto extension = [](int v) { return v == 0 || v == 1 || v == 2 || v == kOemCode; };
    if (extension(d3)) {
        d.sb = d3;
    }
    if (extension(d4)) {
        d.sc = d4;
    }
}

// Called while the user types, so a part is ignored until it has its full length. A refused part
// is overwritten with the number of the unchanged record.
void DeviceSelection::order_part_changed(DialogControls& c, int id) {
    const std::string part = c.text(id);
    const std::size_t length = id == ids::kOrderPrefix ? 4 : (id == ids::kOrderMiddle ? 3 : 5);
    if (part.size() != length) {
        return;
    }
    bool parsed = true;
    if (id == ids::kOrderPrefix) {
        parsed = parse_prefix(part);
    } else if (id == ids::kOrderMiddle) {
        parsed = parse_middle(part);
    } else {
        parse_suffix(part);
    }
    if (!parsed) {
        show_order_code(c);
        return;
    }
    // A prefix or second part may change the line: the line follows the type and the
    // versions are listed again. The third part changes neither, so the chosen version
    // (and with it the OEM entry) stays.
    if (id == ids::kOrderSuffix) {
        fill_options(c);
    } else {
        type_chosen(c, m_.device.working().gg);
    }
    // Any of the three parts can change the type, so the type list is selected anew from the
    // record.
    fill_types(c);
    // Makes ok show a notice before it commits. A later choice from the type or option lists
    // clears the flag again; a choice of version does not.
    order_changed_ = true;
}

// Only parts of the wrong length need restoring here; complete ones were already taken or refused
// by order_part_changed.
void DeviceSelection::order_part_left(DialogControls& c, int id) {
    const std::size_t length = id == ids::kOrderPrefix ? 4 : (id == ids::kOrderMiddle ? 3 : 5);
    if (c.text(id).size() != length) {
        show_order_code(c);
    }
}

// Commits the selection, after a conversion if one is needed. Refusing the conversion question
// returns before c.end, so the dialog stays open with the choices intact.
void DeviceSelection::ok(DialogControls& c) {
    const int lang = language();
    auto& versions = m_.versions;
    if (order_changed_) {
        m_.prompt.ask({text(lang, 171), text(lang, 172), platform::Buttons::ok, platform::Icon::warning});
        // Cleared at once, so the notice does not come again if the user refuses the question
        // below and then presses OK a second time.
        order_changed_ = false;
    }
    const model::device_record before = m_.device.get_device_fields();
    model::device_record working = m_.device.working();
    // An empty version selection counts as the first entry.
    const int chosen = versions.select_version_by_ordinal(std::max(c.list_selection(ids::kVersion), 0));
    const bool same_family = model::same_device_family(working.gg, before.gg);
    bool converted = false;
    conversion_failed_ = false;
    if (chosen != versions.get_operating_version() || !same_family) {
        const int old_line = model::line_of_device_type(before.gg);
        const int old_version = versions.get_line_version(old_line);
        // The question is asked only if blocks are loaded; without them the version changes
        // directly.
        if (m_.tables.block_count > 0) {
            m_.types.cache_value_counts(0);
            std::string question = platform::format_string(
                lang, 258, model::version_within_line(old_version), model::line_device_name(old_line),
                model::version_within_line(chosen), model::line_device_name(model::line_of_operating_version(chosen)));
            question.resize(std::min<std::size_t>(question.size(), 150));
            if (m_.prompt.ask({text(lang, 152), question, platform::Buttons::ok_cancel, platform::Icon::warning}) !=
                platform::Answer::ok) {
                return;
            }
        }
        // The change starts from the line of the loaded block server, so that a failure
        // goes back to it; the new line and version are taken on success.
        versions.set_device_line_from_type(before.gg);
        // The new record is in place while the version changes. Afterwards the old one is put back
        // as committed, even on success, and the final record is set further down.
        m_.device.set_device(working);
        converted = versions.change_operating_version(chosen) == 1;
        m_.device.set_committed(before);
        if (!converted) {
            // After a failure only the type goes back to the old one. The other options in the
            // local copy stay as chosen and are still committed below, and the dialog closes with
            // 1, so conversion_failed_ is what tells the two outcomes apart.
            conversion_failed_ = true;
            m_.device.working() = before;
            working.gg = before.gg;
        }
        m_.types.cache_value_counts(1);
        versions.check_vpara_blocks();
    }
    // Asked after the conversion, so the command follows the version now in force.
    m_.hooks.window.enable_command(kReadEngineering, versions.get_operating_version() >= 2);
    model::device_record committed = working;
    if (!same_family && !converted) {
        committed.gg = before.gg;
    }
    m_.device.set_device(committed);
    if (!conversion_failed_) {
        m_.hooks.project.check_time_slot_load();
    }
    versions.set_device_line_from_type(committed.gg);
    c.end(1);
}

// The lists and order fields write straight into the working record and move the device line, so
// both have to be put back.
void DeviceSelection::cancel(DialogControls& c) {
    m_.device.working() = m_.device.get_device_fields();
    m_.versions.set_device_line_from_type(m_.device.get_device_fields().gg);
    c.end(0);
}

int DeviceSelection::device_selection_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& d = m_.device.working();
    if (e == DialogEvent::init) {
        order_changed_ = false;
        // Starts from the committed record, so nothing from an earlier run of the dialog carries
        // over. The three lists are then filled in the order they depend on each other.
        d = m_.device.get_device_fields();
        fill_types(c);
        fill_versions(c);
        fill_options(c);
        return 1;
    }
    if (e == DialogEvent::leave) {
        if (id == ids::kOrderPrefix || id == ids::kOrderMiddle || id == ids::kOrderSuffix) {
            order_part_left(c, id);
        }
        return 1;
    }
    const int sel = c.list_selection(id);
    switch (id) {
    case kIdOk:
        ok(c);
        return 1;
    case kIdCancel:
        cancel(c);
        return 1;
    case ids::kType:
        if (sel >= 0) {
            type_chosen(c, sel);
            order_changed_ = false;
        }
        return 1;
    case ids::kOutputs:
    case ids::kPower:
    case ids::kInterface:
        // The list position is itself the stored code for these three fields.
        if (sel >= 0) {
            (id == ids::kOutputs ? d.rel : (id == ids::kPower ? d.po : d.m1)) = sel;
        }
        show_order_code(c);
        order_changed_ = false;
        return 1;
    case ids::kExtensions:
        if (sel >= 0) {
            if (is_n_line(d.gg)) {
                d.sb = extension_code(sel);
            } else {
                d.m2 = sel;
                // Types 2 and 5 take no modular card: the type with modules steps down.
                if ((d.gg == 2 || d.gg == 5) && d.m2 > 2) {
                    --d.gg;
                }
            }
        }
        show_order_code(c);
        order_changed_ = false;
        return 1;
    case ids::kExtensionsC:
        if (sel >= 0) {
            d.sc = extension_code(sel);
        }
        show_order_code(c);
        order_changed_ = false;
        return 1;
    case ids::kVersion:
        // The version decides whether OEM is offered. Going back to the first entry therefore
        // turns an extension code of 8 into 0.
        fill_options(c);
        return 1;
    case ids::kOrderPrefix:
    case ids::kOrderMiddle:
    case ids::kOrderSuffix:
        order_part_changed(c, id);
        return 1;
    default:
        return 0;
    }
}

int DeviceSelection::run(platform::Dialogs& dialogs) {
    const int result = dialogs.run(device_selection_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return device_selection_dialog_proc(c, e, id);
    });
    // Repeats the restoring done by cancel, which covers a dialog that ends without OK by another
    // way; doing it twice does no harm.
    if (result != 1) {
        m_.device.working() = m_.device.get_device_fields();
        m_.versions.set_device_line_from_type(m_.device.get_device_fields().gg);
    }
    return result;
}

} // namespace zm::settings
