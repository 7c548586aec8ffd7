/*
 * Packs the live block instances into a byte image of the non-volatile store and rebuilds them
 * from it. Saving runs from pack_engineering over store_image_length, which appends the extra
 * records, to the write queue. Loading checks the header, has restore_engineering recreate each
 * instance, and then lets check_engineering decide whether it may run. Packing and restoring both
 * note where each block's record lies in the image, and the store_retained functions use that
 * position to patch single values without a full save.
 */
#include "blockserver/core/engineering_store.h"

#include <algorithm>
#include <cstring>

#include "blockserver/core/device_block.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/rings.h"

namespace zm::blockserver {
namespace {

// Positions of the groups inside one packed record, from its counts.
struct PackedLayout {
    uint32_t float_params;  // first value (its count byte precedes it)
    uint32_t short_params;
    uint32_t float_configs;
    uint32_t short_configs;
    uint32_t text_fields;
    // The count before these words takes two bytes, unlike the one-byte counts of the groups
    // above.
    uint32_t state_words;
    uint32_t end;
};

// The compact records of the oldest X builds hold block numbers, and short configuration
// values, in one byte each.
bool compact_store() {
    const BuildData& b = build_data();
    return b.line == 'X' && b.version <= 2;
}

uint32_t number_bytes() { return compact_store() ? 1 : 2; }

// Must follow the write order of pack_engineering byte for byte, or retained values land in the
// wrong place. With two-byte numbers, start 100, two analog inputs, one digital input and three
// float parameters, the header ends at 110 and the inputs at 117 and 121. The float values then
// start at 122, and the short values at 135.
PackedLayout packed_layout(uint32_t start, const CatalogueRow& r, int initialised) {
    PackedLayout p{};
    const uint32_t number = number_bytes();
    uint32_t at = start + number + 2 + 1 + 1 + number + 1 + 1; // number, size, type, slot, predecessor, outputs
    at += 1 + (number + 1) * r.analog_inputs;
    at += 1 + (number + 1) * r.digital_inputs;
    p.float_params = at + 1;
    at += 1 + 4 * r.float_params;
    p.short_params = at + 1;
    at += 1 + r.short_params;
    p.float_configs = at + 1;
    at += 1 + 4 * r.float_configs;
    p.short_configs = at + 1;
    at += 1 + number * r.short_configs;
    p.text_fields = at + 1;
    at += 1 + 16 * r.text_fields;
    p.state_words = at + 2;
    at += 2 + 2 * initialised;
    at += 2; // reserved count
    p.end = at;
    return p;
}

// Appends to the image and remembers in room that something did not fit. The flag is never set
// back, so callers can write a whole record and test it once at the end.
struct Writer {
    uint8_t* image;
    uint32_t at;
    bool room = true;

    void bytes(const void* src, uint32_t n) {
        // A write that would reach the very end of the image is refused too, so its last byte
        // stays unused.
        if (at + n >= kStoreImageBytes) {
            room = false;
            return;
        }
        std::memcpy(image + at, src, n);
        at += n;
    }
    void u8(int v) {
        const auto b = static_cast<uint8_t>(v);
        bytes(&b, 1);
    }
    void i16(int v) {
        const auto w = static_cast<int16_t>(v);
        bytes(&w, 2);
    }
    void number(int v, bool compact) { compact ? u8(v) : i16(v); }
};

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

// Walks the data pool in its stored order and returns the image offset behind the block records,
// or nothing when a record breaks a limit or the image is full. After a failure the image is
// partly overwritten.
std::optional<uint32_t> pack_engineering() {
    ServerState& s = state();
    const uint32_t stream = 0;
    // restore_engineering refuses an image whose stream word reaches kStreamWordLimit, so the word
    // is set to 0 here.
    std::memcpy(&s.store_image[kStoreStreamOffset], &stream, sizeof stream);
    Writer w{s.store_image.data(), kStoreRecordsOffset};
    const bool compact = compact_store();
    // A compact record has one byte for a block number, so blocks above 255 cannot be packed
    // there.
    const int last_number = compact ? 255 : kMaxBlockNumber;
    // Position 0 holds no record, since a data position of 0 marks an empty instance.
    uint32_t word = 1;
    while (word < s.data_fill) {
        const int number = s.data_pool[word];
        const int size = s.data_pool[word + 1];
        if (number == 0 || size <= 0) {
            break;
        }
        InstanceLayout l{};
        const CatalogueRow* row = instance_row(number, &l);
        // The chain and the instance table must point at each other; a mismatch means that the
        // walk has lost the record boundaries.
        if (row == nullptr || s.instances[number].data != word) {
            return std::nullopt;
        }
        const int16_t* d = &s.data_pool[word];
        const int16_t* c = &s.connection_pool[s.instances[number].connection];
        const int type = d[2];
        // The counts of both kinds of locals sit in the word just before their first value.
        const int initialised = d[l.initialised_locals - 1];
        const int reserved = d[l.reserved_locals - 1];
        // These upper limits match those restore_engineering applies, so a record that it would
        // refuse for its size or counts is not written.
        if (!in_range(number, 1, last_number) || !in_range(size, 0, 2500) || !in_range(d[3], 0, 15) ||
            !in_range(c[3], 0, last_number) || row->analog_outputs > 25 || row->digital_outputs > 25 ||
            row->analog_inputs > 25 || row->digital_inputs > 25 || row->float_params > 60 ||
            row->short_params > 60 || row->float_configs > 60 || row->short_configs > 60 ||
            row->text_fields > 60 || initialised > 25 || reserved > 1500) {
            return std::nullopt;
        }
        const uint32_t start = w.at;
        // The store_retained functions find the record through this offset; 0 means that the block
        // has no place in the image yet.
        s.instances[number].stored = start;
        w.number(number, compact);
        w.i16(size);
        w.u8(type);
        w.u8(d[3]);
        w.number(c[3], compact);
        w.u8(row->analog_outputs);
        w.u8(row->digital_outputs);
        // src stands on the count of the current input group. The analog count is at 4, and with
        // two analog inputs the step is 5, which leads to the digital count at 9.
        uint32_t src = 4;
        for (int group : {int{row->analog_inputs}, int{row->digital_inputs}}) {
            w.u8(group);
            for (int i = 0; i < group; ++i) {
                w.number(c[src + 1 + 2 * i], compact);
                w.u8(c[src + 2 + 2 * i]);
            }
            src += 1 + 2 * group;
        }
        w.u8(row->float_params);
        w.bytes(&d[l.float_params], 4u * row->float_params);
        w.u8(row->short_params);
        for (int i = 0; i < row->short_params; ++i) {
            // A short parameter fills a word in the pool but one byte in the store, so its high
            // byte is dropped.
            w.u8(d[l.short_params + i] & 0xFF);
        }
        w.u8(row->float_configs);
        // Configuration values are kept twice in the pool and the second copy is packed. Three
        // floats take six words, so that copy starts six words after the first.
        w.bytes(&d[l.float_configs + 2 * row->float_configs], 4u * row->float_configs);
        w.u8(row->short_configs);
        if (compact) {
            for (int i = 0; i < row->short_configs; ++i) {
                w.u8(d[l.short_configs + row->short_configs + i] & 0xFF);
            }
        } else {
            w.bytes(&d[l.short_configs + row->short_configs], 2u * row->short_configs);
        }
        w.u8(row->text_fields);
        w.bytes(&d[l.text_fields], 16u * row->text_fields);
        w.i16(initialised);
        w.bytes(&d[l.initialised_locals], 2u * initialised);
        // Of the reserved locals just the count is stored, for comparison with the type on
        // loading; their contents are not kept.
        w.i16(reserved);
        if (!w.room) {
            return std::nullopt;
        }
        // The size counts pool words, including the header words, and so leads straight to the
        // next record.
        word += static_cast<uint32_t>(size);
    }
    w.i16(0);
    if (!w.room) {
        return std::nullopt;
    }
    s.store_high = std::max(s.store_high, w.at);
    return w.at;
}

namespace {

// Patches count values of width bytes each, taken from the live copy, into the packed record.
int store_retained(int block, int n, int count, int width,
                   uint32_t (*packed_first)(const PackedLayout&), uint32_t InstanceLayout::*live_first,
                   int (*count_of)(const CatalogueRow&)) {
    ServerState& s = state();
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(block, &l);
    // A block without a stored record is no error: there is nothing to patch, and the next packing
    // picks up the live value.
    if (row == nullptr || s.instances[block].stored == 0) {
        return 0;
    }
    // The state words have no count in the catalogue row, so theirs is read from the live record.
    const int available = count_of == nullptr ? s.data_pool[s.instances[block].data + l.initialised_locals - 1]
                                              : count_of(*row);
    // n counts from 1: n = 3 with count = 2 needs four values. A request outside the group also
    // returns 0, so 0 does not prove that anything was queued.
    if (n < 1 || count < 1 || n - 1 + count > available) {
        return 0;
    }
    const int16_t* d = &s.data_pool[s.instances[block].data];
    const int initialised = d[l.initialised_locals - 1];
    const PackedLayout p = packed_layout(s.instances[block].stored, *row, initialised);
    // The third float, n = 3 with width 4, lies 8 bytes behind the first.
    const uint32_t at = packed_first(p) + static_cast<uint32_t>((n - 1) * width);
    // In the pool a one-byte value still takes a whole word, a state word takes one and a float
    // two.
    const int words_per_value = width == 1 ? 1 : width / 2;
    const int16_t* live = &d[l.*live_first + static_cast<uint32_t>((n - 1) * words_per_value)];
    if (width == 1) {
        for (int i = 0; i < count; ++i) {
            s.store_image[at + i] = static_cast<uint8_t>(live[i] & 0xFF);
        }
    } else {
        std::memcpy(&s.store_image[at], live, static_cast<std::size_t>(count * width));
    }
    // The image is patched before queueing because the queue is handed a pointer into it, not a
    // copy of the values.
    return queue_nv_write(&s.store_image[at], at, static_cast<uint32_t>(count * width));
}

} // namespace

// Float parameters, four bytes each, from the first live copy, which is also the one
// pack_engineering reads.
int store_retained_values(int block, int n, int count) {
    return store_retained(
        block, n, count, 4, [](const PackedLayout& p) { return p.float_params; }, &InstanceLayout::float_params,
        [](const CatalogueRow& r) { return static_cast<int>(r.float_params); });
}

// Short parameters, cut to their low byte as in pack_engineering.
int store_retained_bytes(int block, int n, int count) {
    return store_retained(
        block, n, count, 1, [](const PackedLayout& p) { return p.short_params; }, &InstanceLayout::short_params,
        [](const CatalogueRow& r) { return static_cast<int>(r.short_params); });
}

// Float configuration values, taken from the first live copy.
int store_retained_config(int block, int n, int count) {
    return store_retained(
        block, n, count, 4, [](const PackedLayout& p) { return p.float_configs; },
        &InstanceLayout::float_configs, [](const CatalogueRow& r) { return static_cast<int>(r.float_configs); });
}

// Initialised locals, two bytes each; passing no count function makes store_retained use the count
// in the live record.
int store_retained_state_words(int block, int n, int count) {
    return store_retained(
        block, n, count, 2, [](const PackedLayout& p) { return p.state_words; },
        &InstanceLayout::initialised_locals, nullptr);
}

} // namespace zm::blockserver

namespace zm::blockserver {
namespace {

// Bounded reads from the image: a damaged image can claim any count, so every read checks
// that it stays inside the image and the reader only fails, never reads past it.
struct Reader {
    const uint8_t* image;
    uint32_t at;
    // Once false it stays false, and later reads give 0. A caller must test it before trusting a 0
    // as an end mark or a count.
    bool ok = true;

    bool take(void* dst, uint32_t n) {
        // The test of n by itself comes first so that a huge n cannot wrap the sum around and
        // pass.
        if (!ok || n > kStoreImageBytes || at + n > kStoreImageBytes) {
            ok = false;
            return false;
        }
        if (dst != nullptr) {
            std::memcpy(dst, image + at, n);
        }
        at += n;
        return true;
    }
    int u8() {
        uint8_t b = 0;
        take(&b, 1);
        return b;
    }
    int i16() {
        int16_t w = 0;
        take(&w, 2);
        return w;
    }
    int number(bool compact) { return compact ? u8() : i16(); }
};

// Tries a queue request a few times in a row. The device's ring is drained by another task,
// so an immediate retry may succeed; an endless wait would hang the block task when it does
// not, so the caller keeps its request for the next calculation instead.
constexpr int kQueueTries = 3;

// Each refused try pushes its own error code, so a request that fails altogether leaves three of
// them.
int queue_with_tries(const void* source, uint32_t offset, uint32_t length, int16_t error) {
    for (int i = 0; i < kQueueTries; ++i) {
        if (queue_nv_write(source, offset, length) == 0) {
            return 0;
        }
        push_error_code(error);
    }
    return 1;
}

// The word position behind the packed instance chain (its two zero end words follow).
uint32_t instance_chain_end() {
    const ServerState& s = state();
    uint32_t word = 1;
    // The bound is on word + 1 because the size is read from the word behind the number.
    while (word + 1 < kDataPoolWords && s.data_pool[word] != 0 && s.data_pool[word + 1] > 0) {
        word += static_cast<uint32_t>(s.data_pool[word + 1]);
    }
    return word;
}

bool valid_extra(int number, int length) {
    // The length includes the number and length words themselves, so an empty record has length 2.
    return number >= 1 && (number <= kMaxBlockNumber || number == kDeviceExtraNumber) && length >= 2 &&
           length <= kExtraRecordMaxWords;
}

// Enters the record at word in its instance's stream link; false when the block has none.
bool link_extra(int number, uint32_t word) {
    if (number == kDeviceExtraNumber) {
        return true; // the device block keeps no instance record
    }
    InstanceLayout l{};
    if (instance_row(number, &l) == nullptr) {
        return false;
    }
    set_pool_u32(state().instances[number].data + l.stream_link, word);
    return true;
}

// Compares what the record claims with the catalogue row for the group counts and with the block
// template for the size and the locals. A record written for a type that has changed since is
// refused this way.
bool fits_type(const CatalogueRow& row, const TemplateInfo& info, const int counts[9], int size, int initialised,
               int reserved) {
    return counts[0] == row.analog_outputs && counts[1] == row.digital_outputs && counts[2] == row.analog_inputs &&
           counts[3] == row.digital_inputs && counts[4] == row.float_params && counts[5] == row.short_params &&
           counts[6] == row.float_configs && counts[7] == row.short_configs && counts[8] == row.text_fields &&
           size == info.size && initialised == info.initialised_locals && reserved == info.reserved_locals;
}

} // namespace

// Appends a record to the list behind the instance chain and returns its word position, or 0 when
// it is invalid or does not fit. Nothing has been changed when 0 is returned.
uint32_t add_extra_record(int block, const int16_t* words, int count) {
    ServerState& s = state();
    // The device block is number 0 to the caller, but a 0 in the list marks its end, so it is
    // filed under kDeviceExtraNumber.
    const int number = block == 0 ? kDeviceExtraNumber : block;
    const int length = count + 2;
    if (!valid_extra(number, length) || (count > 0 && words == nullptr) ||
        (number != kDeviceExtraNumber && instance_row(number, nullptr) == nullptr)) {
        return 0;
    }
    uint32_t at = s.extra_records;
    if (at == 0) {
        // The first record leaves the two zero words that end the instance chain in place; without
        // them a walk over the chain would run on into the extra records.
        at = instance_chain_end() + 2;
    } else {
        while (s.data_pool[at] != 0) {
            at += static_cast<uint32_t>(s.data_pool[at + 1]);
        }
    }
    // The record and a zero word that ends the list.
    if (at + static_cast<uint32_t>(length) + 1 >= kDataPoolWords) {
        return 0;
    }
    s.data_pool[at] = static_cast<int16_t>(number);
    s.data_pool[at + 1] = static_cast<int16_t>(length);
    std::copy_n(words, count, &s.data_pool[at + 2]);
    s.data_pool[at + static_cast<uint32_t>(length)] = 0;
    if (s.extra_records == 0) {
        s.extra_records = at;
    }
    // The high mark includes the zero word that ends the list.
    s.data_high = std::max(s.data_high, at + static_cast<uint32_t>(length) + 2);
    link_extra(number, at);
    return at;
}

// Appends the extra records at end, which must be the offset pack_engineering returned, and gives
// the length of the whole image or kImageLengthFailure.
uint32_t store_image_length(uint32_t end) {
    ServerState& s = state();
    Writer w{s.store_image.data(), end};
    for (uint32_t at = s.extra_records; at != 0 && s.data_pool[at] != 0;) {
        const int number = s.data_pool[at];
        const int length = s.data_pool[at + 1];
        if (!valid_extra(number, length)) {
            return kImageLengthFailure;
        }
        w.i16(number);
        // The length word and the contents go out together. A record of length 6 writes two bytes
        // for the number and then five words, 12 bytes in all.
        w.bytes(&s.data_pool[at + 1], 2u * static_cast<uint32_t>(length - 1));
        at += static_cast<uint32_t>(length);
    }
    w.i16(0);
    // The image length is made odd: an end at 500 gets one more byte and becomes 501, while 501
    // stays.
    if (w.at % 2 == 0) {
        w.u8(0);
    }
    if (!w.room || w.at >= kImageLengthFailure) {
        return kImageLengthFailure;
    }
    s.store_high = std::max(s.store_high, w.at);
    return w.at;
}

// Returns 1 when the engineering cannot be packed. A full queue is not reported that way: the
// result is 0 and the request bit stays set for another attempt.
int save_engineering() {
    ServerState& s = state();
    DeviceBlockState& d = s.device_block;
    const std::optional<uint32_t> end = pack_engineering();
    if (!end) {
        return 1;
    }
    const uint32_t length = store_image_length(*end);
    if (length >= kImageLengthFailure) {
        d.image_length = 0;
        return 1;
    }
    // Without a save request the image in memory and its length are still brought up to date, but
    // nothing is queued.
    if ((d.requests & kRequestSave) == 0) {
        d.image_length = length;
        return 0;
    }
    d.requests &= ~kRequestSave;
    // load_engineering accepts nothing without the magic, so it is taken away before the data
    // changes and returns last. A save cut short in between then loads as empty instead of as a
    // mixture of old and new records.
    std::memset(s.store_image.data(), 0, sizeof kStoreMagic);
    std::memcpy(&s.store_image[kFirmwareIdOffset], firmware_identity(), 8);
    // The ring keeps references, not copies: the magic goes out of a buffer that stays
    // zero, and the data behind it, so the magic written below cannot travel with the data.
    static constexpr uint8_t kNoMagic[sizeof kStoreMagic] = {};
    if (queue_with_tries(kNoMagic, 0, sizeof kNoMagic, kErrorSaveData) != 0 ||
        queue_with_tries(&s.store_image[sizeof kStoreMagic], sizeof kStoreMagic, length - sizeof kStoreMagic,
                         kErrorSaveData) != 0) {
        // The whole save is asked for again, and the magic in the image stays zero until the data
        // has been queued.
        d.requests |= kRequestSave;
        d.image_length = length;
        return 0;
    }
    std::memcpy(s.store_image.data(), kStoreMagic, sizeof kStoreMagic);
    d.requests &= ~kRequestMagic;
    if (queue_with_tries(s.store_image.data(), 0, sizeof kStoreMagic, kErrorSaveMagic) != 0) {
        // The data is already queued here, so just the magic remains to be written and it has a
        // request bit of its own.
        d.requests |= kRequestMagic;
    }
    d.image_length = length;
    return 0;
}

// Rebuilds the pools from the image and returns false at the first thing that does not fit.
// Instances created up to then remain, so the caller must mark the engineering as not valid.
bool restore_engineering() {
    ServerState& s = state();
    clear_instances();
    uint32_t stream = 0;
    std::memcpy(&stream, &s.store_image[kStoreStreamOffset], sizeof stream);
    if (stream >= kStreamWordLimit) {
        return false;
    }
    Reader r{s.store_image.data(), kStoreRecordsOffset};
    const bool compact = compact_store();
    for (;;) {
        const uint32_t start = r.at;
        const int number = r.number(compact);
        // A failed read gives 0, which would otherwise pass for the regular end of the block list.
        if (!r.ok) {
            return false;
        }
        if (number == 0) {
            break;
        }
        const int size = r.i16();
        const int type = r.u8();
        const int slot = r.u8();
        const int predecessor = r.number(compact);
        if (!r.ok || number < 1 || number > kMaxBlockNumber || size < 0 || size > 2500 || type == 0 ||
            (type >= 130 && type <= 149) || slot > 15 || predecessor < 0 || predecessor > kMaxBlockNumber) {
            return false;
        }
        // A repeated number finds its slot taken; the pools refuse what does not fit.
        if (create_block_instance(type, number) != 0) {
            return false;
        }
        InstanceLayout l{};
        const CatalogueRow* row = instance_row(number, &l);
        const TemplateInfo info = read_template(row->block_template);
        int16_t* d = &s.data_pool[s.instances[number].data];
        int16_t* c = &s.connection_pool[s.instances[number].connection];
        int counts[9] = {};
        counts[0] = r.u8();
        counts[1] = r.u8();
        if (counts[0] > 25 || counts[1] > 25) {
            return false;
        }
        uint32_t src = 4;
        for (int g = 2; g <= 3; ++g) {
            counts[g] = r.u8();
            // The new instance already holds the input count of its type. The pairs below are
            // written into its connection record, so a larger count from the image would run over
            // what follows.
            if (!r.ok || counts[g] > 25 || counts[g] != c[src]) {
                return false;
            }
            for (int i = 0; i < counts[g]; ++i) {
                c[src + 1 + 2 * i] = static_cast<int16_t>(r.number(compact));
                c[src + 2 + 2 * i] = static_cast<int16_t>(r.u8());
            }
            src += 1 + 2 * static_cast<uint32_t>(counts[g]);
        }
        // Value groups: each count must be the type's before its values are read.
        auto group = [&](int g, int expected) {
            counts[g] = r.u8();
            return r.ok && counts[g] <= 60 && counts[g] == expected;
        };
        if (!group(4, row->float_params)) {
            return false;
        }
        r.take(&d[l.float_params], 4u * counts[4]);
        // Both copies start equal. A float takes two words, so three values copy six words to the
        // position six words on.
        std::copy_n(&d[l.float_params], 2 * counts[4], &d[l.float_params + 2 * counts[4]]);
        if (!group(5, row->short_params)) {
            return false;
        }
        for (int i = 0; i < counts[5]; ++i) {
            // The stored byte is widened without sign into both copies, so 200 comes back as 200.
            d[l.short_params + i] = d[l.short_params + counts[5] + i] = static_cast<int16_t>(r.u8());
        }
        if (!group(6, row->float_configs)) {
            return false;
        }
        r.take(&d[l.float_configs], 4u * counts[6]);
        std::copy_n(&d[l.float_configs], 2 * counts[6], &d[l.float_configs + 2 * counts[6]]);
        if (!group(7, row->short_configs)) {
            return false;
        }
        if (compact) {
            // One byte each, widened without sign.
            for (int i = 0; i < counts[7]; ++i) {
                d[l.short_configs + i] = static_cast<int16_t>(r.u8());
            }
        } else {
            r.take(&d[l.short_configs], 2u * counts[7]);
        }
        std::copy_n(&d[l.short_configs], counts[7], &d[l.short_configs + counts[7]]);
        if (!group(8, row->text_fields)) {
            return false;
        }
        r.take(&d[l.text_fields], 16u * counts[8]);
        const int initialised = r.i16();
        // Compared with the template before the values are read, because they go straight into the
        // space the instance has for them.
        if (!r.ok || initialised < 0 || initialised > 25 || initialised != info.initialised_locals) {
            return false;
        }
        r.take(&d[l.initialised_locals], 2u * static_cast<uint32_t>(initialised));
        const int reserved = r.i16();
        // A failed read of the locals above shows here as well, since the reader stays failed.
        if (!r.ok || reserved < 0 || reserved > 1500 || !fits_type(*row, info, counts, size, initialised, reserved)) {
            return false;
        }
        // The slot goes into both the data and the connection record, as set_wiring does; the
        // predecessor is held in the connection record.
        d[3] = static_cast<int16_t>(slot);
        c[2] = static_cast<int16_t>(slot);
        c[3] = static_cast<int16_t>(predecessor);
        // Retained values can be patched into this record from now on, without packing first.
        s.instances[number].stored = start;
    }
    // Extra records.
    for (;;) {
        const int number = r.i16();
        if (!r.ok) {
            return false;
        }
        if (number == 0) {
            break;
        }
        const int length = r.i16();
        if (!r.ok || !valid_extra(number, length)) {
            return false;
        }
        int16_t words[kExtraRecordMaxWords];
        // The length was checked against kExtraRecordMaxWords, so the contents fit the buffer. The
        // device number is turned back into 0, which add_extra_record expects for the device
        // block.
        if (!r.take(words, 2u * static_cast<uint32_t>(length - 2)) || add_extra_record(number == kDeviceExtraNumber ? 0 : number, words, length - 2) == 0) {
            return false;
        }
    }
    s.store_high = std::max(s.store_high, r.at);
    return true;
}

// Returns kEngineeringNotLoaded when the memory test fails, 1 after clearing, and otherwise the
// result of queueing the run state. An engineering that fails its check can therefore still give
// 0; engineering_loaded tells whether it was accepted.
int load_engineering() {
    ServerState& s = state();
    DeviceBlockState& d = s.device_block;
    // An older device loads nothing from a memory that lacks the signature or mirrors it
    // (the store would read back what another part of it holds).
    if (older_line() && (test_data_signature(0) == 0 || test_data_signature(0xa000) != 0 ||
                         test_data_signature(0xc000) != 0 || test_data_signature(0xe000) != 0)) {
        return kEngineeringNotLoaded;
    }
    push_error_code(kErrorLoad);
    // The offline state is set in the device, in the image and in the queue together, so that a
    // restart does not find an online state without an engineering.
    auto cleared = [&] {
        clear_engineering();
        s.device.run_state = kRunOffline;
        s.store_image[header::kRunState] = static_cast<uint8_t>(kRunOffline);
        queue_nv_write(&s.store_image[header::kRunState], header::kRunState, 1);
        return 1;
    };
    if (std::memcmp(s.store_image.data(), kStoreMagic, sizeof kStoreMagic) != 0) {
        return cleared();
    }
    const uint8_t* id = &s.store_image[kFirmwareIdOffset];
    static constexpr uint8_t kZeros[4] = {};
    if (std::memcmp(id, firmware_identity(), 8) != 0 && std::memcmp(id, kZeros, 4) != 0) {
        d.engineering_error = true;
        return cleared();
    }
    const bool rebuilt = restore_engineering();
    // Any stored value other than kRunOnline is taken as offline.
    int16_t run = s.store_image[header::kRunState] == kRunOnline ? kRunOnline : kRunOffline;
    // check_engineering is skipped after a failed rebuild and so cannot clear the valid flag
    // itself, which is why it is cleared below.
    if (!rebuilt || check_engineering() != 0) {
        run = kRunOffline;
        d.engineering_valid = false;
        d.engineering_loaded = false;
    } else {
        d.engineering_loaded = true;
    }
    s.device.run_state = run;
    // The image follows the state decided above, so an engineering that was refused does not come
    // up online at the next load.
    s.store_image[header::kRunState] = static_cast<uint8_t>(run);
    return queue_nv_write(&s.store_image[header::kRunState], header::kRunState, 1);
}

} // namespace zm::blockserver
