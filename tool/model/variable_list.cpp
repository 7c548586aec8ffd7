/*
 * Builds the variable list in memory, then writes it in one go. For each block type, list_nets
 * walks the net names and asks the clipboard helper which block output feeds the net. The two
 * sections differ only in their heading and block type.
 */
#include "tool/model/variable_list.h"

#include <cstring>

#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "tool/model/block_types.h"
#include "tool/model/clipboard.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

// The walk ends at a name whose first byte is 255, compared as unsigned because plain char may be
// signed. row_1 is one ahead of the row index, hence the minus 1 in the lookup.
void list_nets(Model& m, EngineeringClipboard& clip, int block_type, std::string& out) {
    int row_1 = 0;
    // The name buffer is the block types' own, refilled by every call.
    for (const auto* name = &m.types.get_first_net_name(block_type, row_1, false);
         static_cast<unsigned char>((*name)[0]) != 255; name = &m.types.get_next_net_name(block_type, row_1)) {
        const std::string text(name->data(), ::strnlen(name->data(), name->size()));
        int pin = 0;
        std::string source_name, pin_text;
        const int number = clip.find_net_by_name(row_1 - 1, pin, source_name, pin_text);
        // pin was set to 0 before the lookup, so a net without a source gives its bare name.
        if (pin <= 0) {
            out += text + "\r\n";
        } else {
            out += text + platform::format_c("\t%d\t", number) + source_name + platform::format_c("\t%d\t", pin) +
                   pin_text + "\r\n";
        }
    }
}

} // namespace

std::string format_variable_list(Model& m) {
    EngineeringClipboard clip(m);
    std::string out = "======Analog Netznamen======\r\n";
    list_nets(m, clip, kTypeYVar, out);
    out += "======Digital Netznamen======\r\n";
    list_nets(m, clip, kTypeZVar, out);
    return out;
}

bool write_variable_list(Model& m, const std::filesystem::path& path, platform::OsError* error) {
    // Refused as the listing refuses it.
    return platform::write_unless_protected(path, format_variable_list(m), error);
}

} // namespace zm::model
