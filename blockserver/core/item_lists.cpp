/*
 * Describes a block's pins, parameters, configuration or operator page as a flat list of items, so
 * that a reader can work with values without knowing the block's type. build_item_list finds the
 * instance's catalogue row and layout, then a ListBuilder fills the list of that kind in the
 * server state, so building a kind again overwrites its earlier list. Value items refer to
 * descriptors that hold data-pool words. Their names come from walking the type's texts in a fixed
 * order: type name, pins, float parameters, short parameters, float configuration, short
 * configuration. Block 0 takes its own path, because its values must first be copied into the
 * pool.
 */
#include "blockserver/core/item_lists.h"

#include "blockserver/core/device_block.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/text_table.h"

namespace zm::blockserver {
namespace {

// The device block's pool area holds one word per setting and then one for the device byte;
// kDeviceByteWord relies on that last word being there.
static_assert(kDeviceValueWords == kDeviceSettings + 1);
constexpr uint32_t kDeviceByteWord = kDeviceValues + kDeviceSettings;
// The limits 0 and 1 match the only two values write_device_byte accepts.
constexpr ShortLimitRecord kDeviceByteLimit{0, 1, nullptr, nullptr, nullptr, nullptr};

// Fills one list in place: the items, and beside them the descriptors and float limits that are
// referred to by index. start comes first and finish last; the add functions check no bounds, so
// callers ask full before each value.
struct ListBuilder {
    ItemList& list;
    int number;

    // Only the counts are reset, so entries behind them still hold data of an earlier build. The
    // header takes index 0, which makes index 1 the first real entry.
    void start() {
        list.count = 0;
        list.descriptor_count = 0;
        list.float_limit_count = 0;
        list.items[0] = MenuItem{kItemListHeader, 0, -1, &no_callback, 0, 0};
        list.count = 1;
    }

    // A list that fills up is cut short, and build_item_list still answers 1. Float limits need no
    // test here: each is added just before a descriptor, so they never outnumber the descriptors.
    bool full() const { return list.count >= kListCapacity - 1 || list.descriptor_count >= kListCapacity; }

    int16_t add_descriptor(const ValueDescriptor& d) {
        list.descriptors[list.descriptor_count] = d;
        return static_cast<int16_t>(list.descriptor_count++);
    }

    void add_item(uint16_t flags, int item_number, int16_t descriptor, int text, uint32_t label = 0) {
        list.items[list.count++] = MenuItem{flags, static_cast<int16_t>(item_number), descriptor, nullptr, label,
                                            static_cast<int16_t>(text)};
    }

    void add_handler(int item_number, int text) {
        list.items[list.count++] = MenuItem{kItemHandler, static_cast<int16_t>(item_number), -1, &no_callback, 0,
                                            static_cast<int16_t>(text)};
    }

    // A decimals entry of 0 to 3 is the number of decimals itself; any other is a word offset into
    // the instance. With a base of 500, an entry of 12 makes float_decimals read pool word 512.
    int16_t float_limit(const FloatLimitRecord& r, uint32_t instance_base) {
        FloatLimitCopy c{};
        c.min = r.min;
        c.max = r.max;
        c.min_fn = r.min_fn;
        c.max_fn = r.max_fn;
        c.stored_min = r.min;
        c.has_decimals = true;
        if (r.decimals >= 0 && r.decimals <= 3) {
            c.decimals_code = r.decimals;
        } else {
            c.decimals_in_instance = true;
            c.decimals_word = instance_base + static_cast<uint32_t>(r.decimals);
        }
        list.float_limits[list.float_limit_count] = c;
        return static_cast<int16_t>(list.float_limit_count++);
    }

    // Puts kItemLast on the final item. A list with nothing but its header first gets an end entry
    // to carry the flag, so the header itself never does.
    void finish() {
        if (list.count == 1) {
            add_item(kItemLast, 0, -1, build_data().end_text_index);
        } else {
            list.items[list.count - 1].flags |= kItemLast;
        }
    }
};

// Text walk: from the type's name, `steps` entries forward (each with its choices).
int advance(int t, int steps) {
    // With 0 steps the result is t itself. The add functions step once more before using a text,
    // so their callers pass how many texts to skip, not the position of the wanted one.
    for (int i = 0; i < steps; ++i) {
        t = text_after(t);
    }
    return t;
}

void build_pins(ListBuilder& b, const CatalogueRow& row, const InstanceLayout& l, uint32_t base, int name) {
    struct Group {
        int count;
        uint32_t first;
        int words;
        bool input;
        bool analog;
        int code;
    };
    // The group order must stay that of the type's texts, since t runs on from one group to the
    // next. The item codes do not follow it: digital inputs have code 2 and analog outputs code 1.
    const Group groups[] = {
        {row.analog_inputs, l.analog_inputs, 2, true, true, 0},
        {row.digital_inputs, l.digital_inputs, 2, true, false, 2},
        {row.analog_outputs, l.analog_outputs, 2, false, true, 1},
        {row.digital_outputs, l.digital_outputs, 1, false, false, 3},
    };
    int t = name;
    for (const Group& g : groups) {
        for (int i = 0; i < g.count && !b.full(); ++i) {
            t = text_after(t);
            const uint32_t cell = base + g.first + static_cast<uint32_t>(i * g.words);
            ValueDescriptor d{};
            d.kind = g.analog ? kDescAnalogPin : kDescDigitalPin;
            // An input cell holds the pool index of the value it is connected to, so the
            // descriptor points at the source, while an output's cell is the value itself. The
            // index is read once here, so a connection changed later shows only after a rebuild.
            d.value = g.input ? pool_u32(cell) : cell;
            d.block_number = static_cast<int16_t>(b.number);
            b.add_item(kItemValue, g.code, b.add_descriptor(d), t);
        }
    }
}

// t is the text before the first value's name. first_record picks the limit records: parameters
// start at 0, and configuration values follow them in the same table.
void add_short_values(ListBuilder& b, const CatalogueRow& row, uint32_t first_edit, int count, int first_record,
                      int item_base, int t) {
    for (int n = 0; n < count && !b.full(); ++n) {
        t = text_after(t);
        ValueDescriptor d{};
        d.kind = kDescShort;
        d.value = first_edit + static_cast<uint32_t>(n);
        d.write = row.write_param;
        d.short_limit = row.limits.shorts ? &row.limits.shorts[first_record + n] : nullptr;
        d.block_number = static_cast<int16_t>(b.number);
        b.add_item(kItemValue, item_base + n, b.add_descriptor(d), t);
    }
}

void add_float_values(ListBuilder& b, const CatalogueRow& row, uint32_t base, uint32_t first_edit, int count,
                      int first_record, int item_base, int t) {
    for (int n = 0; n < count && !b.full(); ++n) {
        t = text_after(t);
        ValueDescriptor d{};
        d.kind = kDescFloat;
        // A float takes two pool words, so value n lies 2 * n words behind the first.
        d.value = first_edit + static_cast<uint32_t>(2 * n);
        d.write = row.write_param;
        if (row.limits.floats != nullptr) {
            d.float_limit = b.float_limit(row.limits.floats[first_record + n], base);
        }
        d.block_number = static_cast<int16_t>(b.number);
        b.add_item(kItemValue, item_base + n, b.add_descriptor(d), t);
    }
}

// Short values are listed before floats although their texts come after them, so each group gets
// its own walk from the name. With 2 pins and 3 float parameters, the floats skip 2 texts and the
// shorts skip 5.
void build_parameters(ListBuilder& b, const CatalogueRow& row, const InstanceLayout& l, uint32_t base, int name) {
    const int pins = row.analog_inputs + row.digital_inputs + row.analog_outputs + row.digital_outputs;
    // Edit copies follow the active copies.
    add_short_values(b, row, base + l.short_params + row.short_params, row.short_params, 0, 1250,
                     advance(name, pins + row.float_params));
    add_float_values(b, row, base, base + l.float_params + 2 * row.float_params, row.float_params, 0, 1000,
                     advance(name, pins));
}

void build_configuration(ListBuilder& b, const CatalogueRow& row, const InstanceLayout& l, uint32_t base,
                         int name) {
    const int pins = row.analog_inputs + row.digital_inputs + row.analog_outputs + row.digital_outputs;
    // The first short_configs words are the active copies, so the edit copies start right behind
    // them; the floats below do the same with two words each.
    add_short_values(b, row, base + l.short_configs + row.short_configs, row.short_configs, row.short_params,
                     3000, advance(name, pins + row.float_params + row.short_params + row.float_configs));
    add_float_values(b, row, base, base + l.float_configs + 2 * row.float_configs, row.float_configs,
                     row.float_params, 3050, advance(name, pins + row.float_params + row.short_params));
}

// Null until a reader is set; every operator page then comes from the page record in the pool.
OperatorPageReader g_page_reader = nullptr;

// The entries of a block's operator page: from its owner's record, else from a page record
// of six block numbers, six value numbers and six 16-character labels.
bool operator_page_entries(int number, OperatorPageEntries& out) {
    if (g_page_reader != nullptr && g_page_reader(number, out)) {
        return true;
    }
    // Word 0 means the block has no page record; its list then ends up with the header and the end
    // entry only.
    const uint32_t record = state().instances[number].page_record;
    if (record == 0) {
        return false;
    }
    // For entry 2 the block number is at record + 2, the value number at record + 8 and the label
    // at record + 28, as each label fills 8 words. All fields are overwritten, so nothing a
    // declining reader left in out survives.
    for (uint32_t i = 0; i < 6; ++i) {
        out[i] = {pool_word(record + i), pool_word(record + 6 + i), record + 12 + 8 * i};
    }
    return true;
}

void build_operator_page(ListBuilder& b, int number) {
    OperatorPageEntries entries{};
    if (!operator_page_entries(number, entries)) {
        return;
    }
    for (int i = 0; i < 6 && !b.full(); ++i) {
        const int block = entries[static_cast<size_t>(i)].block;
        const int value = entries[static_cast<size_t>(i)].value;
        const uint32_t label = entries[static_cast<size_t>(i)].label;
        InstanceLayout l{};
        // The range is checked before the lookup because block numbers come from stored page data
        // and may be anything.
        const CatalogueRow* row = block >= 1 && block <= kMaxBlockNumber ? instance_row(block, &l) : nullptr;
        if (block == 0) {
            b.add_item(0, 0, -1, 0, label);
            continue;
        }
        // Value numbers count the short parameters from 1 and then the floats; configuration
        // values cannot be shown. An entry that fits nothing keeps its line as a blank item, so
        // the lines after it do not move up.
        if (row == nullptr || value < 1 || value > row->short_params + row->float_params) {
            ValueDescriptor d{};
            b.add_item(kItemValue | kItemBlank, 0, b.add_descriptor(d), 0, label);
            continue;
        }
        const uint32_t base = state().instances[block].data;
        const int name = build_data().type_name_index[pool_word(base + 2) & 0xFF];
        const int pins = row->analog_inputs + row->digital_inputs + row->analog_outputs + row->digital_outputs;
        ValueDescriptor d{};
        d.write = row->write_param;
        // The descriptor names the block shown on this line, not the block that owns the page.
        d.block_number = static_cast<int16_t>(block);
        int number = 0;
        int text = 0;
        if (value <= row->short_params) {
            d.kind = kDescShort;
            // This is the active copy, unlike in the parameter list, whose descriptors point at
            // the edit copies.
            d.value = base + l.short_params + static_cast<uint32_t>(value - 1);
            d.short_limit = row->limits.shorts ? &row->limits.shorts[value - 1] : nullptr;
            number = 1250 + value - 1;
            text = advance(name, pins + row->float_params + value);
        } else {
            // With 4 short parameters, value 6 gives m = 2: the second float, 2 words behind the
            // first, with item code 1001 and the text pins + 2 steps after the name.
            const int m = value - row->short_params;
            d.kind = kDescFloat;
            d.value = base + l.float_params + static_cast<uint32_t>(2 * (m - 1));
            if (row->limits.floats != nullptr) {
                d.float_limit = b.float_limit(row->limits.floats[m - 1], base);
            }
            number = 1000 + m - 1;
            text = advance(name, pins + m);
        }
        b.add_item(kItemValue, number, b.add_descriptor(d), text, label);
    }
}

// The "DH-Switch" item's write entry: the byte has no code of the device block's own.
uint8_t write_device_byte(const ParameterWriteMessage* m, int16_t* bad) {
    int16_t scratch = 0;
    int16_t* b = bad != nullptr ? bad : &scratch;
    *b = 0;
    // A negative code asks for the present value, which goes into the caller's own message, hence
    // the cast. This comes before the run state test, so reading also works online.
    if (m->code() < 0) {
        const_cast<ParameterWriteMessage*>(m)->put<int16_t>(4, state().device_block.device_byte);
        return kWriteOk;
    }
    if (state().device.run_state == kRunOnline) {
        return kWriteNotNow;
    }
    const int v = m->short_value();
    if (v != 0 && v != 1) {
        *b = 1;
        return kWriteOutOfLimits;
    }
    apply_device_byte(v);
    return kWriteOk;
}

// Configuration items (counted from 1) that the device's interface hardware does not have.
bool left_out(int item, char hardware) {
    // Hardware '0' lacks items 2, 3, 4, 7 and 8, and '1' lacks 2, 3 and 4. '2' has them all, '3'
    // lacks item 3, and '4' lacks 3 and 4.
    if (hardware < '1' && (item == 7 || item == 8)) {
        return true;
    }
    if (hardware < '2') {
        return item >= 2 && item <= 4;
    }
    return (hardware == '3' && item == 3) || (hardware == '4' && (item == 3 || item == 4));
}

// The menu's own texts follow "End" in every table, in the same order; "Ethernet" is the
// 201st of them.
constexpr int kEthernetTextAfterEnd = 201;

// The device data: the device block's configuration values, then offline the "DH-Switch",
// then on devices with a network interface the item that opens the network settings page.
void build_device_data(ListBuilder& b) {
    const CatalogueRow& row = catalogue_row(0);
    // The items below point at pool words, which must hold the present values before the list is
    // read.
    refresh_device_values();
    const int pins = row.analog_inputs + row.digital_inputs + row.analog_outputs + row.digital_outputs;
    int t = advance(build_data().type_name_index[0], pins + row.float_params + row.short_params + row.float_configs);
    const char hardware = hardware_character();
    int last = 3000 - 1;
    for (int n = 0; n < row.short_configs && n < kDeviceSettings && !b.full(); ++n) {
        // The text moves on even for an item that is left out; otherwise the later items would
        // carry the wrong names. Item codes keep their gaps in the same way.
        t = text_after(t);
        if (left_out(n + 1, hardware)) {
            continue;
        }
        ValueDescriptor d{};
        d.kind = kDescShort;
        d.value = kDeviceValues + static_cast<uint32_t>(n);
        d.write = row.write_param;
        d.short_limit = row.limits.shorts ? row.short_config_record(n) : nullptr;
        b.add_item(kItemValue, 3000 + n, b.add_descriptor(d), t);
        last = 3000 + n;
    }
    if (state().device.run_state != kRunOnline && !b.full()) {
        ValueDescriptor d{};
        d.kind = kDescShort;
        d.value = kDeviceByteWord;
        d.write = &write_device_byte;
        d.short_limit = &kDeviceByteLimit;
        // The switch takes the code after the last listed value, or 3000 if none was listed. Its
        // name is the text after the last one walked.
        b.add_item(kItemValue, last + 1, b.add_descriptor(d), text_after(t));
    }
    // Only the ZM84-2 line has the page; the F and X lines' devices keep no network settings.
    if (hardware >= '1' && build_data().line == 'N' && !b.full()) {
        b.add_handler(kNetworkSettingsItem, build_data().end_text_index + kEthernetTextAfterEnd);
    }
}

} // namespace

void refresh_device_values() {
    const WriteEntry read = catalogue_row(0).write_param;
    for (int n = 0; n < kDeviceSettings; ++n) {
        int16_t v = static_cast<int16_t>(device_setting(n));
        if (read != nullptr) {
            // The write entry doubles as the reader: a negative code asks for a value, so setting
            // 2 is read with -3002. If there is no entry or it refuses, the value from
            // device_setting stays.
            ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-(3000 + n)), 0);
            int16_t bad = 0;
            if (read(&m, &bad) == kWriteOk) {
                v = m.short_value();
            }
        }
        pool_word(kDeviceValues + static_cast<uint32_t>(n)) = v;
    }
    pool_word(kDeviceByteWord) = state().device_block.device_byte;
}

void set_operator_page_reader(OperatorPageReader reader) { g_page_reader = reader; }

// status must not be null. The instance is looked up before the kind is checked, so an empty slot
// with a bad kind gives -1. Neither failure touches a list.
int build_item_list(int kind, int number, int16_t* status) {
    *status = 0;
    if (number == 0 && kind == kListConfiguration) {
        ListBuilder b{state().lists[kListConfiguration], 0};
        b.start();
        build_device_data(b);
        b.finish();
        *status = 1;
        return 1;
    }
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(number, &l);
    if (row == nullptr) {
        *status = -1;
        return -1;
    }
    if (kind < 0 || kind > 3) {
        *status = -2;
        return -2;
    }
    ServerState& s = state();
    const uint32_t base = s.instances[number].data;
    // The low byte of the instance's third word selects the type's name, where all text walks
    // start.
    const int name = build_data().type_name_index[s.data_pool[base + 2] & 0xFF];
    ListBuilder b{s.lists[kind], number};
    b.start();
    switch (kind) {
    case kListPins:
        build_pins(b, *row, l, base, name);
        break;
    case kListParameters:
        build_parameters(b, *row, l, base, name);
        break;
    case kListConfiguration:
        build_configuration(b, *row, l, base, name);
        break;
    default:
        build_operator_page(b, number);
        break;
    }
    b.finish();
    *status = 1;
    return 1;
}

int16_t float_decimals(const ItemList& list, const ValueDescriptor& d) {
    if (d.float_limit < 0) {
        return 3;
    }
    const FloatLimitCopy& c = list.float_limits[d.float_limit];
    if (!c.has_decimals) {
        return 3;
    }
    // The word is read at each call, so a change of decimals in the instance shows without
    // rebuilding the list. The mask keeps the result within 0 to 3 whatever the word holds.
    if (c.decimals_in_instance) {
        return static_cast<int16_t>(pool_word(c.decimals_word) & 3);
    }
    return static_cast<int16_t>(c.decimals_code & 3);
}

} // namespace zm::blockserver
