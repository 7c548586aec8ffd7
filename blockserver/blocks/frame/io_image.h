#pragma once
// The area of the device image where the I/O blocks meet the I/O driver: four groups of
// four hardware positions, each with two analog channels, digital input states and the
// output values. The byte layout is fixed (packed, little-endian) because the driver
// reads the same bytes; the asserts below hold it.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zm::blocks {

#pragma pack(push, 1)
struct IoChannel {
    uint8_t configure;      // 1: the driver is to (re)configure the channel
    uint8_t code;           // sensor, range or function code
    uint8_t second;         // engineering unit, load, or 0
    uint8_t mains;          // mains frequency setting of the device
    uint8_t third;          // connection mode, cold-junction location, or 0
    int16_t range_id;       // text index of the chosen type's choice text
    uint8_t reference_flag; // cold junction given by a reference temperature
    int16_t reference;      // reference temperature x 10, or the driver's calibration count
    int32_t new_value;      // the driver sets it with each value; the block clears it
    uint8_t unused14[4];
    uint8_t status; // bits 0..2: the sensor or signal fails
    float value;
};

struct IoPosition {
    int16_t expected_kind; // low byte the kind, high byte an alternative (0 = none)
    uint8_t found_kind;
    uint8_t unused3[4];
    uint8_t reconfigure; // set by the driver, cleared by the block
    IoChannel a;
    IoChannel b;
    int32_t inputs_claimed;
    int32_t inputs_valid;
    uint8_t inputs[4];
    int32_t outputs_claimed;
    uint8_t analog_updated;
    float analog_a; // percent of the range
    float analog_b;
    uint8_t digital_updated;
    uint8_t digital[4];
};

struct IoGroup {
    int32_t used;
    int16_t carrier_kind;
    uint8_t unused6[13];
    uint8_t fault[4]; // bit 0: a fault only thermocouples regard; bit 1: the position fails
    IoPosition positions[4];
    uint8_t unused359[4];
};

struct IoModuleImage {
    IoGroup groups[4];
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the image is little-endian");
static_assert(sizeof(IoChannel) == 23);
static_assert(offsetof(IoChannel, range_id) == 5 && offsetof(IoChannel, reference_flag) == 7);
static_assert(offsetof(IoChannel, reference) == 8 && offsetof(IoChannel, new_value) == 10);
static_assert(offsetof(IoChannel, status) == 18 && offsetof(IoChannel, value) == 19);
static_assert(sizeof(IoPosition) == 84);
static_assert(offsetof(IoPosition, found_kind) == 2 && offsetof(IoPosition, reconfigure) == 7);
static_assert(offsetof(IoPosition, a) == 8 && offsetof(IoPosition, b) == 31);
static_assert(offsetof(IoPosition, inputs_claimed) == 54 && offsetof(IoPosition, inputs_valid) == 58);
static_assert(offsetof(IoPosition, inputs) == 62 && offsetof(IoPosition, outputs_claimed) == 66);
static_assert(offsetof(IoPosition, analog_updated) == 70 && offsetof(IoPosition, analog_a) == 71);
static_assert(offsetof(IoPosition, analog_b) == 75 && offsetof(IoPosition, digital_updated) == 79);
static_assert(offsetof(IoPosition, digital) == 80);
static_assert(sizeof(IoGroup) == 363);
static_assert(offsetof(IoGroup, carrier_kind) == 4 && offsetof(IoGroup, fault) == 19);
static_assert(offsetof(IoGroup, positions) == 23 && offsetof(IoGroup, unused359) == 359);
static_assert(sizeof(IoModuleImage) == 4 * 363);

// The device words beside the image that the I/O blocks use.
struct IoDeviceWords {
    uint8_t mains_frequency = 0; // the device's mains setting: 0 = 50 Hz, 1 = 60 Hz
    uint8_t input_fail_bits = 0; // bit 0 AINP1/UNI_IN, 2 AINP3, 3 AINP4, 4 AINP5, 5 AINP6
    struct Indicator {
        int16_t code = 0;
        uint8_t on = 0;
    };
    Indicator indicators[8]{}; // the front indicators the LED block lights

    // The older lines' driver takes each input's set-up from tables their input blocks
    // publish at init: the device's own inputs by input number (1, 3, 4, 5), the module
    // inputs by option slot and channel (a, b). What each word and value means is the
    // publishing block's, in its order.
    struct PublishedInput {
        uint8_t published = 0;
        int16_t words[4]{};
        float values[6]{};
    };
    PublishedInput device_inputs[6]{};
    PublishedInput slot_channels[4][2]{};
};

IoModuleImage& io_module_image();
IoDeviceWords& io_device_words();

// The hardware position of a block number (61..95), or nothing (group -1).
struct IoPlace {
    int group = -1;
    int position = -1;
    bool valid() const { return group >= 0; }
};
IoPlace io_place(int block);

class Unit;
// The head of an I/O block's reset: the pending configuration goes live; answers the
// block's position.
IoPlace make_live_at_init(const Unit& u);

inline IoGroup& io_group(const IoPlace& p) { return io_module_image().groups[p.group]; }
inline IoPosition& io_position(const IoPlace& p) { return io_group(p).positions[p.position]; }
inline uint8_t io_fault(const IoPlace& p) { return io_group(p).fault[p.position]; }

// Marks the group used and the position expected to hold `kind` (with `alternative`, 0 =
// none, in the high byte).
void claim_position(const IoPlace& p, int kind, int alternative, bool inputs, bool outputs);

// Sets up one channel and asks the driver to configure it.
void setup_channel(IoChannel& c, int code, int second, int third, int16_t range_id);

// Whether the found kind is the expected one or its alternative (when it has one).
bool kind_matches(const IoPosition& pos);

// A reconfiguration request of the position: the given channels are configured again.
void answer_reconfiguration(IoPosition& pos, bool a, bool b, bool reference = false);

// The channel failed when its status bits 0..2 are set.
inline bool channel_status_fails(const IoChannel& c) { return (c.status & 0x07) != 0; }

// Text index of choice `choice` of the type's short configuration value n (from 0).
int16_t range_id(int type, int n, int choice);

} // namespace zm::blocks

namespace zm::blocks {

// The reserved words of an instance hold a type's working record; it is copied in and out
// whole, since the pool's words do not align floats.
// A record that does not fit the reserved words is neither read nor written.
bool read_work_area(int block, std::size_t offset, void* record, std::size_t bytes);
void write_work_area(int block, std::size_t offset, const void* record, std::size_t bytes);

template <class T> T load_work(int block, std::size_t offset = 0) {
    T t{};
    read_work_area(block, offset, &t, sizeof t);
    return t;
}
template <class T> void store_work(int block, const T& t, std::size_t offset = 0) {
    write_work_area(block, offset, &t, sizeof t);
}

} // namespace zm::blocks

namespace zm::blocks {

// An input value in percent of the range x0..x100, for outputs. With x0 = x100 the range
// is a step at x0: far below the range under it, far above it over it, the middle (50 %)
// at x0 itself, so a limited output stays finite and a switching output keeps its state.
inline long double percent_of_range(float x, float x0, float x100) {
    if (x100 == x0) {
        constexpr long double kFar = 1e9L;
        return x > x0 ? kFar : x < x0 ? -kFar : 50.0L;
    }
    return (static_cast<long double>(x) - x0) * (100.0L / (static_cast<long double>(x100) - x0));
}

} // namespace zm::blocks
