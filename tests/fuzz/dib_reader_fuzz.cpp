// Bitmap file reader: any bytes are either refused or decoded within their bounds.
#include <cstddef>
#include <cstdint>

#include "platform/draw/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dib = zm::platform::read_dib({data, size});
    if (dib) {
        const auto bitmap = zm::platform::dib_to_bitmap(*dib);
        (void)bitmap;
    }
    return 0;
}
