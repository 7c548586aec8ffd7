#pragma once
// Pictures of the monochrome displays for goldens: the transfer image (what the display
// driver would send, inversion included) as a graphics-kit framebuffer and PNG file.
#include "platform/embgfx/surface.h"

#include <cstdint>
#include <string>

namespace zm::blockserver {

struct FDisplay;
struct XDisplay;

inline constexpr embgfx::Colour kMonoLit = embgfx::rgb(0x10, 0x18, 0x10);
inline constexpr embgfx::Colour kMonoDark = embgfx::rgb(0xb8, 0xc8, 0xa8);

// A row-major image of one bit a pixel (leftmost pixel in bit 7), each pixel scale x scale.
embgfx::Framebuffer mono_picture(const uint8_t* rows, int width, int height, int scale = 1);
embgfx::Framebuffer mono_picture(const FDisplay& d, int scale = 1);
embgfx::Framebuffer mono_picture(const XDisplay& d, int scale = 1);
bool write_mono_png(const std::string& path, const embgfx::Framebuffer& picture);

} // namespace zm::blockserver
