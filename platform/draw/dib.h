#pragma once
// Device-independent bitmap files (the BMP format, with or without its 14-byte file
// header): reading with every size bounded, decoding to pixels, drawing fitted into a
// box, and writing the files this system ships.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/draw/drawing_context.h"
#include "platform/draw/emf_records.h"

namespace zm::platform {

// The 40-byte BITMAPINFOHEADER; a core, v4 or v5 header is read into this form.
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // negative: rows top-down
    uint16_t planes = 1;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};

// A bitmap in memory: header, colour table (RGBQUAD as 0x00RRGGBB) and pixel rows.
struct Dib {
    DibHeader header;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> rows;
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue for bit-field bitmaps
};

// Largest picture read: beyond it a file is refused rather than allocated.
constexpr int32_t kMaxDibSide = 16384;
constexpr uint64_t kMaxDibRowBytes = 64u << 20;

// Reads a bitmap from the bytes of a file. Rows the file lacks stay zero.
std::optional<Dib> read_dib(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<Dib> open_dib_file(const std::filesystem::path& path, std::string* error = nullptr);

// The header with image size and colour count filled in.
DibHeader get_dib_info(const Dib& dib);

// Pixels of a read bitmap, top row first.
Bitmap dib_to_bitmap(const Dib& dib);

// The size a bw x bh bitmap is drawn at in a box: as large as fits with the aspect kept,
// enlarged at most twofold. Empty for an empty box or bitmap.
Rect fitted_bitmap_rect(int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t box_width, int32_t box_height);

// 1 when drawn, 0 for no context, no bitmap or an empty box.
int32_t draw_bitmap_fitted(DrawingContext* dc, int32_t x, int32_t y, const Bitmap* bitmap, int32_t box_width,
                           int32_t box_height);

// Reads `file_name` from `folder` (the program folder when empty) and draws it fitted;
// 0 when the file cannot be read.
int32_t draw_bitmap_file(DrawingContext& dc, const std::string& file_name, int32_t x, int32_t y, int32_t box_width,
                         int32_t box_height, const std::filesystem::path& folder = {});

// The 40-byte header of an uncompressed bitmap without colour table.
void write_dib_header(emf::ByteWriter& out, int32_t width, int32_t height, uint16_t bits, uint32_t image_size);

// A 24-bit file with its file header.
std::vector<uint8_t> encode_bmp(const Bitmap& bitmap);

} // namespace zm::platform
