#pragma once
// What the process-data blocks share: the identifiers between CSEND and CRCV, the block
// states, and float values in PDOs (most significant byte first).
#include <cstdint>
#include <cstring>

#include "blockserver/blocks/frame/can_link.h"

namespace zm::blocks::can {

inline constexpr uint8_t kWaitNode = 1;
inline constexpr uint8_t kRegistered = 2;
inline constexpr uint8_t kStopped = 3;
inline constexpr uint8_t kWaitStart = 4;
inline constexpr uint8_t kWaitOperational = 6;
inline constexpr uint8_t kRunning = 7;

// The five PDO identifiers of a CSEND (21, 23, 25, 27) or CRCV (22, 24, 26, 28) block for
// sender node n; false for any other block number.
inline bool process_data_ids(int block, int n, uint32_t ids[5]) {
    static constexpr uint32_t kBase[4][5] = {{0x180, 0x2D4, 0x3C0, 0x438, 0x4B0},
                                             {0x280, 0x360, 0x3D8, 0x450, 0x4C8},
                                             {0x1AA, 0x378, 0x3F0, 0x468, 0x4E0},
                                             {0x2AA, 0x390, 0x408, 0x480, 0x4F8}};
    if (block < 21 || block > 28) {
        return false;
    }
    for (int p = 0; p < 5; ++p) {
        ids[p] = kBase[(block - 21) / 2][p] + static_cast<uint32_t>(n);
    }
    return true;
}

// Where value X k (1..9) sits: its PDO (0..4) and first byte.
inline void value_place(int k, int* pdo, int* byte) {
    if (k == 1) {
        *pdo = 0;
        *byte = 4;
    } else {
        *pdo = k / 2;
        *byte = (k % 2 == 0) ? 0 : 4;
    }
}

inline float get_f32be(const uint8_t* p) {
    const uint32_t bits = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                          (static_cast<uint32_t>(p[2]) << 8) | p[3];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void put_f32be(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
}

} // namespace zm::blocks::can
