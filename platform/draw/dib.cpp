/*
 * Reads device-independent bitmaps from memory or a file, converts them to 32-bit pixels, draws
 * them fitted into a box and writes 24-bit BMP files. read_dib checks the header, brings it to one
 * form and copies the rows as stored, bottom-up or top-down. dib_to_bitmap then unpacks those rows
 * top-down into pixels with 0xFF in the top byte, followed by red, green and blue. It does not
 * check sizes again, so it relies on the limits, masks and full-length rows that read_dib
 * provides. draw_bitmap_file runs the whole path from file to drawing context.
 */
#include "platform/draw/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "platform/draw/emf_records.h"
#include "platform/os/numbers.h"
#include "platform/os/program_folder.h"

namespace zm::platform {

namespace {

using emf::get_i32;
using emf::get_u16;
using emf::get_u32;

// Lets a failing reader store its reason and return in one statement; callers that want no reason
// pass null.
std::optional<Dib> refuse(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
    return std::nullopt;
}

// 16, 24 and 32 bits give 0, as their pixels hold the colour itself rather than an index.
uint32_t default_colour_count(uint16_t bits) {
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes with one of padding. The 64-bit arithmetic keeps wide rows from wrapping.
uint64_t row_stride(const DibHeader& h) { return (uint64_t(h.bit_count) * uint64_t(h.width) + 31) / 32 * 4; }

// One colour channel of a bit-field pixel scaled to 0..255. Channels up to 16 bits wide (all
// that real files have) go through a table made once per picture; wider ones divide.
class ChannelScale {
public:
    explicit ChannelScale(uint32_t mask) : mask_(mask) {
        // Returning here matters: countr_zero(0) is 32, and shifting a 32-bit value by that much
        // is undefined. The call operator gives 0 for such a channel.
        if (mask == 0) {
            return;
        }
        shift_ = std::countr_zero(mask);
        // The largest value the channel can hold. For mask 0x7C00 the shift is 10 and the maximum
        // 31, so a channel value of 16 becomes 16 * 255 / 31 = 131.
        max_ = mask >> shift_;
        if (max_ <= 0xFFFF) {
            table_.resize(size_t(max_) + 1);
            for (uint32_t v = 0; v <= max_; ++v) {
                table_[v] = uint8_t(uint64_t(v) * 255 / max_);
            }
        }
    }
    uint32_t operator()(uint32_t value) const {
        if (mask_ == 0) {
            return 0;
        }
        const uint32_t v = (value & mask_) >> shift_;
        // The table is empty here only for a channel wider than 16 bits, as a zero mask has
        // already returned; max_ is therefore not 0 in the division.
        return table_.empty() ? uint32_t(uint64_t(v) * 255 / max_) : table_[v];
    }

private:
    uint32_t mask_ = 0;
    int shift_ = 0;
    uint32_t max_ = 0;
    std::vector<uint8_t> table_;
};

// Rows of 1, 4 or 8 bits: each byte gives 8 / Bits pixels, leftmost in the high bits.
template <int Bits> void decode_indexed_row(const uint8_t* row, uint32_t* out, int32_t width, const uint32_t* palette) {
    constexpr int kPerByte = 8 / Bits;
    constexpr uint32_t kMask = (1u << Bits) - 1;
    int32_t x = 0;
    for (; x + kPerByte <= width; x += kPerByte) {
        const uint32_t byte = *row++;
        for (int k = 0; k < kPerByte; ++k) {
            // With 4 bits, byte 0xA3 gives entry 10 (shift 4) and then entry 3 (shift 0).
            out[x + k] = palette[(byte >> (8 - Bits * (k + 1))) & kMask];
        }
    }
    // The pixels of a last, partly used byte. At 1 bit and width 10 the loop above takes 8 pixels
    // and this one takes 2 from the top of the second byte. When the width fills whole bytes, the
    // row is not read again.
    for (int k = 0; x < width; ++k, ++x) {
        out[x] = palette[(uint32_t(*row) >> (8 - Bits * (k + 1))) & kMask];
    }
}

void decode_rgb24_row(const uint8_t* row, uint32_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, row += 3) {
        // The bytes are stored blue, green, red, so the first lands in the low byte of the pixel.
        out[x] = 0xFF000000 | uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
    }
}

void decode_rgb32_row(const uint8_t* row, uint32_t* out, int32_t width) {
    if constexpr (std::endian::native == std::endian::little) {
        // Blue, green, red and a fourth byte already lie in memory as a little-endian pixel does,
        // so the row can be copied whole.
        std::memcpy(out, row, size_t(width) * 4);
    } else {
        for (int32_t x = 0; x < width; ++x) {
            out[x] = get_u32(std::span<const uint8_t>(row + 4 * x, 4), 0);
        }
    }
    for (int32_t x = 0; x < width; ++x) {
        // The fourth byte of an uncompressed 32-bit pixel is not taken as opacity: whatever it
        // holds, the pixel becomes opaque.
        out[x] |= 0xFF000000;
    }
}

template <int Bytes>
void decode_fields_row(const uint8_t* row, uint32_t* out, int32_t width, const ChannelScale (&scale)[3]) {
    for (int32_t x = 0; x < width; ++x, row += Bytes) {
        uint32_t v = uint32_t(row[0]) | uint32_t(row[1]) << 8;
        if constexpr (Bytes == 4) {
            v |= uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24;
        }
        // The scales come in the order of the masks: red, green, blue.
        out[x] = 0xFF000000 | scale[0](v) << 16 | scale[1](v) << 8 | scale[2](v);
    }
}

} // namespace

std::optional<Dib> read_dib(std::span<const uint8_t> b, std::string* error) {
    size_t pos = 0;
    uint64_t rows_at = 0;
    bool file_header = false;
    // The file header is optional, so a bare bitmap in memory is read too. The two cannot be
    // confused: "BM" read as the start of a header size is at least 19778, far above the sizes
    // accepted below.
    if (b.size() >= 14 && b[0] == 'B' && b[1] == 'M') {
        file_header = true;
        rows_at = get_u32(b, 10);
        pos = 14;
    }
    // Either 40 bytes are there, or 12 that say they are the short header. The length is tested
    // before get_u32, so the size field is not read past the end.
    if (b.size() < pos + 40 && !(b.size() >= pos + 12 && get_u32(b, pos) == 12)) {
        return refuse(error, "bitmap header cut short");
    }
    Dib dib;
    DibHeader& h = dib.header;
    const uint32_t header_size = get_u32(b, pos);
    const bool core = header_size == 12;
    if (core) {
        // The 12-byte header has unsigned 16-bit sides, so its height cannot be negative and its
        // rows run bottom-up.
        h.width = get_u16(b, pos + 4);
        h.height = get_u16(b, pos + 6);
        h.planes = get_u16(b, pos + 8);
        h.bit_count = get_u16(b, pos + 10);
    } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
               header_size == 124) {
        // The v4 and v5 headers that current tools write begin with the 40-byte one.
        if (b.size() < pos + header_size) {
            return refuse(error, "bitmap header of " + format_int(header_size) + " bytes cut short");
        }
        h.width = get_i32(b, pos + 4);
        h.height = get_i32(b, pos + 8);
        h.planes = get_u16(b, pos + 12);
        h.bit_count = get_u16(b, pos + 14);
        h.compression = get_u32(b, pos + 16);
        h.size_image = get_u32(b, pos + 20);
        h.x_pels_per_meter = get_i32(b, pos + 24);
        h.y_pels_per_meter = get_i32(b, pos + 28);
        h.clr_used = get_u32(b, pos + 32);
        h.clr_important = get_u32(b, pos + 36);
    } else {
        return refuse(error, "bitmap header size " + format_int(header_size) + " not supported");
    }
    // A negative height is allowed and means rows stored top-down. The lower bound also keeps the
    // later negation from overflowing.
    if (h.width <= 0 || h.width > kMaxDibSide || h.height == 0 || h.height < -kMaxDibSide ||
        h.height > kMaxDibSide) {
        return refuse(error, "bitmap size " + format_int(h.width) + " x " + format_int(h.height) + " refused");
    }
    const uint16_t bits = h.bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return refuse(error, "bit count " + format_int(bits) + " not supported");
    }
    const bool bitfields = h.compression == 3;
    // Bit fields make sense only at 16 and 32 bits; run-length and other packed forms are refused,
    // so the rows have a fixed stride from here on.
    if (h.compression != 0 && !(bitfields && (bits == 16 || bits == 32))) {
        return refuse(error, "compression " + format_int(h.compression) + " not supported");
    }
    // A count of 0 stands for the full table of the depth: 256 entries at 8 bits, none at 24. A
    // nonzero count is honoured at every depth, since the table takes up room before the rows even
    // when the pixels do not use it.
    const uint32_t n = h.clr_used != 0 && !core ? h.clr_used : default_colour_count(bits);
    if (n > 256) {
        return refuse(error, "colour count " + format_int(n) + " refused");
    }
    size_t table_at = pos + header_size;
    if (bitfields) {
        // The masks follow a 40-byte header and lie inside the longer ones.
        const size_t masks_at = pos + 40;
        if (b.size() < masks_at + 12) {
            return refuse(error, "bit-field masks cut short");
        }
        for (int i = 0; i < 3; ++i) {
            dib.masks[i] = get_u32(b, masks_at + 4 * size_t(i));
        }
        if (header_size == 40) {
            // The table then starts at pos + 52, just where it starts after a 52-byte header.
            table_at += 12;
        }
    } else if (bits == 16) {
        // Five bits for each channel, the top bit unused. dib_to_bitmap decodes every 16-bit
        // picture through the masks, so they must be set here as well.
        dib.masks[0] = 0x7C00;
        dib.masks[1] = 0x03E0;
        dib.masks[2] = 0x001F;
    }
    // Entries are blue, green, red, with a fourth byte in the longer headers that is skipped
    // below.
    const size_t entry = core ? 3 : 4;
    if (b.size() < table_at + n * entry) {
        return refuse(error, "colour table of " + format_int(n) + " entries cut short");
    }
    dib.colours.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = table_at + i * entry;
        dib.colours[i] = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16;
    }
    // From here the header describes the Dib as held, not the file: a 40-byte header and the
    // number of colours really read.
    h.size = 40;
    h.clr_used = n;
    const uint64_t needed = row_stride(h) * uint64_t(h.height < 0 ? -int64_t(h.height) : h.height);
    // Checked before the rows are allocated, so that a few header bytes cannot claim a huge
    // buffer.
    if (needed > kMaxDibRowBytes) {
        return refuse(error, "pixel data of " + format_int(int64_t(needed)) + " bytes refused");
    }
    // Uncompressed pictures may leave this 0. Without the real size the copy below would be
    // limited to 0 bytes.
    if (h.size_image == 0) {
        h.size_image = uint32_t(needed);
    }
    if (!file_header || rows_at == 0) {
        rows_at = table_at + n * entry;
    }
    // A file that ends early leaves its missing rows zero, as a short read does.
    dib.rows.assign(size_t(needed), 0);
    // Guards the unsigned subtraction below, which would wrap for an offset past the end.
    if (rows_at < b.size()) {
        // The smallest of what the picture needs, what the header claims and what is there. With
        // 15000 needed and 10000 present, the last 5000 bytes stay zero; in a bottom-up picture
        // those are the upper rows.
        const size_t count = size_t(std::min<uint64_t>({needed, h.size_image, b.size() - rows_at}));
        std::memcpy(dib.rows.data(), b.data() + rows_at, count);
    }
    return dib;
}

std::optional<Dib> open_dib_file(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return refuse(error, path.string() + ": cannot open");
    }
    // More than the largest picture plus its headers is never read.
    const uint64_t cap = kMaxDibRowBytes + 14 + 124 + 256 * 4;
    std::vector<uint8_t> bytes;
    char chunk[32768];
    while (in && bytes.size() < cap) {
        in.read(chunk, sizeof chunk);
        // The last read usually falls short and ends the loop; gcount gives the bytes it did
        // deliver.
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    std::string why;
    auto dib = read_dib(bytes, &why);
    if (!dib) {
        return refuse(error, path.string() + ": " + why);
    }
    return dib;
}

DibHeader get_dib_info(const Dib& dib) { return dib.header; }

Bitmap dib_to_bitmap(const Dib& dib) {
    const DibHeader& h = dib.header;
    Bitmap out;
    out.width = h.width;
    out.height = h.height < 0 ? -h.height : h.height;
    // Rows are decoded into one buffer and appended: sizing the pixels first would clear
    // every page only to write it again (a 1-bit picture grows 32-fold here).
    out.pixels.reserve(size_t(out.width) * size_t(out.height));
    std::vector<uint32_t> line(size_t(out.width));
    const size_t stride = size_t(row_stride(h));
    // Every index the depth can name has an entry; those past the table are black.
    uint32_t palette[256];
    for (size_t i = 0; i < 256; ++i) {
        palette[i] = 0xFF000000 | (i < dib.colours.size() ? dib.colours[i] : 0);
    }
    const bool fields = h.bit_count == 16 || (h.bit_count == 32 && h.compression == 3);
    // Other depths get zero masks, so no tables are built for them.
    const ChannelScale scale[3] = {ChannelScale(fields ? dib.masks[0] : 0), ChannelScale(fields ? dib.masks[1] : 0),
                                   ChannelScale(fields ? dib.masks[2] : 0)};
    for (int32_t y = 0; y < out.height; ++y) {
        // With 3 rows stored bottom-up, y = 0 takes stored row 2 and y = 2 takes row 0.
        const int32_t source_row = h.height < 0 ? y : out.height - 1 - y;
        const uint8_t* row = dib.rows.data() + size_t(source_row) * stride;
        uint32_t* target = line.data();
        switch (h.bit_count) {
        case 1: decode_indexed_row<1>(row, target, out.width, palette); break;
        case 4: decode_indexed_row<4>(row, target, out.width, palette); break;
        case 8: decode_indexed_row<8>(row, target, out.width, palette); break;
        case 16: decode_fields_row<2>(row, target, out.width, scale); break;
        case 24: decode_rgb24_row(row, target, out.width); break;
        case 32:
            if (fields) {
                decode_fields_row<4>(row, target, out.width, scale);
            } else {
                decode_rgb32_row(row, target, out.width);
            }
            break;
        // read_dib refuses other depths, so this serves only a Dib filled in some other way; it
        // comes out black.
        default: std::fill_n(target, out.width, 0xFF000000u); break;
        }
        out.pixels.insert(out.pixels.end(), line.begin(), line.end());
    }
    return out;
}

// Keeps the proportions and the top left corner; the picture is not centred in the box. A 400 x
// 200 picture in a 100 x 100 box has s = 4 and becomes 100 x 50.
Rect fitted_bitmap_rect(int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t box_width, int32_t box_height) {
    if (bw <= 0 || bh <= 0 || box_width <= 0 || box_height <= 0) {
        return {x, y, x, y};
    }
    double s = std::max(double(bw) / box_width, double(bh) / box_height);
    // s divides the sides, so this limits enlargement to twice the size: a 10 x 10 picture in a
    // 100 x 100 box becomes 20 x 20.
    if (s < 0.5) {
        s = 0.5;
    }
    // The sides are cut to whole numbers, so a thin picture can lose one: 1000 x 1 in a 100 x 100
    // box gets height 0.
    return {x, y, x + int32_t(bw / s), y + int32_t(bh / s)};
}

int32_t draw_bitmap_fitted(DrawingContext* dc, int32_t x, int32_t y, const Bitmap* bitmap, int32_t box_width,
                           int32_t box_height) {
    if (!dc || !bitmap) {
        return 0;
    }
    const Rect r = fitted_bitmap_rect(x, y, bitmap->width, bitmap->height, box_width, box_height);
    if (r.empty()) {
        return 0;
    }
    dc->stretch_bitmap(r, *bitmap, kSrcCopy);
    return 1;
}

int32_t draw_bitmap_file(DrawingContext& dc, const std::string& file_name, int32_t x, int32_t y, int32_t box_width,
                         int32_t box_height, const std::filesystem::path& folder) {
    // An absolute file_name replaces the folder, as the path operator does. The reason for a
    // failure is not passed on; the caller sees only 0.
    const auto dib = open_dib_file((folder.empty() ? program_folder() : folder) / file_name);
    if (!dib) {
        return 0;
    }
    const Bitmap bitmap = dib_to_bitmap(*dib);
    return draw_bitmap_fitted(&dc, x, y, &bitmap, box_width, box_height);
}

void write_dib_header(emf::ByteWriter& w, int32_t width, int32_t height, uint16_t bits, uint32_t image_size) {
    w.u32(40);
    w.i32(width);
    // A positive height declares bottom-up rows, so the caller has to write the last row first.
    w.i32(height);
    w.u16(1);
    w.u16(bits);
    w.u32(0); // uncompressed
    w.u32(image_size);
    w.i32(3937); // 100 dpi
    w.i32(3937);
    w.u32(0);
    w.u32(0);
}

std::vector<uint8_t> encode_bmp(const Bitmap& bm) {
    // Width 5 gives 15 bytes of pixels, rounded up to 16; the loop below adds the missing byte as
    // a zero.
    const uint32_t stride = (uint32_t(bm.width) * 3 + 3) / 4 * 4;
    const uint32_t image = stride * uint32_t(bm.height);
    emf::ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32(14 + 40 + image);
    w.u32(0);
    // The rows start right after the two headers, at byte 54, because 24-bit pictures carry no
    // colour table.
    w.u32(14 + 40);
    write_dib_header(w, bm.width, bm.height, 24, image);
    for (int32_t y = bm.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < bm.width; ++x) {
            const uint32_t c = bm.at(x, y);
            // Blue, green, red; the top byte of the pixel is not written, so opacity is lost in
            // the file.
            w.u8(uint8_t(c));
            w.u8(uint8_t(c >> 8));
            w.u8(uint8_t(c >> 16));
        }
        w.zeros(stride - uint32_t(bm.width) * 3);
    }
    return std::move(w.bytes());
}

} // namespace zm::platform
