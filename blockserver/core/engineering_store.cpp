#include "blockserver/core/engineering_store.h"

#include <algorithm>
#include <cstring>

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
    uint32_t state_words;
    uint32_t end;
};

PackedLayout packed_layout(uint32_t start, const CatalogueRow& r, int initialised) {
    PackedLayout p{};
    uint32_t at = start + 2 + 2 + 1 + 1 + 2 + 1 + 1; // number, size, type, slot, predecessor, outputs
    at += 1 + 3 * r.analog_inputs;
    at += 1 + 3 * r.digital_inputs;
    p.float_params = at + 1;
    at += 1 + 4 * r.float_params;
    p.short_params = at + 1;
    at += 1 + r.short_params;
    p.float_configs = at + 1;
    at += 1 + 4 * r.float_configs;
    p.short_configs = at + 1;
    at += 1 + 2 * r.short_configs;
    p.text_fields = at + 1;
    at += 1 + 16 * r.text_fields;
    p.state_words = at + 2;
    at += 2 + 2 * initialised;
    at += 2; // reserved count
    p.end = at;
    return p;
}

struct Writer {
    uint8_t* image;
    uint32_t at;
    bool room = true;

    void bytes(const void* src, uint32_t n) {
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
};

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

std::optional<uint32_t> pack_engineering() {
    ServerState& s = state();
    const uint32_t stream = 0;
    std::memcpy(&s.store_image[kStoreStreamOffset], &stream, sizeof stream);
    Writer w{s.store_image.data(), kStoreRecordsOffset};
    uint32_t word = 1;
    while (word < s.data_fill) {
        const int number = s.data_pool[word];
        const int size = s.data_pool[word + 1];
        if (number == 0 || size <= 0) {
            break;
        }
        InstanceLayout l{};
        const CatalogueRow* row = instance_row(number, &l);
        if (row == nullptr || s.instances[number].data != word) {
            return std::nullopt;
        }
        const int16_t* d = &s.data_pool[word];
        const int16_t* c = &s.connection_pool[s.instances[number].connection];
        const int type = d[2];
        const int initialised = d[l.initialised_locals - 1];
        const int reserved = d[l.reserved_locals - 1];
        if (!in_range(number, 1, kMaxBlockNumber) || !in_range(size, 0, 2500) || !in_range(d[3], 0, 15) ||
            !in_range(c[3], 0, kMaxBlockNumber) || row->analog_outputs > 25 || row->digital_outputs > 25 ||
            row->analog_inputs > 25 || row->digital_inputs > 25 || row->float_params > 60 ||
            row->short_params > 60 || row->float_configs > 60 || row->short_configs > 60 ||
            row->text_fields > 60 || initialised > 25 || reserved > 1500) {
            return std::nullopt;
        }
        const uint32_t start = w.at;
        s.instances[number].stored = start;
        w.i16(number);
        w.i16(size);
        w.u8(type);
        w.u8(d[3]);
        w.i16(c[3]);
        w.u8(row->analog_outputs);
        w.u8(row->digital_outputs);
        uint32_t src = 4;
        for (int group : {int{row->analog_inputs}, int{row->digital_inputs}}) {
            w.u8(group);
            for (int i = 0; i < group; ++i) {
                w.i16(c[src + 1 + 2 * i]);
                w.u8(c[src + 2 + 2 * i]);
            }
            src += 1 + 2 * group;
        }
        w.u8(row->float_params);
        w.bytes(&d[l.float_params], 4u * row->float_params);
        w.u8(row->short_params);
        for (int i = 0; i < row->short_params; ++i) {
            w.u8(d[l.short_params + i] & 0xFF);
        }
        w.u8(row->float_configs);
        w.bytes(&d[l.float_configs + 2 * row->float_configs], 4u * row->float_configs);
        w.u8(row->short_configs);
        w.bytes(&d[l.short_configs + row->short_configs], 2u * row->short_configs);
        w.u8(row->text_fields);
        w.bytes(&d[l.text_fields], 16u * row->text_fields);
        w.i16(initialised);
        w.bytes(&d[l.initialised_locals], 2u * initialised);
        w.i16(reserved);
        if (!w.room) {
            return std::nullopt;
        }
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
    if (row == nullptr || s.instances[block].stored == 0) {
        return 0;
    }
    const int available = count_of == nullptr ? s.data_pool[s.instances[block].data + l.initialised_locals - 1]
                                              : count_of(*row);
    if (n < 1 || count < 1 || n - 1 + count > available) {
        return 0;
    }
    const int16_t* d = &s.data_pool[s.instances[block].data];
    const int initialised = d[l.initialised_locals - 1];
    const PackedLayout p = packed_layout(s.instances[block].stored, *row, initialised);
    const uint32_t at = packed_first(p) + static_cast<uint32_t>((n - 1) * width);
    const int words_per_value = width == 1 ? 1 : width / 2;
    const int16_t* live = &d[l.*live_first + static_cast<uint32_t>((n - 1) * words_per_value)];
    if (width == 1) {
        for (int i = 0; i < count; ++i) {
            s.store_image[at + i] = static_cast<uint8_t>(live[i] & 0xFF);
        }
    } else {
        std::memcpy(&s.store_image[at], live, static_cast<std::size_t>(count * width));
    }
    return queue_nv_write(&s.store_image[at], at, static_cast<uint32_t>(count * width));
}

} // namespace

int store_retained_values(int block, int n, int count) {
    return store_retained(
        block, n, count, 4, [](const PackedLayout& p) { return p.float_params; }, &InstanceLayout::float_params,
        [](const CatalogueRow& r) { return static_cast<int>(r.float_params); });
}

int store_retained_bytes(int block, int n, int count) {
    return store_retained(
        block, n, count, 1, [](const PackedLayout& p) { return p.short_params; }, &InstanceLayout::short_params,
        [](const CatalogueRow& r) { return static_cast<int>(r.short_params); });
}

int store_retained_config(int block, int n, int count) {
    return store_retained(
        block, n, count, 4, [](const PackedLayout& p) { return p.float_configs; },
        &InstanceLayout::float_configs, [](const CatalogueRow& r) { return static_cast<int>(r.float_configs); });
}

int store_retained_state_words(int block, int n, int count) {
    return store_retained(
        block, n, count, 2, [](const PackedLayout& p) { return p.state_words; },
        &InstanceLayout::initialised_locals, nullptr);
}

} // namespace zm::blockserver
