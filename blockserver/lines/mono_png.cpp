/*
 * Turns a display's packed one-bit transfer image into a two-colour framebuffer, enlarging each
 * pixel to a square block, and writes such a framebuffer out as a PNG.
 */
#include "blockserver/lines/mono_png.h"

#include "blockserver/lines/mono_f.h"
#include "blockserver/lines/mono_x.h"

namespace zm::blockserver {

embgfx::Framebuffer mono_picture(const uint8_t* rows, int width, int height, int scale) {
    if (scale < 1) scale = 1;
    embgfx::Framebuffer fb(width * scale, height * scale, kMonoDark);
    // Rows are packed without padding, so the width must be a multiple of 8: 128 pixels give 16
    // bytes.
    const int stride = width / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((rows[y * stride + x / 8] >> (7 - x % 8)) & 1)
                fb.fill_rect({x * scale, y * scale, x * scale + scale - 1, y * scale + scale - 1}, kMonoLit);
    return fb;
}

embgfx::Framebuffer mono_picture(const FDisplay& d, int scale) {
    return mono_picture(d.mirror, kFWidth, kFHeight, scale);
}

// Reads the mirror, not the frame, so drawing that has not been flushed is missing.
embgfx::Framebuffer mono_picture(const XDisplay& d, int scale) {
    return mono_picture(d.mirror, kXWidth, kXHeight, scale);
}

bool write_mono_png(const std::string& path, const embgfx::Framebuffer& picture) {
    return embgfx::write_png(path, picture);
}

} // namespace zm::blockserver
