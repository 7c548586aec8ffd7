/*
 * Turns the bytes of an enhanced metafile into a checked picture and writes it back unchanged.
 * Loading reads the whole file and hands it to from_bytes, which checks the header, then walks the
 * records one after another, passing each to metafile_record_size_ok before listing it. The first
 * failed check gives up the whole picture, so no half-read one reaches a caller. Saving writes the
 * kept bytes, not the parsed fields.
 */
#include "platform/draw/metafile.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/draw/emf_records.h"
#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"

namespace zm::platform {

namespace {

// Checked by load_file before it allocates; from_bytes takes a span already in memory and sets no
// such limit.
constexpr uint64_t kMaxFileBytes = 64u << 20;

// Always false, so a check can be written as `condition || fail(...)`; a null `error` just drops
// the text.
bool fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
    return false;
}

// Reads 16 bytes without a check of its own; the caller must have bounded `at`.
Rect read_rect(std::span<const uint8_t> b, size_t at) {
    return {emf::get_i32(b, at), emf::get_i32(b, at + 4), emf::get_i32(b, at + 8), emf::get_i32(b, at + 12)};
}

// Whether [offset, offset + length) lies inside a record of `size` bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

} // namespace

// `r` is the whole record with its type and size fields, so the offsets here count from the
// record's start. The fixed part is checked first, because the counts and offsets of variable data
// are read out of it.
bool metafile_record_size_ok(uint32_t type, std::span<const uint8_t> r, std::string* why) {
    const uint64_t size = r.size();
    auto at_least = [&](uint64_t n) { return size >= n || fail(why, "record shorter than " + format_int(int64_t(n))); };
    switch (type) {
    case emf::kSetBkMode:
    case emf::kSetRop2:
    case emf::kSetTextAlign:
    case emf::kSetTextColor:
    case emf::kSetBkColor:
    case emf::kRestoreDc:
    case emf::kSelectObject:
    case emf::kDeleteObject:
        return at_least(12);
    case emf::kMoveTo:
    case emf::kLineTo:
        return at_least(16);
    case emf::kEof:
        return at_least(20);
    case emf::kCreateBrush:
    case emf::kEllipse:
    case emf::kRectangle:
        return at_least(24);
    case emf::kCreatePen:
        return at_least(28);
    case emf::kExtCreateFont:
        return at_least(12 + emf::kLogFontSize);
    case emf::kPolygon:
    case emf::kPolyline:
    case emf::kPolygon16:
    case emf::kPolyline16: {
        if (!at_least(28)) {
            return false;
        }
        // 16-bit points take 4 bytes and 32-bit ones 8. A kPolygon record with 10 points therefore
        // needs 28 + 80 = 108 bytes. The product is taken in 64 bits, so a huge count cannot wrap
        // round to a small length.
        const uint64_t point_size = (type == emf::kPolygon16 || type == emf::kPolyline16) ? 4 : 8;
        const uint64_t count = emf::get_u32(r, 24);
        return inside(28, count * point_size, size) || fail(why, "point count " + format_int(int64_t(count)) +
                                                                     " beyond the record");
    }
    case emf::kExtTextOutW: {
        if (!at_least(76)) {
            return false;
        }
        const uint64_t chars = emf::get_u32(r, 44);
        const uint64_t text_at = emf::get_u32(r, 48);
        const uint64_t dx_at = emf::get_u32(r, 72);
        // Text must start after the 76 fixed bytes, at two bytes a character. With no characters
        // the offset is not looked at.
        if (chars > 0 && (text_at < 76 || !inside(text_at, chars * 2, size))) {
            return fail(why, "text of " + format_int(int64_t(chars)) + " characters beyond the record");
        }
        // A zero offset means there is no spacing array; otherwise it holds four bytes per
        // character.
        if (chars > 0 && dx_at != 0 && !inside(dx_at, chars * 4, size)) {
            return fail(why, "spacing array beyond the record");
        }
        return true;
    }
    case emf::kBitBlt:
    case emf::kStretchDiBits: {
        // Both records hold four values in a row: offset and size of the bitmap header, then
        // offset and size of the pixels. Only their place and the length of the fixed part differ.
        const uint64_t fixed = type == emf::kBitBlt ? 100 : 80;
        const size_t field = type == emf::kBitBlt ? 84 : 48;
        if (!at_least(fixed)) {
            return false;
        }
        const uint64_t bmi_at = emf::get_u32(r, field), bmi_size = emf::get_u32(r, field + 4);
        const uint64_t bits_at = emf::get_u32(r, field + 8), bits_size = emf::get_u32(r, field + 12);
        // A part of size zero is absent and its offset is ignored, so a blit without a source
        // bitmap passes.
        if ((bmi_size && (bmi_at < fixed || !inside(bmi_at, bmi_size, size))) ||
            (bits_size && (bits_at < fixed || !inside(bits_at, bits_size, size)))) {
            return fail(why, "bitmap beyond the record");
        }
        return true;
    }
    default:
        return true;
    }
}

std::optional<EnhancedMetafile> EnhancedMetafile::from_bytes(std::span<const uint8_t> in, std::string* error) {
    auto bad = [&](std::string text) {
        fail(error, std::move(text));
        return std::nullopt;
    };
    // The fixed header fields read below end at byte 88, so this check must come before the first
    // read.
    if (in.size() < emf::kMinHeaderSize) {
        return bad("file shorter than a metafile header");
    }
    if (emf::get_u32(in, 0) != emf::kHeader || emf::get_u32(in, 40) != emf::kSignature) {
        return bad("not an enhanced metafile (header record or signature)");
    }
    const uint32_t header_size = emf::get_u32(in, 4);
    const uint32_t total = emf::get_u32(in, 48);
    if (total > in.size()) {
        return bad("header nBytes " + format_int(total) + " beyond the " + format_int(int64_t(in.size())) +
                   " bytes present");
    }
    // Together these bounds also prove that `total` is at least 88, which keeps the header reads
    // inside the trimmed copy made next.
    if (header_size < emf::kMinHeaderSize || header_size > total || header_size % 4) {
        return bad("header size " + format_int(header_size) + " out of range");
    }
    EnhancedMetafile m;
    // Bytes past the length given in the header are dropped. `b` views this copy, so bytes_ must
    // not be resized while parsing goes on.
    m.bytes_.assign(in.begin(), in.begin() + total);
    std::span<const uint8_t> b(m.bytes_);
    m.bounds_ = read_rect(b, 8);
    m.frame_ = read_rect(b, 24);
    m.handles_ = emf::get_u16(b, 56);
    m.device_ = {emf::get_i32(b, 72), emf::get_i32(b, 76), emf::get_i32(b, 80), emf::get_i32(b, 84)};
    const uint64_t desc_chars = emf::get_u32(b, 60);
    const uint64_t desc_at = emf::get_u32(b, 64);
    if (desc_chars > 0) {
        // The description has to lie within the header record, behind its first 88 bytes, not just
        // somewhere in the file.
        if (desc_at < emf::kMinHeaderSize || !inside(desc_at, desc_chars * 2, header_size)) {
            return bad("description beyond the header record");
        }
        std::u16string text;
        for (uint64_t i = 0; i < desc_chars; ++i) {
            text.push_back(char16_t(emf::get_u16(b, size_t(desc_at + 2 * i))));
        }
        m.description_ = emf::utf16_to_cp1252(text);
    }
    // The header is always the first entry of records_; the loop starts right behind it.
    m.records_.push_back({emf::kHeader, 0, header_size});
    size_t at = header_size;
    bool ended = false;
    while (at < total && !ended) {
        if (total - at < 8) {
            return bad("record at byte " + format_int(int64_t(at)) + " cut short");
        }
        const uint32_t type = emf::get_u32(b, at);
        const uint32_t size = emf::get_u32(b, at + 4);
        // The minimum of 8 also guarantees progress: a size of 0 would leave `at` where it is and
        // loop forever. Comparing with `total - at` avoids an overflowing sum.
        if (size < 8 || size % 4 || size > total - at) {
            return bad("record at byte " + format_int(int64_t(at)) + " has size " + format_int(size));
        }
        if (type == emf::kHeader) {
            return bad("second header record at byte " + format_int(int64_t(at)));
        }
        std::string why;
        if (!metafile_record_size_ok(type, b.subspan(at, size), &why)) {
            return bad("record " + format_int(type) + " at byte " + format_int(int64_t(at)) + ": " + why);
        }
        m.records_.push_back({type, uint32_t(at), size});
        // The walk stops at the first end record. Bytes between it and `total` stay in bytes_ but
        // get no entry in records_.
        ended = type == emf::kEof;
        at += size;
    }
    if (!ended) {
        return bad("no end-of-file record");
    }
    return m;
}

std::optional<EnhancedMetafile> EnhancedMetafile::load_file(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, path.string() + ": cannot open");
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    // If the position cannot be told, tellg gives -1, which becomes a huge unsigned value and is
    // refused by the limit below.
    const auto length = uint64_t(in.tellg());
    if (length > kMaxFileBytes) {
        fail(error, path.string() + ": larger than " + format_int(int64_t(kMaxFileBytes)) + " bytes");
        return std::nullopt;
    }
    in.seekg(0);
    std::vector<uint8_t> bytes(length);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length))) {
        fail(error, path.string() + ": read failed");
        return std::nullopt;
    }
    // from_bytes knows no file name, so its reason is collected here and the path put in front.
    std::string why;
    auto m = from_bytes(bytes, &why);
    if (!m) {
        fail(error, path.string() + ": " + why);
    }
    return m;
}

bool EnhancedMetafile::save_file(const std::filesystem::path& path, std::string* error) const {
    OsError os;
    if (!save_file(path, &os)) {
        return fail(error, os.message);
    }
    return true;
}

bool EnhancedMetafile::save_file(const std::filesystem::path& path, OsError* error) const {
    // A local error is filled even when the caller passes null, so that an empty message can be
    // completed before it is handed on.
    OsError os;
    const std::string_view data(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    if (!write_file_atomic(path, data, &os)) {
        if (os.message.empty()) os.message = path.string() + ": cannot write";
        report(error, std::move(os));
        return false;
    }
    return true;
}

// Scales hundredths of a millimetre by pixels per device width or height. On a device 1920 pixels
// and 480 mm wide, 2500 becomes 2500 * 1920 / 48000 = 100. Fractions are cut towards zero. A
// device without a positive size in millimetres gives an empty rectangle instead of a division by
// zero.
Rect EnhancedMetafile::frame_pixels() const {
    if (device_.width_mm <= 0 || device_.height_mm <= 0) {
        return {};
    }
    // `v` is 64 bits wide so that the product with `px` cannot overflow before the division.
    auto to_px = [](int64_t v, int32_t px, int32_t mm) {
        return int32_t(v * px / (int64_t(mm) * 100));
    };
    return {to_px(frame_.left, device_.width_px, device_.width_mm), to_px(frame_.top, device_.height_px, device_.height_mm),
            to_px(frame_.right, device_.width_px, device_.width_mm),
            to_px(frame_.bottom, device_.height_px, device_.height_mm)};
}

} // namespace zm::platform
