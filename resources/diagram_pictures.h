#pragma once
// The pictures of the connection diagram, drawn by our own code: the numbered page
// pictures of the ZM84-2 line (metafiles) and the monochrome terminal bitmaps of the
// older lines, at the sizes their layout is made for.
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/draw_types.h"
#include "platform/draw/metafile.h"
#include "platform/draw/metafile_recorder.h"

namespace zm::resources {

std::vector<std::pair<int, platform::EnhancedMetafile>> draw_diagram_pictures(const platform::TextMeasure& measure);

struct TerminalBitmap {
    std::string name;
    int32_t width = 0, height = 0;
    // One byte a pixel: 1 black, 0 white.
    std::vector<uint8_t> ink;
};
std::vector<TerminalBitmap> draw_terminal_bitmaps();

// A 1-bit bitmap file (black and white colour table) with its file header.
std::vector<uint8_t> encode_monochrome_bmp(const TerminalBitmap& b);

} // namespace zm::resources
