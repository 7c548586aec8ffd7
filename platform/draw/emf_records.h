#pragma once
// Record numbers and little-endian byte access of the enhanced-metafile format, for the
// records this system writes and plays.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zm::platform::emf {

enum : uint32_t {
    kHeader = 1,
    kPolygon = 3,
    kPolyline = 4,
    kEof = 14,
    kSetBkMode = 18,
    kSetRop2 = 20,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kMoveTo = 27,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrush = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kLineTo = 54,
    kBitBlt = 76,
    kStretchDiBits = 81,
    kExtCreateFont = 82,
    kExtTextOutW = 84,
    kPolygon16 = 86,
    kPolyline16 = 87,
};

constexpr uint32_t kSignature = 0x464D4520; // " EMF"
constexpr uint32_t kStockObject = 0x80000000;
constexpr uint32_t kWhiteBrush = 0x80000000;
constexpr uint32_t kNullBrush = 0x80000005;
constexpr uint32_t kBlackPen = 0x80000007;
constexpr uint32_t kNullPen = 0x80000008;
constexpr uint32_t kHeaderSize = 108; // with the pixel-format and micrometre fields
constexpr uint32_t kMinHeaderSize = 88;
constexpr uint32_t kLogFontSize = 92;
constexpr uint32_t kFontRecordSize = 332; // LOGFONTW plus the panose extension GDI writes

// Appends little-endian values.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void raw(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void pad4() {
        while (bytes_.size() % 4) {
            u8(0);
        }
    }
    void put_u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads little-endian values at offsets the caller has checked against the size.
inline uint16_t get_u16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t get_u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline int32_t get_i32(std::span<const uint8_t> b, size_t at) { return int32_t(get_u32(b, at)); }
inline float get_f32(std::span<const uint8_t> b, size_t at) {
    const uint32_t u = get_u32(b, at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

// Windows-1252 bytes <-> UTF-16 code units, as the wide records carry text.
std::u16string cp1252_to_utf16(std::string_view bytes);
std::string utf16_to_cp1252(std::u16string_view text);

} // namespace zm::platform::emf
