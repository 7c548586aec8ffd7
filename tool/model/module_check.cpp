/*
 * Collects the block types standing in blocks 67 to 70 across the whole table and has the block
 * server judge them together, whichever of the four was changed.
 */
#include "tool/model/module_check.h"

#include <cstdint>

#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

constexpr int kFirstSlotBlock = 67;
constexpr int kLastSlotBlock = 70;

bool slot_block(int number) { return number >= kFirstSlotBlock && number <= kLastSlotBlock; }

} // namespace

int check_module_combination(Model& m, int row) {
    if (m.versions.get_device_line() == line_n || row == kCheckModulesNever) {
        return 0;
    }
    // The range tests come first, so row() is only reached with an existing row.
    if (row != kCheckModulesAlways &&
        (row < 0 || row >= m.tables.block_count || !slot_block(m.tables.row(row).block_number))) {
        return 0;
    }
    std::int16_t slots[4] = {0, 0, 0, 0};
    for (int r = 0; r < m.tables.block_count; ++r) {
        const auto& b = m.tables.row(r);
        if (slot_block(b.block_number)) {
            // Block 67 fills slots[0], block 70 slots[3]; a number without a block leaves 0.
            slots[b.block_number - kFirstSlotBlock] =
                static_cast<std::int16_t>(m.types.get_block_type_of_index(b.type_index));
        }
    }
    const int answer = m.server.call_dll_calu_moc_power(slots);
    if (answer > 0) {
        m.prompt.ask(platform::string_box(m.language, 152, 373, platform::Buttons::ok, platform::Icon::information));
    }
    return answer;
}

} // namespace zm::model
