#pragma once
// All state of one loaded block server: pools, instance table, item lists, the current
// selection and the device words. One object, so a test can reset the whole server.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_password.h"
#include "blockserver/core/interface_buffers.h"
#include "blockserver/core/option_slots.h"

namespace zm::blockserver {

inline constexpr int kMaxBlockNumber = 1950;
inline constexpr uint32_t kDataPoolWords = 120000;
inline constexpr uint32_t kConnectionPoolWords = 40000;
inline constexpr int kScratchInstance = 100;
inline constexpr uint32_t kStoreImageBytes = 126976;
inline constexpr uint32_t kStoreStreamOffset = 256;
inline constexpr uint32_t kStateStandInWords = 512;
inline constexpr int kDeviceStateBytes = 208;
// The password block lies right behind the engineering image in non-volatile memory.
inline constexpr uint32_t kPasswordBlockOffset = kStoreImageBytes;
inline constexpr uint32_t kPasswordBlockBytes = 4097;
inline constexpr uint32_t kNvMemoryBytes = kPasswordBlockOffset + kPasswordBlockBytes;

// Constant cells behind the data pool: unconnected inputs point at them, so an input
// always reads through its 32-bit offset.
inline constexpr uint32_t kNullAnalogSource = kDataPoolWords + 2;  // f32 0.0
inline constexpr uint32_t kNullDigitalSource = kDataPoolWords + 4; // i16 0
inline constexpr uint32_t kOneAnalogSource = kDataPoolWords + 5;   // f32 1.0
inline constexpr uint32_t kOneDigitalSource = kDataPoolWords + 7;  // i16 1
inline constexpr uint32_t kHighOpenSource = kDataPoolWords + 8;    // f32 +1.5e37
inline constexpr uint32_t kLowOpenSource = kDataPoolWords + 10;    // f32 -1.5e37
// The device block is no instance: its device data list points at these words, which the
// list fills from the device block (its nine settings, then the "DH-Switch" byte).
inline constexpr uint32_t kDeviceValues = kDataPoolWords + 12;
inline constexpr uint32_t kDeviceValueWords = 10;
inline constexpr uint32_t kPoolArrayWords = kDeviceValues + kDeviceValueWords;

inline constexpr int16_t kRunOffline = 1;
inline constexpr int16_t kRunOnline = 2;

// Item flags.
inline constexpr uint16_t kItemListHeader = 0x1000;
inline constexpr uint16_t kItemValue = 0x0200;
inline constexpr uint16_t kItemHandler = 0x0100;
inline constexpr uint16_t kItemLast = 0x0800;
inline constexpr uint16_t kItemBlank = 0x0040;

// Descriptor kinds.
inline constexpr uint8_t kDescAnalogPin = 131;
inline constexpr uint8_t kDescDigitalPin = 134;
inline constexpr uint8_t kDescFloat = 3;
inline constexpr uint8_t kDescShort = 6;
inline constexpr uint8_t kDescNone = 0;

// Word offsets inside an instance record, from the row counts and the template's locals.
struct InstanceLayout {
    uint32_t analog_outputs;  // first analog output (its count word precedes it)
    uint32_t digital_outputs;
    uint32_t analog_inputs;
    uint32_t digital_inputs;
    uint32_t float_params;    // active copies; edit copies follow
    uint32_t short_params;
    uint32_t float_configs;
    uint32_t short_configs;
    uint32_t text_fields;
    uint32_t initialised_locals;
    uint32_t reserved_locals;
    uint32_t stream_link;
    uint32_t size;
};

struct InstanceSlot {
    uint32_t data = 0;        // word offset in the data pool; 0 = empty slot
    uint32_t connection = 0;  // word offset in the connection pool
    uint32_t stored = 0;      // byte offset of the packed record in the store image
    int16_t check_mark = 0;
    uint32_t page_record = 0; // word offset of an operator-page record; 0 = none
    // Resolved when the instance is created, so no calc parses its template again. Creation
    // fills them; clearing the engineering (and a reset) empties them, so none outlives its
    // instance.
    const CatalogueRow* row = nullptr;
    InstanceLayout layout{};
};

// The instance table by block number. It remembers the span of slots it handed out for
// writing since it was last cleared, so that clearing touches only those: a type
// selection clears the engineering every time, and the table is large. Slot 0, which a
// clear mostly keeps, stays out of the span.
class InstanceTable {
public:
    static constexpr std::size_t kSlots = kMaxBlockNumber + 1;
    InstanceSlot& operator[](std::size_t n) {
        if (n != 0) {
            first_written_ = n < first_written_ ? n : first_written_;
            end_written_ = n >= end_written_ ? n + 1 : end_written_;
        }
        return slots_[n];
    }
    const InstanceSlot& operator[](std::size_t n) const { return slots_[n]; }
    // Every slot from `first` on back to an empty one.
    void clear_from(std::size_t first) {
        if (first == 0) {
            slots_[0] = InstanceSlot{};
        }
        for (std::size_t n = first > first_written_ ? first : first_written_; n < end_written_; ++n) {
            slots_[n] = InstanceSlot{};
        }
        if (first <= first_written_) {
            first_written_ = kSlots;
            end_written_ = 0;
        } else {
            end_written_ = end_written_ < first ? end_written_ : first;
        }
    }

private:
    std::array<InstanceSlot, kSlots> slots_{};
    std::size_t first_written_ = kSlots; // none written
    std::size_t end_written_ = 0;
};

// A float limit as an item list carries it: the record's bounds with the decimals resolved
// to either a constant code or an instance word.
struct FloatLimitCopy {
    float min = 0;
    float max = 0;
    FloatBoundFn min_fn = nullptr;
    FloatBoundFn max_fn = nullptr;
    float stored_min = 0;
    bool has_decimals = false;
    bool decimals_in_instance = false;
    int16_t decimals_code = 3;
    uint32_t decimals_word = 0; // data-pool word when decimals_in_instance
};

struct ValueDescriptor {
    uint8_t kind = kDescNone;
    uint32_t value = 0; // data-pool word of the value (for input pins: the connected output, 0 = none)
    WriteEntry write = nullptr;
    const ShortLimitRecord* short_limit = nullptr;
    int16_t float_limit = -1; // index into the list's float limit copies
    int16_t block_number = 0;
};

using MenuHandler = int16_t (*)();

struct MenuItem {
    uint16_t flags = 0;
    int16_t number = 0;
    int16_t descriptor = -1;   // index into the list's descriptors
    MenuHandler handler = nullptr;
    uint32_t label = 0;        // operator pages: data-pool word of the entry's 16-character label
    int16_t text = 0;
};

// The largest group of this catalogue has 54 pins; parameters 60, configuration 34 plus the
// device block's two extra items.
inline constexpr int kListCapacity = 72;

struct ItemList {
    std::array<MenuItem, kListCapacity> items{};
    int count = 0;
    std::array<ValueDescriptor, kListCapacity> descriptors{};
    int descriptor_count = 0;
    std::array<FloatLimitCopy, kListCapacity> float_limits{};
    int float_limit_count = 0;
};

enum ListKind : int { kListPins = 0, kListParameters = 1, kListConfiguration = 2, kListOperatorPage = 3 };

// What dll_set_function copies from the catalogue and from instance 100.
struct Selection {
    int16_t type = -1;
    // by value_kind 1..9; index 0 unused
    std::array<int16_t, 10> counts{};
    // first item of each value_kind in its list (kinds 1..4, 6..9); -1 when the group is empty
    std::array<int16_t, 10> first_item{};
    const int16_t* ranges = nullptr;
    int16_t resource_id = 0;
    int16_t cost = 0;
    int16_t palette_group = 0;
    int16_t initialised_locals = 0;
    int16_t reserved_locals = 0;
    int16_t instance_size = 0;
    float estimate1 = 0;
    float estimate2 = 0;
    int16_t requirement = 0;
    std::array<int16_t, 64> short_config_defaults{};
    std::array<float, 64> float_config_defaults{};
    std::array<int16_t, 64> short_param_defaults{};
    std::array<float, 64> float_param_defaults{};
    std::array<std::array<char, 16>, 16> text_defaults{};
};

struct ChoiceWalk {
    FirstChoiceFn first = nullptr;
    NextChoiceFn next = nullptr;
    int16_t text_base = 0;
    int16_t text_count = 0;
    int16_t upper = 0;
    bool active = false;
};

struct Hardware {
    int16_t hardware_class = 4;
    int16_t variant = 0;
    int16_t third = 0;
    int16_t option_d = 0;
    int16_t option_e = 0;
    int16_t option_c = 0;
    // Older lines: what the interface option b says (bit 0x08 Profibus, 0x10 Interbus,
    // 0x20 real-time clock) and which of the device's own analog inputs exist.
    uint8_t flags = 0;
    uint8_t input_flags = 0;
};

// The RAM behind the engineering list of an older device: the memory signature sits at its
// start; a memory that mirrors itself shows the signature again further on.
inline constexpr uint32_t kSignatureBytes = 14;
inline constexpr uint32_t kSignatureAreaBytes = 0xe000 + 4097;

// Deferred work that leaves the block server: each ring is a fixed array with a write
// position; an entry is free while its busy word is 0. A full ring refuses, never overwrites.
struct ParamJob {
    int16_t block = 0;
    int16_t code = 0;
    std::array<uint8_t, 8> payload{};
    WriteEntry entry = nullptr;
    int16_t* result = nullptr;
    int16_t busy = 0;
};
struct NvWrite {
    const void* source = nullptr;
    uint32_t offset = 0;
    uint32_t length = 0;
    int16_t busy = 0;
};
struct Event {
    const void* reference = nullptr;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    int16_t busy = 0;
};
struct ErrorEntry {
    int16_t code = 0;
    int16_t context = 0;
};
template <class Entry, int N> struct Ring {
    std::array<Entry, N> entries{};
    int write = 0;
};

// The words the device block and the store write and the block units read.
struct DeviceWords {
    int16_t run_state = kRunOffline;
    int16_t warm_start = 0;
    int16_t current_instance = 0;
    std::array<uint8_t, kMaxBlockNumber + 1> param_pending{};
    std::array<uint8_t, kMaxBlockNumber + 1> short_param_pending{};
    std::array<int16_t, 16> slot_head{};
    int16_t error_context = 0;
};

struct ServerState {
    ServerState();
    // Two spare words at the pool end (creation writes end marks behind the last record),
    // then the constant cells.
    std::array<int16_t, kPoolArrayWords> data_pool{};
    uint32_t data_fill = 1;
    uint32_t data_high = 1; // everything at or past this word is still zero
    std::array<int16_t, kConnectionPoolWords + 1> connection_pool{};
    uint16_t connection_fill = 0;
    uint32_t connection_high = 0;
    InstanceTable instances{};
    std::array<uint8_t, kStoreImageBytes> store_image{};
    uint32_t store_high = kStoreStreamOffset;
    uint32_t extra_records = 0; // data-pool word of the first extra record; 0 = none
    // Counts the engineerings taken down: a block's number and record mean what they meant
    // only while it stays the same.
    uint32_t engineering_generation = 0;
    std::array<uint8_t, kDeviceStateBytes> device_state{};
    std::array<ItemList, 4> lists{};
    Selection selection{};
    ChoiceWalk walk{};
    uint8_t language = 0;
    Hardware hardware{};
    std::array<int16_t, 8> screen_line_attr{};
    std::array<uint32_t, 8> screen_line_ref{};
    DeviceWords device{};
    std::array<uint8_t, kSignatureAreaBytes> signature_area{};
    Ring<ParamJob, 32> param_jobs{};
    Ring<NvWrite, 16> nv_writes{};
    Ring<Event, 16> events{};
    Ring<ErrorEntry, 200> errors{};
    // The device side: device block, clock, password, CAN tables and serial frames.
    DeviceBlockState device_block{};
    DeviceClock clock{};
    PasswordState password{};
    std::array<uint8_t, kPasswordBlockBytes> password_block{};
    CanTables can{};
    SerialFrames serial{};
    // The option-module slots of the older lines, as their module-bus driver keeps them.
    ModuleBus modules{};
    // The engineering's controller and programmer lists and the ISO 1745 writer flags, as
    // the check fills them.
    std::array<int16_t, 30> controllers{};
    std::array<int16_t, 40> programmers{};
    std::array<uint8_t, 20> writer_flags{};
    // Reaches of block units past their own state words, refused: how many, and the last
    // block that tried (0: none). A block never writes into its neighbour; a test sees the try.
    uint32_t state_refusals = 0;
    int16_t state_refusal_block = 0;
    std::array<int16_t, kStateStandInWords> state_stand_in{}; // what a refused stretch fills
    // The device's display (screen, windows, the words its pages exchange), so that every
    // device of a process has its own. The core only holds it; the display makes it on first use.
    std::shared_ptr<void> display;
};

namespace detail {
extern ServerState* g_state;
} // namespace detail

// Inline: block units reach the pools on every calc.
inline ServerState& state() { return *detail::g_state; }
// Back to the state of a freshly loaded library.
void reset_state();

} // namespace zm::blockserver
