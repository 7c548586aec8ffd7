/*
 * Compares the hardware codes the connected device reports with the device record of the
 * engineering and turns each difference into a question for the user. The codes are read first,
 * and whether a second one came decides which of two comparisons runs. Both translate codes and
 * record into the same small numbers, list the device's side in words when they disagree, and
 * answer with a verdict: whether to go on, and whether the communication settings may still be
 * sent.
 */
#include "tool/online/download_identity.h"

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "tool/online/device_info.h"

namespace zm::online {

namespace {

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// The older lines: one code, its digits the device type, outputs, supply, interface and
// extension.
IdentityVerdict check_one_code(model::Model& m, DeviceSession& s, const IdentityQuestion& ask, int first) {
    const int lang = m.language;
    const auto str = [&](int n) { return text_of(lang, n); };
    const model::device_record& d = m.device.get_device_fields();
    IdentityVerdict v;
    IdentityRecord identity;
    int expected = 0;
    if (d.gg < 6) {
        // For gg 0 to 2 the thousands are gg + 6, for 3 to 5 they are gg - 3; the last digit is
        // m2, with 3 raised to 4. With gg 3, m2 3, m1 1, rel 1 and po 0 this line gives 4 and the
        // sum below 4 + 10 + 200 + 300 = 514. A device code of 513 matches it once its own 3 is
        // raised.
        expected = d.m2 + (d.m2 == 3 ? 1 : 0) + d.gg * 1000 + (d.gg < 3 ? 6000 : -3000);
    } else {
        expected = d.gg > 6 ? 1 : 0;
        read_device_identity(s, identity);
    }
    expected += d.m1 * 10 + d.rel * 200 + d.po * 400 + 300;
    // From gg 6 on the thousands digit takes no part in the comparison; the two option slots read
    // above are compared as well.
    int code = d.gg > 5 ? first % 1000 : first;
    // The F line reports extension 4 as 3.
    if (d.gg < 6 && code % 10 == 3) ++code;
    const bool slots_differ = d.gg > 5 && (identity.option_b != d.sb || identity.option_c != d.sc);
    if (code != expected || slots_differ) {
        std::string text = str(4022);
        const auto line = [&](const std::string& part) { text += part + "\n"; };
        const bool two = d.gg > 5;
        const std::string zm84_2 = identity.logger != 0 ? "ZM84-2 Datalogger" : "ZM84-2";
        switch (first / 1000) {
        case 0: line(two ? zm84_2 : "ZM84-1"); break;
        case 1: line(two ? zm84_2 : "ZM84-1 TPS"); break;
        case 2: line("ZM84-1 CAN"); break;
        case 6: line("ZM84"); break;
        case 7: line("ZM84 TPS"); break;
        case 8: line("ZM84plus (CAN E/A)"); break;
        default: line(str(319));
        }
        const int hundreds = first % 1000 / 100, tens = first % 100 / 10, ones = first % 10;
        // The hundreds digit is 3 + 2 * rel + 4 * po: 3 and 7 stand for rel 0, 5 and 9 for rel 1,
        // and the next line tells po by 3 or 5 against 7 or 9. Other digits get a text of their
        // own.
        line(str(hundreds == 3 || hundreds == 7 ? 4001 : hundreds == 5 || hundreds == 9 ? (two ? 4013 : 4003) : 322));
        line(str(hundreds == 3 || hundreds == 5 ? 4005 : hundreds == 7 || hundreds == 9 ? 4006 : 4007));
        if (tens > 4) {
            line(two ? str(320) : platform::format_c(str(318).c_str(), 66));
        } else {
            line(str((two ? 4046 : 4008) + tens));
        }
        if (two) {
            line(option_text(lang, identity.option_b, 'B'));
            line(option_text(lang, identity.option_c, 'C'));
        } else {
            line(str(ones > 4 ? 321 : 4015 + ones));
        }
        if (!ask(4024, text)) return {false, false};
        v.keep_settings = false;
    }

    // A card in the option slots runs the blocks 67..70; the simulator has no slots.
    const int line_number = s.line();
    if (d.gg < 6 && (d.m2 == 3 || d.m2 == 4) && line_number != 9 && line_number != 18) {
        const model::EngineeringTables& t = m.tables;
        std::string lines;
        for (int row = 0; row < t.block_count; ++row) {
            const int number = t.row(row).block_number;
            if (number < 67 || number > 70) continue;
            // Blocks 67 to 70 read the items 0 to 3. A word outside 0 to 130 counts as an empty
            // slot, which is listed with dashes.
            int slot = read_word_21_6(s, number - 67);
            if (slot > 130 || slot < 0) slot = 0;
            if (slot == m.types.get_block_type_of_index(t.row(row).type_index)) continue;
            if (slot == 0) {
                lines += platform::format_c("%d  ------\n", number);
            } else {
                // A type without an index in the model is listed by its bare number.
                const int index = m.types.get_type_index(slot);
                const std::string name = index >= 0 ? m.types.get_type_name(index) : std::to_string(slot);
                lines += platform::format_c("%d  %s\n", number, name.c_str());
            }
        }
        // Going on despite a differing slot leaves keep_settings as the code comparison above set
        // it.
        if (!lines.empty() && !ask(4024, str(372) + lines)) return {false, v.keep_settings};
    }
    return v;
}

// The ZM84-2 line's two codes: outputs in the first, interface and extension in the second.
IdentityVerdict check_two_codes(model::Model& m, const IdentityQuestion& ask, int first, int second) {
    const int lang = m.language;
    const auto str = [&](int n) { return text_of(lang, n); };
    const model::device_record& d = m.device.get_device_fields();
    IdentityVerdict v;
    // First codes from 2100 to 2399 give the kinds 0 to 2. With another code the user may still go
    // on, and keep_settings stays true unless a check below finds a difference.
    const int kind = first / 100 - 21;
    if ((kind < 0 || kind > 2) && !ask(152, str(4023))) return {false, true};
    const int outputs = first % 100, interface = second / 100, extension = second % 100;
    const bool known = (outputs == 1 || outputs == 21) && (interface <= 2 || interface == 10 || interface == 11) &&
                       (extension == 0 || extension == 7 || extension == 8);
    if (!known) {
        // Codes that cannot be split into known parts are shown as raw numbers, and there is
        // nothing left to compare with the record.
        if (!ask(4025, platform::format_c("HW1=%d   HW2=%d", first, second))) return {false, false};
        v.keep_settings = false;
        return v;
    }
    // Outputs 1 gives rel 0 and 21 gives rel 1. A second code of 1108 splits into 11 and 8, so m1
    // is 4 and m2 is 2; that fits a record whose m2 is 3 or 4, as (3 + 1) / 2 and (4 + 1) / 2 are
    // both 2.
    const int rel = outputs / 20;
    const int m1 = interface == 10 ? 3 : interface == 11 ? 4 : interface;
    const int m2 = extension == 0 ? 0 : extension - 6;
    if (rel != d.rel || m1 != d.m1 || m2 != (d.m2 + 1) / 2) {
        const std::string text = str(4022) + str(4001 + 2 * rel) + "\n" + str(4008 + m1) + "\n" + str(4015 + m2) + "\n";
        if (!ask(4024, text)) return {false, false};
        v.keep_settings = false;
    }
    return v;
}

} // namespace

IdentityVerdict check_device_identity(model::Model& m, DeviceSession& s, const IdentityQuestion& ask) {
    // As long as second is still -1 after the read, the device counts as one that reports a single
    // code.
    int first = 0, second = -1;
    read_hardware_codes(s, first, second);
    return second == -1 ? check_one_code(m, s, ask, first) : check_two_codes(m, ask, first, second);
}

} // namespace zm::online
