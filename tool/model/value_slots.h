#pragma once
// The operating values of the controller blocks (auto/manual state and internal set
// point), one slot per controller, and the count of operator-page blocks.
#include <array>
#include <cstdint>
#include <string>

namespace zm::model {

struct EngineeringTables;
class BlockTypes;

constexpr int kValueSlots = 30;
constexpr int kMaxVuserBlocks = 10;
constexpr int kTypeVuser = 180;

constexpr bool uses_value_slot(int block_type) { return block_type == 90 || block_type == 91 || block_type == 93; }
constexpr bool is_vuser_block(int block_type) { return block_type == kTypeVuser; }

class ValueSlots {
public:
    void clear_value_slots();
    // The lowest free slot, now taken; -1 when all are taken.
    int allocate_value_slot();
    // 1 when the slot is already taken, else takes it and answers 0.
    int claim_value_slot(int slot);
    bool is_allocated(int slot) const { return in_range(slot) && current_.allocated[index(slot)] != 0; }

    std::int32_t get_slot_int(int slot) const { return in_range(slot) ? current_.ints[index(slot)] : 0; }
    float get_slot_float(int slot) const { return in_range(slot) ? current_.floats[index(slot)] : 100.0f; }
    // Only a taken slot stores.
    void set_slot_int(int slot, std::int32_t v);
    void set_slot_float(int slot, float v);

    void backup_value_slots() { backup_ = current_; }
    void restore_value_slots() { current_ = backup_; }
    // Renumbers the slots densely in block-table order; each controller keeps its values.
    void assign_value_slots(EngineeringTables& tables, const BlockTypes& types);

    // Range texts of the parameter check; empty when the value is in range.
    static std::string get_mode_range_text(int language, int mode);
    static std::string get_setpoint_range_text(int language, float w, float w0, float w100);

    void reset_vuser_count() { vuser_count_ = 0; }
    // 0 when 10 are already counted (refused), else counts one and answers 1.
    int increment_vuser_count();
    int commit_vuser_count() {
        vuser_backup_ = vuser_count_;
        return vuser_count_;
    }
    void restore_vuser_count() { vuser_count_ = vuser_backup_; }
    int vuser_count() const { return vuser_count_; }
    int count_vuser_blocks(const EngineeringTables& tables, const BlockTypes& types);

    friend bool operator==(const ValueSlots&, const ValueSlots&) = default;

private:
    struct SlotValues {
        std::array<std::int32_t, kValueSlots> allocated{};
        std::array<std::int32_t, kValueSlots> ints{};
        std::array<float, kValueSlots> floats{};
        friend bool operator==(const SlotValues&, const SlotValues&) = default;
    };
    static bool in_range(int slot) { return slot >= 0 && slot < kValueSlots; }
    static std::size_t index(int slot) { return static_cast<std::size_t>(slot); }

    SlotValues current_;
    SlotValues backup_;
    int vuser_count_ = 0;
    int vuser_backup_ = 0;
};

} // namespace zm::model
