// Restoring the engineering store over any image body: the rebuild may refuse, but it never
// reads outside the image or the pools, and whatever it accepts packs back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/server_state.h"
#include "device/device_runtime.h"

using namespace zm::blockserver;

namespace {

bool prepared = false;

void prepare() {
    zm::device::select_build(catalogue_ZB84N03());
    reset_state();
    prepared = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!prepared) {
        prepare();
    }
    ServerState& s = state();
    // The input is the image from the stream word on; the header says "a saved engineering".
    std::fill(s.store_image.begin(), s.store_image.end(), uint8_t{0});
    std::memcpy(s.store_image.data(), kStoreMagic, sizeof kStoreMagic);
    std::memcpy(&s.store_image[kFirmwareIdOffset], firmware_identity(), 8);
    const std::size_t n = std::min(size, static_cast<std::size_t>(kStoreImageBytes - kStoreStreamOffset));
    std::memcpy(&s.store_image[kStoreStreamOffset], data, n);
    const std::vector<uint8_t> input(s.store_image.begin(), s.store_image.end());

    if (!restore_engineering()) {
        return 0;
    }
    check_engineering();
    // What was accepted packs to the same records and extra records (the stream word is
    // written as 0, the last byte is padding).
    const auto end = pack_engineering();
    if (!end) {
        __builtin_trap();
    }
    const uint32_t length = store_image_length(*end);
    if (length >= kImageLengthFailure) {
        return 0; // accepted, but no room left for the closing bytes
    }
    if (!std::equal(input.begin() + kStoreRecordsOffset, input.begin() + (length - 1),
                    s.store_image.begin() + kStoreRecordsOffset)) {
        __builtin_trap();
    }
    // Every instance the rebuild made lies inside the pools.
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        const InstanceSlot& slot = s.instances[b];
        if (slot.data != 0 &&
            (slot.data + slot.layout.size > kDataPoolWords || slot.connection >= kConnectionPoolWords)) {
            __builtin_trap();
        }
    }
    return 0;
}
