#pragma once
// The messages of a conversation between a program and the engineering tool, and their
// frames on the local stream socket: a 32-bit little-endian length, then the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm::platform::dde {

enum class Kind : std::uint8_t {
    Initiate = 1, // item: application, data: topic
    Ack,          // status: kAckPositive or 0; item: the item answered (initiate: application, data: topic)
    Request,      // item, format
    Data,         // item, data; status kDataResponse when it answers a request, 0 when pushed for an advise
    Poke,         // item, data, format
    Execute,      // data: the command
    Advise,       // item, format; status: kAdviseAckRequested, kAdviseDeferred
    Unadvise,     // item (empty: every link of the conversation)
    Terminate,
};

inline constexpr std::uint16_t kCfText = 1;
inline constexpr std::uint16_t kAckPositive = 0x8000;
inline constexpr std::uint16_t kDataResponse = 0x1000;
inline constexpr std::uint16_t kAdviseAckRequested = 0x8000;
inline constexpr std::uint16_t kAdviseDeferred = 0x4000;

// Items are short names; texts are bounded so that a peer cannot make us hold much.
inline constexpr std::size_t kMaxItem = 255;
inline constexpr std::size_t kMaxText = 65536;

struct Message {
    Kind kind = Kind::Terminate;
    std::uint16_t status = 0;
    std::uint16_t format = kCfText;
    std::string item;
    std::string data;
    bool positive() const { return (status & kAckPositive) != 0; }
    friend bool operator==(const Message&, const Message&) = default;
};

// The frame of a message (item and data cut to their bounds).
std::string encode(const Message& m);

enum class Decoded { Incomplete, Ok, Bad };
// Reads one frame from the front of `buffer`: Ok with `used` bytes taken, Incomplete when
// more bytes are needed, Bad for an unknown kind, a length over its bound or a frame whose
// parts do not add up to its length (the connection is then dropped).
Decoded decode(std::string_view buffer, Message& out, std::size_t& used);

} // namespace zm::platform::dde
