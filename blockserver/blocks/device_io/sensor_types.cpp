/*
 * Holds the sensor codes each analog input accepts and the temperature limits of those codes that
 * have them. The same lists serve two uses: the accessors hand them out whole as spans, and the
 * stepping functions look up the previous or next permitted code for a given value. AINP3 is the
 * exception, because its stepping list depends on the build line and the hardware setting. A code
 * added to a list needs a row in the temperature table too if it is to have limits.
 */
#include "blockserver/blocks/device_io/sensor_types.h"

#include <array>

#include "blockserver/blocks/frame/choice_lists.h"
#include "blockserver/core/build_lines.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {

constexpr std::array<int16_t, 22> kUniversal = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  20,
                                                21, 25, 26, 30, 31, 32, 33, 34, 40, 45, 46};
// Codes 10 and 27 to 29 appear in this list alone, while the universal codes from 20 to 26 are
// absent.
constexpr std::array<int16_t, 16> kTps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 27, 28, 29, 30, 31};
constexpr std::array<int16_t, 3> kAinp3 = {30, 31, 50};
constexpr std::array<int16_t, 2> kAinp4 = {30, 31};
// The F line and X09..X07 fit AINP3 either for standard signals or, when dll_set_hardware's
// third argument is 2, for the thermocouple module only.
constexpr std::array<int16_t, 1> kAinp3Thermocouple = {50};
constexpr std::array<int16_t, 4> kAinp5 = {30, 31, 32, 33};
constexpr std::array<int16_t, 3> kAinp6 = {30, 31, 40};

// Limits for one sensor code. Codes such as 30 or 50 have no row, which is how the lookup tells
// that no temperature range applies.
struct TemperatureRange {
    int16_t code;
    float lower;
    float upper;
};
constexpr std::array<TemperatureRange, 15> kTemperatures = {{{0, -200, 900},
                                                             {1, -200, 1200},
                                                             {2, -200, 1350},
                                                             {3, -200, 1300},
                                                             {4, -50, 1760},
                                                             {5, -50, 1760},
                                                             {6, -200, 400},
                                                             {7, 0, 2300},
                                                             {8, -200, 900},
                                                             {9, 0, 1820},
                                                             {10, 0, 2300},
                                                             {20, -200, 850},
                                                             {21, -200, 250},
                                                             {25, -200, 850},
                                                             {26, -200, 250}}};

} // namespace

// AINP1 and UNI_IN take the same codes; the resistance codes 45 and 46 are in both.
std::span<const int16_t> ainp1_sensor_codes() { return kUniversal; }
// The spans point into constant arrays with static storage, so callers may keep them without
// copying.
std::span<const int16_t> tps_in_sensor_codes() { return kTps; }
// Gives all three codes whatever the build; the restricted choice is made in ainp3_choices.
std::span<const int16_t> ainp3_sensor_codes() { return kAinp3; }
std::span<const int16_t> ainp4_sensor_codes() { return kAinp4; }
std::span<const int16_t> ainp5_sensor_codes() { return kAinp5; }
std::span<const int16_t> ainp6_sensor_codes() { return kAinp6; }

// Searches the table by code: 20 gives -200 and 850 and returns true, 30 returns false and leaves
// both targets untouched. The pointers are written without a null check, so both must be valid.
bool sensor_temperature_range(int code, float* lower, float* upper) {
    for (const TemperatureRange& t : kTemperatures) {
        if (t.code == code) {
            *lower = t.lower;
            *upper = t.upper;
            return true;
        }
    }
    return false;
}

// The "first" functions step back to the previous permitted code and the "next" ones step forward.
// The unnamed first argument is ignored, so the result depends on v and the list.
int16_t uni_in_typ_first(int16_t, int16_t v) { return previous_allowed(kUniversal, v); }
int16_t uni_in_typ_next(int16_t, int16_t v) { return next_allowed(kUniversal, v); }
int16_t ainp1_typ_first(int16_t, int16_t v) { return previous_allowed(kUniversal, v); }
int16_t ainp1_typ_next(int16_t, int16_t v) { return next_allowed(kUniversal, v); }
int16_t ainp6_typ_first(int16_t, int16_t v) { return previous_allowed(kAinp6, v); }
int16_t ainp6_typ_next(int16_t, int16_t v) { return next_allowed(kAinp6, v); }
int16_t ainp5_typ_first(int16_t, int16_t v) { return previous_allowed(kAinp5, v); }
int16_t ainp5_typ_next(int16_t, int16_t v) { return next_allowed(kAinp5, v); }
int16_t ainp4_typ_first(int16_t, int16_t v) { return previous_allowed(kAinp4, v); }
int16_t ainp4_typ_next(int16_t, int16_t v) { return next_allowed(kAinp4, v); }
namespace {
std::span<const int16_t> ainp3_choices() {
    // Builds outside the F line and these X versions get the full list, and the hardware setting
    // is not consulted for them.
    if (!blockserver::f_line() && !blockserver::x_versions(7, 9)) {
        return kAinp3;
    }
    if (blockserver::state().hardware.third == 2) {
        return kAinp3Thermocouple;
    }
    // Borrows the AINP4 list because it holds just the codes wanted here, 30 and 31. A code added
    // for AINP4 would therefore show up for AINP3 on these builds.
    return kAinp4;
}
} // namespace

// The list is chosen anew on each call, so a changed hardware setting takes effect at the next
// step.
int16_t ainp3_typ_first(int16_t, int16_t v) { return previous_allowed(ainp3_choices(), v); }
int16_t ainp3_typ_next(int16_t, int16_t v) { return next_allowed(ainp3_choices(), v); }
int16_t tps_in_type_a_first(int16_t, int16_t v) { return previous_allowed(kTps, v); }
int16_t tps_in_type_a_next(int16_t, int16_t v) { return next_allowed(kTps, v); }

} // namespace zm::blocks
