#include "blockserver/core/device_options.h"

#include <cstring>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {
namespace {

// "1230-A", then the operating version of the build and 0; the store of one build does not
// load into another.
constexpr uint8_t kFirmwareIds[3][8] = {{'1', '2', '3', '0', '-', 'A', 1, 0},
                                        {'1', '2', '3', '0', '-', 'A', 2, 0},
                                        {'1', '2', '3', '0', '-', 'A', 3, 0}};

char* option_code() { return reinterpret_cast<char*>(&state().store_image[kOptionCodeOffset]); }

} // namespace

const uint8_t* firmware_identity() {
    const int v = build_data().version;
    return kFirmwareIds[v >= 1 && v <= 3 ? v - 1 : 2];
}

int operating_version() { return firmware_identity()[6]; }

int16_t set_hardware(int16_t a, int16_t b, int16_t c) {
    // Each line bounds the arguments it knows; the ZM84-2 line leaves c unexamined.
    const int16_t* max = build_data().hardware_max;
    if (a < 0 || a > max[0] || b < 0 || b > max[1] || (max[2] >= 0 && (c < 0 || c > max[2]))) {
        return -1;
    }
    ServerState& s = state();
    s.hardware.hardware_class = a == 1 ? 2 : 4;
    s.hardware.variant = b;
    s.hardware.third = 0;
    char* code = option_code();
    std::memset(code, '0', 10);
    // Digits are counted from 0.
    code[2] = a == 1 ? '0' : '2';
    code[3] = static_cast<char>('0' + b);
    std::memcpy(&s.store_image[kFirmwareIdOffset], firmware_identity(), 8);
    s.store_image[kHardwareSetOffset] = 1;
    if (older_line()) {
        s.hardware.third = c;
        write_data_signature(0);
        // b is the interface option.
        static constexpr uint8_t kFlagsByInterface[5] = {1, 3, 0x25, 0x09, 0x11};
        s.hardware.flags = kFlagsByInterface[b];
        s.hardware.input_flags = a == 1 ? 0x3d : 0x31;
    }
    return 0;
}

bool older_line() { return build_data().line != 'N'; }

// The value 1 at offset 0 and the value v at offset 2^(v - 2) for v = 2..14: each address
// line shows in one byte, so a memory that ignores one gives itself away.
void write_data_signature(uint32_t offset) {
    uint8_t* area = state().signature_area.data() + offset;
    area[0] = 1;
    for (uint32_t v = 2; v <= kSignatureBytes; ++v) {
        area[1u << (v - 2)] = static_cast<uint8_t>(v);
    }
}

int test_data_signature(uint32_t offset) {
    const uint8_t* area = state().signature_area.data() + offset;
    if (offset + (1u << (kSignatureBytes - 2)) >= kSignatureAreaBytes || area[0] != 1) {
        return 0;
    }
    for (uint32_t v = 2; v <= kSignatureBytes; ++v) {
        if (area[1u << (v - 2)] != v) {
            return 0;
        }
    }
    return 1;
}

int16_t set_hardware2(int16_t d, int16_t e, int16_t c) {
    auto option_ok = [](int16_t v) { return v == 0 || v == 1 || v == 2 || v == 8; };
    if (!option_ok(d) || !option_ok(e) || c < 0 || c > 1) {
        return -1;
    }
    ServerState& s = state();
    s.hardware.option_d = d;
    s.hardware.option_e = e;
    s.hardware.option_c = c;
    char* code = option_code();
    code[4] = static_cast<char>('0' + c);
    code[5] = static_cast<char>('0' + d);
    code[6] = static_cast<char>('0' + e);
    return 0;
}

} // namespace zm::blockserver
