/*
 * Turns a Message into a length-prefixed frame and back. encode() writes the numbers low byte
 * first, so the layout does not depend on the machine; decode() checks a frame's lengths and kind
 * against the same layout before it fills the message. It works on a growing buffer and reports
 * through `used` how many bytes the caller must remove.
 */
#include "platform/dde/message.h"

namespace zm::platform::dde {

namespace {

// kind, status, format, item length, data length
constexpr std::size_t kFixed = 1 + 2 + 2 + 4 + 4;
constexpr std::size_t kMaxFrame = kFixed + kMaxItem + kMaxText;

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Goes from the last byte down, as the low byte is stored first: bytes 02 01 give 0x0102. The
// caller must have checked that the range lies within the input.
std::uint32_t get(std::string_view in, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

} // namespace

std::string encode(const Message& m) {
    // Longer texts are cut silently, as decode() refuses lengths above these limits.
    const std::string_view item = std::string_view(m.item).substr(0, kMaxItem);
    const std::string_view data = std::string_view(m.data).substr(0, kMaxText);
    std::string out;
    out.reserve(4 + kFixed + item.size() + data.size());
    // The prefix does not count its own four bytes: a 3-byte item and 5 bytes of data give 21, so
    // 25 bytes in all.
    put32(out, static_cast<std::uint32_t>(kFixed + item.size() + data.size()));
    out.push_back(static_cast<char>(m.kind));
    put16(out, m.status);
    put16(out, m.format);
    put32(out, static_cast<std::uint32_t>(item.size()));
    out.append(item);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    return out;
}

Decoded decode(std::string_view buffer, Message& out, std::size_t& used) {
    if (buffer.size() < 4) {
        return Decoded::Incomplete;
    }
    const std::size_t length = get(buffer, 0, 4);
    if (length < kFixed || length > kMaxFrame) {
        return Decoded::Bad;
    }
    if (buffer.size() - 4 < length) {
        return Decoded::Incomplete;
    }
    const std::string_view frame = buffer.substr(4, length);
    const auto kind = static_cast<std::uint8_t>(frame[0]);
    if (kind < static_cast<std::uint8_t>(Kind::Initiate) ||
        kind > static_cast<std::uint8_t>(Kind::Terminate)) {
        return Decoded::Bad;
    }
    const std::size_t item_length = get(frame, 5, 4);
    // The data length field must lie within the frame before it is read.
    if (item_length > kMaxItem || 9 + item_length + 4 > length) {
        return Decoded::Bad;
    }
    const std::size_t data_length = get(frame, 9 + item_length, 4);
    // The parts must fill the frame exactly: with length 21 and item length 3, the data length is
    // read at 12 and must be 5.
    if (data_length > kMaxText || kFixed + item_length + data_length != length) {
        return Decoded::Bad;
    }
    out.kind = static_cast<Kind>(kind);
    out.status = static_cast<std::uint16_t>(get(frame, 1, 2));
    out.format = static_cast<std::uint16_t>(get(frame, 3, 2));
    out.item.assign(frame.substr(9, item_length));
    out.data.assign(frame.substr(13 + item_length, data_length));
    used = 4 + length;
    return Decoded::Ok;
}

} // namespace zm::platform::dde
