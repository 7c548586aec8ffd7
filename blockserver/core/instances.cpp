/*
 * Builds block instances as variable-length records in two shared pools of the server state, one
 * for data and one for connections, and hands out word offsets into the data pool. Creation reads
 * the type's template, computes the record layout, checks for room, writes both records and then
 * registers them in the instance table. The pointer accessors resolve a block number through that
 * table, so they succeed only for a block that has been created. Clearing empties the table and
 * both pools together, and creation then starts from the front again.
 */
#include "blockserver/core/instances.h"

#include <algorithm>
#include <cstddef>

namespace zm::blockserver {

// The template holds no table of offsets, so the walk steps over a group by its count word: floats
// take two words, shorts one and text fields eight. With 3 float parameters, the short parameter
// count lies 1 + 2 * 3 = 7 words after the float parameter count. Reserved locals have only a
// count here, without defaults.
TemplateInfo read_template(const int16_t* t) {
    TemplateInfo info{};
    info.size = t[tmpl::kSize];
    int at = tmpl::kGroups;
    info.float_params = at;
    at += 1 + 2 * t[at];
    info.short_params = at;
    at += 1 + t[at];
    info.float_configs = at;
    at += 1 + 2 * t[at];
    info.short_configs = at;
    at += 1 + t[at];
    info.text_fields = at;
    at += 1 + 8 * t[at];
    info.locals = at;
    info.initialised_locals = t[at];
    at += 1 + t[at];
    info.reserved_locals = t[at];
    return info;
}

// Group offsets name the first element, so the count word is at offset - 1. Parameters and configs
// take twice their plain size because the active and edit copies lie back to back. With one analog
// output, analog_outputs is 5, the next count word is 4 + 1 + 2 = 7 and digital_outputs is 8.
InstanceLayout instance_layout(const CatalogueRow& row, const TemplateInfo& info) {
    InstanceLayout l{};
    uint32_t at = 4; // block number, size, type, time slot
    l.analog_outputs = at + 1;
    at += 1 + 2 * row.analog_outputs;
    l.digital_outputs = at + 1;
    at += 1 + row.digital_outputs;
    l.analog_inputs = at + 1;
    at += 1 + 2 * row.analog_inputs;
    l.digital_inputs = at + 1;
    at += 1 + 2 * row.digital_inputs;
    l.float_params = at + 1;
    at += 1 + 4 * row.float_params;
    l.short_params = at + 1;
    at += 1 + 2 * row.short_params;
    l.float_configs = at + 1;
    at += 1 + 4 * row.float_configs;
    l.short_configs = at + 1;
    at += 1 + 2 * row.short_configs;
    l.text_fields = at + 1;
    at += 1 + 8 * row.text_fields;
    l.initialised_locals = at + 1;
    at += 1 + info.initialised_locals;
    l.reserved_locals = at + 1;
    at += 1 + info.reserved_locals;
    // The stream link is a 32-bit value without a count word and takes the last two words of the
    // record.
    l.stream_link = at;
    l.size = at + 2;
    return l;
}

uint8_t create_block_instance(int type, int number) {
    ServerState& s = state();
    // The instance table keeps a pointer to this row, so the row must outlive the instance.
    const CatalogueRow& row = catalogue_row(type);
    // The older devices number their instances up to 450, or 250 (one byte), only.
    if (row.block_template == nullptr || number < 0 || number > kMaxBlockNumber || number > build_data().last_block ||
        s.instances[number].data != 0) {
        return kSlotNotFree;
    }
    // Extra records lie right behind the last instance; a new instance would overwrite them.
    if (s.extra_records != 0) {
        return kNoMemory;
    }
    const int16_t* t = row.block_template;
    const TemplateInfo info = read_template(t);
    const InstanceLayout l = instance_layout(row, info);
    // Four header words and two count words, then a pair of words per input, analog or digital.
    const uint32_t connection_words = 6 + 2 * (row.analog_inputs + row.digital_inputs);
    // Both pools are tested before the first write, so a refusal leaves no partial record in
    // either.
    if (s.data_fill + l.size >= kDataPoolWords || s.connection_fill + connection_words >= kConnectionPoolWords) {
        return kNoMemory;
    }

    const uint32_t base = s.data_fill;
    int16_t* d = &s.data_pool[base];
    d[0] = static_cast<int16_t>(number);
    d[1] = info.size;
    d[2] = static_cast<int16_t>(type);
    // d[3] (the time slot) is the device's to set.
    d[l.analog_outputs - 1] = row.analog_outputs;
    std::fill_n(&d[l.analog_outputs], 2 * row.analog_outputs, int16_t{0});
    d[l.digital_outputs - 1] = row.digital_outputs;
    std::fill_n(&d[l.digital_outputs], row.digital_outputs, int16_t{0});
    d[l.analog_inputs - 1] = row.analog_inputs;
    std::fill_n(&d[l.analog_inputs], 2 * row.analog_inputs, int16_t{0});
    d[l.digital_inputs - 1] = row.digital_inputs;
    std::fill_n(&d[l.digital_inputs], 2 * row.digital_inputs, int16_t{0});

    // Value groups: count, then the defaults twice (active, edit).
    auto copy_group = [&](uint32_t first, int tmpl_at, int words_per_value) {
        // The layout reserved room by the catalogue row's count while this copies by the
        // template's, so the two must agree or the copy runs into the next group. With 3 floats,
        // words is 6: the defaults go to first through first + 5 and again to first + 6 through
        // first + 11.
        const int n = t[tmpl_at];
        d[first - 1] = static_cast<int16_t>(n);
        const int words = n * words_per_value;
        std::copy_n(&t[tmpl_at + 1], words, &d[first]);
        std::copy_n(&t[tmpl_at + 1], words, &d[first + words]);
    };
    copy_group(l.float_params, info.float_params, 2);
    copy_group(l.short_params, info.short_params, 1);
    copy_group(l.float_configs, info.float_configs, 2);
    copy_group(l.short_configs, info.short_configs, 1);
    d[l.text_fields - 1] = t[info.text_fields];
    std::copy_n(&t[info.text_fields + 1], 8 * t[info.text_fields], &d[l.text_fields]);
    d[l.initialised_locals - 1] = info.initialised_locals;
    std::copy_n(&t[info.locals + 1], info.initialised_locals, &d[l.initialised_locals]);
    // Only the count is written; the reserved words themselves keep what the pool held, which
    // clear_instances zeroes for the used part.
    d[l.reserved_locals - 1] = info.reserved_locals;
    set_pool_u32(base + l.stream_link, 0);
    // End of the pool's instance chain: a zero block number and size.
    s.data_pool[base + l.size] = 0;
    s.data_pool[base + l.size + 1] = 0;

    const uint32_t cbase = s.connection_fill;
    int16_t* c = &s.connection_pool[cbase];
    c[0] = static_cast<int16_t>(number);
    c[1] = static_cast<int16_t>(type);
    uint32_t at = 4;
    c[at] = row.analog_inputs;
    std::fill_n(&c[at + 1], 2 * row.analog_inputs, int16_t{0});
    at += 1 + 2 * row.analog_inputs;
    c[at] = row.digital_inputs;
    std::fill_n(&c[at + 1], 2 * row.digital_inputs, int16_t{0});
    // A zero block number ends the connection chain. The next instance's record starts on this
    // same word and overwrites it.
    s.connection_pool[cbase + connection_words] = 0;

    // A nonzero data offset marks the slot as taken, so registration waits until both records are
    // complete.
    s.instances[number].data = base;
    s.instances[number].connection = cbase;
    s.instances[number].row = &row;
    s.instances[number].layout = l;
    s.data_fill += l.size;
    // The mark includes the two end words, so that clear_instances wipes them as well.
    s.data_high = std::max(s.data_high, s.data_fill + 2);
    s.connection_fill = static_cast<uint16_t>(s.connection_fill + connection_words);
    s.connection_high = std::max<uint32_t>(s.connection_high, s.connection_fill + 1u);
    return 0;
}

void clear_engineering() {
    ServerState& s = state();
    clear_instances();
    // Bytes below kStoreStreamOffset are kept. Once the mark has dropped to that offset, a second
    // call finds an empty range.
    std::fill(s.store_image.begin() + kStoreStreamOffset, s.store_image.begin() + s.store_high, uint8_t{0});
    s.store_high = kStoreStreamOffset;
}

void clear_instances() {
    ServerState& s = state();
    // Only what was used: selecting every type in turn must stay cheap.
    s.instances.clear_from(1);
    // Slot 0 keeps its record, but no resolved layout outlives the engineering.
    s.instances[0].row = nullptr;
    s.instances[0].layout = {};
    // The high marks bound these two fills, so they may be reset only afterwards.
    std::fill_n(s.data_pool.begin(), s.data_high, int16_t{0});
    std::fill_n(s.connection_pool.begin(), s.connection_high, int16_t{0});
    s.device_state.fill(0);
    // Word 0 stays unused because an instance offset of 0 means an empty slot.
    s.data_fill = 1;
    s.data_high = 1;
    s.connection_fill = 0;
    s.connection_high = 0;
    s.extra_records = 0;
    ++s.engineering_generation;
    s.device.warm_start = 0;
    s.device_block.engineering_valid = false;
    s.device_block.engineering_loaded = false;
    s.device.param_pending.fill(0);
    s.device.short_param_pending.fill(0);
    s.device.slot_head.fill(0);
    // The screen lines the engineering's blocks may have claimed go back to plain text
    // (attribute 11, no reference); the display reads them from the state.
    for (int line = 3; line <= 6; ++line) {
        s.screen_line_attr[static_cast<std::size_t>(line)] = 11;
        s.screen_line_ref[static_cast<std::size_t>(line)] = 0;
    }
}

// The range test also covers callers that index the instance table with the same number
// afterwards, as input_source and element_ptr do. An empty slot gives nullptr and leaves layout as
// it was.
const CatalogueRow* instance_row(int number, InstanceLayout* layout) {
    if (number < 0 || number > kMaxBlockNumber) {
        return nullptr;
    }
    const InstanceSlot& slot = state().instances[number];
    if (slot.row != nullptr && layout != nullptr) {
        *layout = slot.layout;
    }
    return slot.row;
}

namespace {

// Shared shape of the pointer accessors: element n (from 1) of a group.
template <class CountOf, class FirstOf>
int element_ptr(int number, int n, uint32_t* out, CountOf count_of, FirstOf first_of, int words) {
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(number, &l);
    // Only the low byte of n counts: 257 addresses element 1, while 256 becomes 0 and is refused.
    n &= 0xFF;
    // On refusal out is not written. For an instance at word 1 whose group starts at offset 10,
    // element 3 of a two-word group gives 1 + 10 + 4 = 15.
    if (row == nullptr || n == 0 || n > count_of(*row)) {
        return 0;
    }
    *out = state().instances[number].data + first_of(l) + static_cast<uint32_t>((n - 1) * words);
    return 1;
}

} // namespace

int analog_output_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.analog_outputs; },
                       [](const InstanceLayout& l) { return l.analog_outputs; }, 2);
}
int digital_output_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.digital_outputs; },
                       [](const InstanceLayout& l) { return l.digital_outputs; }, 1);
}
int analog_input_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.analog_inputs; },
                       [](const InstanceLayout& l) { return l.analog_inputs; }, 2);
}
int digital_input_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.digital_inputs; },
                       [](const InstanceLayout& l) { return l.digital_inputs; }, 2);
}
// The edit copy lies the type's count times the element size further on: with 3 float parameters,
// 6 words after the active one.
int float_param_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.float_params; },
                       [](const InstanceLayout& l) { return l.float_params; }, 2);
}
int short_param_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.short_params; },
                       [](const InstanceLayout& l) { return l.short_params; }, 1);
}
int float_config_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.float_configs; },
                       [](const InstanceLayout& l) { return l.float_configs; }, 2);
}
int short_config_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.short_configs; },
                       [](const InstanceLayout& l) { return l.short_configs; }, 1);
}
// A text field is 8 words, or 16 bytes, and has a single copy, unlike the parameters and configs.
int text_field_ptr(int number, int n, uint32_t* out) {
    return element_ptr(number, n, out, [](const CatalogueRow& r) { return r.text_fields; },
                       [](const InstanceLayout& l) { return l.text_fields; }, 8);
}

// The ranges may overlap, since memmove is used. A zero or negative count does nothing; without
// the test a negative one would turn into a huge size.
void copy_bytes(void* dst, const void* src, int count) {
    if (count > 0) {
        std::memmove(dst, src, static_cast<std::size_t>(count));
    }
}

void fill_bytes(void* dst, uint8_t value, int count) {
    if (count > 0) {
        std::memset(dst, value, static_cast<std::size_t>(count));
    }
}

// Shortens the text in place, so it must be writable and terminated. A text of blanks only becomes
// empty.
void trim_trailing_blanks(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') {
        text[--n] = '\0';
    }
}

int16_t no_callback() { return 0; }
void no_operation() {}

} // namespace zm::blockserver
