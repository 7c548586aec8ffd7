// Enhanced-metafile reader and player: any bytes are either refused or played without
// reading outside a record.
#include <cstddef>
#include <cstdint>

#include "platform/draw/metafile.h"
#include "platform/draw/metafile_player.h"
#include "platform/draw/metafile_recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto m = zm::platform::EnhancedMetafile::from_bytes({data, size});
    if (m) {
        zm::platform::MetafileRecorder target(64, 64);
        zm::platform::play_metafile(target, *m, {0, 0, 64, 64});
        zm::platform::play_metafile_fitted(target, 64, 48, *m);
    }
    return 0;
}
