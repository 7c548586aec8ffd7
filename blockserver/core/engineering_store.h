#pragma once
// Packing the live instances into the engineering store image, and the retained writers
// that keep values blocks change themselves up to date in that image.
#include <cstdint>
#include <optional>

namespace zm::blockserver {

inline constexpr uint32_t kStoreRecordsOffset = 260;

// Writes the stream word and one packed record per instance (in data-pool order) and sets
// each slot's stored offset. The end position, or nothing when a field is out of its range
// or the records would reach the end of the image.
std::optional<uint32_t> pack_engineering();

// Copy count values from value n (1-based) of the instance's live copy into its packed
// record and queue their write. 0 when queued (or when the block has no packed record yet:
// nothing is stored to keep up to date), 1 when the ring is full (the image is patched).
int store_retained_values(int block, int n, int count);     // float parameters
int store_retained_bytes(int block, int n, int count);      // short parameters, low byte each
int store_retained_config(int block, int n, int count);     // float configuration values
int store_retained_state_words(int block, int n, int count); // initialised local words

} // namespace zm::blockserver
