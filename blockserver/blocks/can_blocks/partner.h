#pragma once
// What C_ZM5x and ZM5x share: the channel record (18 bytes, one per channel inside the
// C_ZM5x instance) and where the records sit.
#include <cstdint>

#include "blockserver/blocks/frame/can_link.h"

namespace zm::blocks::partner {

inline constexpr int kNodeType = 58;
inline constexpr int kChannels = 16;
// Word positions inside the node's instance: node state and job counter, then the channels.
inline constexpr int kNodeWord = 68;
inline constexpr int kFirstChannelWord = 69;
inline constexpr int kChannelWords = 9;

// Channel record bytes.
inline constexpr int kFresh = 0;
inline constexpr int kAge = 1;
inline constexpr int kClaimed = 2;
inline constexpr int kSendRequest = 3;
inline constexpr int kX = 4;
inline constexpr int kSt1 = 6;
inline constexpr int kSt2 = 7;
inline constexpr int kY = 8;
inline constexpr int kW = 10;
inline constexpr int kYman = 12;
inline constexpr int kControl = 14;
inline constexpr int kChangeMask = 15;
inline constexpr int kNodeState = 16;

inline constexpr uint8_t kMaskYman = 0x40;
inline constexpr uint8_t kMaskW = 0x80;

inline uint8_t* channel_record(int node, int k) { // k = 1..16
    return instance_bytes(node, static_cast<uint32_t>(kFirstChannelWord + kChannelWords * (k - 1)));
}

} // namespace zm::blocks::partner
