/*
 * Hands out the value slots of the controller blocks and keeps a second copy of them as backup.
 * Allocation, claims and setters work on the current set; assign_value_slots rebuilds that set
 * from the backup and then makes the result the new backup. The count of operator-page blocks has
 * a backup of its own, written by commit_vuser_count.
 */
#include "tool/model/value_slots.h"

#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/tables.h"

namespace zm::model {

void ValueSlots::clear_value_slots() { current_ = {}; }

int ValueSlots::allocate_value_slot() {
    for (int s = 0; s < kValueSlots; ++s) {
        if (current_.allocated[index(s)] == 0) {
            current_.allocated[index(s)] = 1;
            return s;
        }
    }
    return -1;
}

int ValueSlots::claim_value_slot(int slot) {
    if (!in_range(slot)) {
        return 1;
    }
    if (current_.allocated[index(slot)] != 0) {
        return 1;
    }
    current_.allocated[index(slot)] = 1;
    return 0;
}

void ValueSlots::set_slot_int(int slot, std::int32_t v) {
    if (is_allocated(slot)) {
        current_.ints[index(slot)] = v;
    }
}

void ValueSlots::set_slot_float(int slot, float v) {
    if (is_allocated(slot)) {
        current_.floats[index(slot)] = v;
    }
}

// Old values are read from the backup, since the current set is cleared first; the backup must
// therefore match the slot numbers in the rows. Rows with slots 5 and 2 get 0 and 1, with the
// values of backup slots 5 and 2.
void ValueSlots::assign_value_slots(EngineeringTables& t, const BlockTypes& types) {
    clear_value_slots();
    for (int r = 0; r < t.block_count; ++r) {
        block_row& row = t.row(r);
        if (!uses_value_slot(types.get_block_type_of_index(row.type_index))) {
            continue;
        }
        const int old = row.value_slot;
        row.value_slot = allocate_value_slot();
        // A row without an earlier slot starts with zeros; beyond 30 controllers a row gets -1 and
        // no values.
        if (row.value_slot >= 0 && in_range(old)) {
            current_.ints[index(row.value_slot)] = backup_.ints[index(old)];
            current_.floats[index(row.value_slot)] = backup_.floats[index(old)];
        }
    }
    backup_value_slots();
}

std::string ValueSlots::get_mode_range_text(int language, int mode) {
    if (mode < 0) {
        return std::string(platform::load_string(language, 232)).substr(0, 29);
    }
    return mode > 1 ? std::string(platform::load_string(language, 233)).substr(0, 29) : std::string();
}

// The upper limit is tested first. A NaN fails both comparisons and gets the lower-limit text.
std::string ValueSlots::get_setpoint_range_text(int language, float w, float w0, float w100) {
    if (w > w100) {
        return std::string(platform::load_string(language, 235)).substr(0, 34);
    }
    return w >= w0 ? std::string() : std::string(platform::load_string(language, 234)).substr(0, 34);
}

int ValueSlots::increment_vuser_count() {
    if (vuser_count_ >= kMaxVuserBlocks) {
        return 0;
    }
    ++vuser_count_;
    return 1;
}

// Counts past kMaxVuserBlocks too; the limit holds in increment_vuser_count alone.
int ValueSlots::count_vuser_blocks(const EngineeringTables& t, const BlockTypes& types) {
    reset_vuser_count();
    for (int r = 0; r < t.block_count; ++r) {
        if (is_vuser_block(types.get_block_type_of_index(t.row(r).type_index))) {
            ++vuser_count_;
        }
    }
    return commit_vuser_count();
}

} // namespace zm::model
