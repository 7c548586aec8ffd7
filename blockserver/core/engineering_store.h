#pragma once
// Packing the live instances into the engineering store image, and the retained writers
// that keep values blocks change themselves up to date in that image.
#include <cstdint>
#include <optional>

namespace zm::blockserver {

inline constexpr uint32_t kStoreRecordsOffset = 260;
inline constexpr char kStoreMagic[4] = {'Z', 'M', '8', 'N'};
// A stored length at or above this means the image did not fit.
inline constexpr uint32_t kImageLengthFailure = 126970;
// The stream word of a valid image stays below this.
inline constexpr uint32_t kStreamWordLimit = 120000;
inline constexpr int kExtraRecordMaxWords = 100;
// Block number of the device block's extra record.
inline constexpr int kDeviceExtraNumber = 1955;

// Error codes pushed by the store.
inline constexpr int16_t kErrorLoad = 402;
inline constexpr int16_t kErrorSaveData = 403;
inline constexpr int16_t kErrorSaveMagic = 404;

// Writes the stream word and one packed record per instance (in data-pool order) and sets
// each slot's stored offset. The end position, or nothing when a field is out of its range
// or the records would reach the end of the image.
std::optional<uint32_t> pack_engineering();

// Appends the extra records behind the packed instances at end, then the closing zero
// bytes. The image length, or kImageLengthFailure when it does not fit.
uint32_t store_image_length(uint32_t end);

// A data record of a block's own behind the last instance: words are its L - 2 further
// words (0..98), block 0 stands for the device block. The record's word position in the
// data pool (entered in the instance's stream link), or 0 when the block has no instance,
// the length is out of range or the pool is full. Instances created later would be hidden
// behind it: blocks add their records after the engineering is built.
uint32_t add_extra_record(int block, const int16_t* words, int count);

// Packs the engineering and, when a save was requested, queues zeros over the magic, the
// image and then its magic, so that an interrupted save leaves an image without magic. 1 when nothing was written
// (packing failed or the image does not fit), else 0. A ring that stays full is not waited
// for: the save (or its magic) stays requested for the next calculation.
int save_engineering();

// Rebuilds the engineering from the image in memory. 1 when the engineering was cleared
// instead (no magic, or a foreign firmware identity), else the result of queueing the run
// state. A damaged image leaves the device offline with its engineering not loaded. The
// older lines answer kEngineeringNotLoaded, and touch nothing, when the memory signature is
// missing or mirrored.
inline constexpr int kEngineeringNotLoaded = 11;
int load_engineering();

// The rebuild proper: false when a record or extra record is out of range, does not match
// its type in the catalogue, repeats a block number or does not fit the pools.
bool restore_engineering();

// Copy count values from value n (1-based) of the instance's live copy into its packed
// record and queue their write. 0 when queued (or when the block has no packed record yet:
// nothing is stored to keep up to date), 1 when the ring is full (the image is patched).
int store_retained_values(int block, int n, int count);     // float parameters
int store_retained_bytes(int block, int n, int count);      // short parameters, low byte each
int store_retained_config(int block, int n, int count);     // float configuration values
int store_retained_state_words(int block, int n, int count); // initialised local words

} // namespace zm::blockserver
