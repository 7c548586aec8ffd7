// The exported block-server interface: one selected type at a time, answered from the
// scratch instance 100 and its item lists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "blockserver/core/device_options.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/text_table.h"
#include "include/zb84_blockserver.h"

namespace zm::blockserver {
namespace {

// Size limit passed along with every short and long text buffer, so a caller has to supply buffers
// of ZB84_TEXT_BUFFER characters for both.
constexpr int kText = ZB84_TEXT_BUFFER;
// Text-field values are copied out at this full size whatever the length of the text, so the
// receiving buffer needs all of these bytes.
constexpr int kTextValue = ZB84_TEXT_VALUE_BUFFER;

// Keeps the low 16 bits and reads them as signed: 65537 becomes 1 and 65535 becomes -1. The
// exports narrow their 32-bit arguments this way before any range check sees them.
int16_t low16(int32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// Which list and which part of it holds a value_kind.
int list_of(int kind) {
    // Everything that is not a configuration or parameter value lands in the pin list,
    // ZB84_TEXT_FIELD included. Text fields have no list items, so callers branch them off before
    // they look up an item.
    switch (kind) {
    case ZB84_SHORT_CONFIG:
    case ZB84_FLOAT_CONFIG:
        return kListConfiguration;
    case ZB84_SHORT_PARAM:
    case ZB84_FLOAT_PARAM:
        return kListParameters;
    default:
        return kListPins;
    }
}

// A data position of 0 marks an instance that has not been created.
bool scratch_exists() { return state().instances[kScratchInstance].data != 0; }

// The common index check of every export that takes a kind and an index.
bool check_value_index(int kind, int index) {
    const Selection& sel = state().selection;
    // The type test comes first because counts and item positions only describe a type while one
    // is selected. Kinds run from 1 to 9, and the kind is checked here before it indexes counts
    // below.
    if (sel.type < 0 || !scratch_exists() || index < 0 || kind < 1 || kind > 9) {
        return false;
    }
    // Indexes are zero-based: with a count of 3, indexes 0 to 2 pass and 3 is refused. A kind the
    // type does not have has count 0, so no index passes.
    return index + 1 <= sel.counts[kind];
}

// Turns a kind and a zero-based index into a list position by adding the kind's first item.
// Nothing is range-checked here, so the index must already have passed check_value_index or be
// bounded by the type's own counts.
const MenuItem& item_of(int kind, int index) {
    const Selection& sel = state().selection;
    return state().lists[list_of(kind)].items[sel.first_item[kind] + index];
}

const ValueDescriptor* descriptor_of(int kind, int index) {
    const MenuItem& item = item_of(kind, index);
    // A negative descriptor index marks an item without a value behind it, such as one that
    // carries only a name.
    if (item.descriptor < 0) {
        return nullptr;
    }
    return &state().lists[list_of(kind)].descriptors[item.descriptor];
}

// Follows two links, item to descriptor and descriptor to limit copy. Null means the value has no
// float limit, and the minimum and maximum exports then answer 0.
const FloatLimitCopy* float_limit_of(int kind, int index) {
    const ValueDescriptor* d = descriptor_of(kind, index);
    if (d == nullptr || d->float_limit < 0) {
        return nullptr;
    }
    return &state().lists[list_of(kind)].float_limits[d->float_limit];
}

// Choice texts of a short value: the first text index and the count, or (0, 0).
void choice_texts(int kind, int index, int* base, int* count) {
    // The texts of a value lie in a row: its name at t, the choice count at t + 1 and the choices
    // from t + 2. With the name at 40 and three choices, the count is read at 41 and the base
    // becomes 42.
    const int t = item_of(kind, index).text;
    const int n = get_choice_count(t + 1);
    *base = n > 0 ? t + 2 : 0;
    *count = n;
}

bool is_choice_value(int kind, int index) {
    // Only short values can be choices, so floats and text fields leave before their items are
    // looked up.
    if (kind != ZB84_SHORT_CONFIG && kind != ZB84_SHORT_PARAM) {
        return false;
    }
    const ValueDescriptor* d = descriptor_of(kind, index);
    // An enumerated limit is enough on its own, even when the value has no choice texts. Its
    // numbers are then shown in the "#v" form.
    if (d != nullptr && d->short_limit != nullptr && d->short_limit->enumerated()) {
        return true;
    }
    int base = 0;
    int count = 0;
    choice_texts(kind, index, &base, &count);
    return count > 0;
}

// Choice text v of a value, or "#v" when v is not one of its choice texts.
void choice_value_texts(int base, int count, int v, char* short_text, char* long_text) {
    // v counts from the first choice text: with base 42 and count 3, v = 2 gives text 44, while v
    // = 3 gives "#3" in both buffers. Base 0 means there are no choice texts at all.
    if (base != 0 && v >= 0 && v < count) {
        split_short_long(get_text(base + v), short_text, long_text, kText);
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "#%d", v);
    copy_text(short_text, number, kText);
    copy_text(long_text, number, kText);
}

// Text-field names follow the last named pin or value of the type.
int text_field_name(int index) {
    const Selection& sel = state().selection;
    // The first kind in this order that the type has decides, and its last item supplies the
    // starting text. A type with one short configuration and two float parameters therefore starts
    // from the short configuration.
    static constexpr int kOrder[] = {ZB84_SHORT_CONFIG,   ZB84_FLOAT_CONFIG,  ZB84_SHORT_PARAM,
                                     ZB84_FLOAT_PARAM,    ZB84_DIGITAL_OUTPUT, ZB84_ANALOG_OUTPUT,
                                     ZB84_DIGITAL_INPUT,  ZB84_ANALOG_INPUT};
    // Starting point for a type without any values or pins: its own name.
    int t = build_data().type_name_index[sel.type & 0xFF];
    for (int kind : kOrder) {
        if (sel.counts[kind] > 0) {
            t = item_of(kind, sel.counts[kind] - 1).text;
            break;
        }
    }
    return text_after(t) + index;
}

// Longest text allowed in the field with this zero-based index. For types 96 and 98 it depends on
// configuration values in the edit copy, so the answer can change after dll_set_value.
int16_t text_field_max(int index) {
    const int type = state().selection.type;
    if (index == 0) {
        return 16;
    }
    // Reads a short configuration value through the export, which also checks the index. The -1
    // for a refused index is treated by the callers below as a length of 0.
    auto config = [](int n) -> int {
        int16_t v = 0;
        if (dll_get_value(ZB84_SHORT_CONFIG, n, &v, nullptr, nullptr) != 0) {
            return -1;
        }
        return v;
    };
    switch (type) {
    case 90:
    case 91:
    case 93:
        return 7;
    case 96: {
        // Fields after the first go in pairs sharing one configuration value: indexes 1 and 2 read
        // configuration 6, indexes 3 and 4 read configuration 7. A zero there gives the pair
        // lengths 8 and 6, anything else gives 16 to both.
        const int v = config((index + 1) / 2 + 5);
        if (v < 0) {
            return 0;
        }
        return v != 0 ? 16 : (index % 2 == 1 ? 8 : 6);
    }
    case 97:
    case 99:
        return 6;
    case 98: {
        // Pairs again, but each takes every second configuration: indexes 1 and 2 read
        // configuration 0, indexes 3 and 4 read configuration 2. Zero gives 16 to the odd index
        // and nothing to the even one; otherwise both get 6.
        const int v = config(2 * ((index - 1) / 2));
        if (v < 0) {
            return 0;
        }
        return v != 0 ? 6 : (index % 2 == 1 ? 16 : 0);
    }
    default:
        return 16;
    }
}

// Reads one value of instance 100 (edit copy) into a caller buffer.
void read_value(int kind, int index, void* value) {
    if (kind == ZB84_TEXT_FIELD) {
        uint32_t word = 0;
        text_field_ptr(kScratchInstance, index + 1, &word);
        char text[kTextValue];
        // A stored text may fill all 16 characters and then has no terminator in the pool, so one
        // is added in the local copy.
        std::memcpy(text, &state().data_pool[word], 16);
        text[16] = '\0';
        std::memcpy(value, text, kTextValue);
        return;
    }
    const ValueDescriptor* d = descriptor_of(kind, index);
    if (kind == ZB84_FLOAT_CONFIG || kind == ZB84_FLOAT_PARAM) {
        const float f = pool_float(d->value);
        // The caller's buffer is untyped, so the bytes are copied rather than assigned through a
        // cast pointer, which would assume its alignment and type.
        std::memcpy(value, &f, sizeof f);
    } else {
        const int16_t v = pool_word(d->value);
        std::memcpy(value, &v, sizeof v);
    }
}

// The requirement estimate of a selection: the larger of a size-based and a content-based
// figure, each stored as a 32-bit float.
void estimate_requirement(Selection& sel) {
    const float f1 = 0.08336112f;
    const float f2 = 0.07891476f;
    // Adding 1 here and truncating at the end rounds up. An instance size of 100 gives 104 *
    // 0.08336112 + 1, about 9.67, which is stored as 9 if the content figure is smaller.
    sel.estimate1 = static_cast<float>(sel.instance_size + 4) * f1 + 1.0f;
    // Weighted sum of what the block holds, plus a fixed 25. Two analog inputs, one digital input
    // and one float parameter give 6 + 3 + 4 + 25 = 38, or about 4.0 after scaling.
    const int content = 3 * sel.counts[ZB84_ANALOG_INPUT] + 3 * sel.counts[ZB84_DIGITAL_INPUT] +
                        sel.counts[ZB84_SHORT_PARAM] + 2 * sel.counts[ZB84_SHORT_CONFIG] +
                        4 * sel.counts[ZB84_FLOAT_CONFIG] + 16 * sel.counts[ZB84_TEXT_FIELD] +
                        4 * sel.counts[ZB84_FLOAT_PARAM] + 2 * sel.initialised_locals + 25;
    sel.estimate2 = static_cast<float>(content) * f2 + 1.0f;
    const float larger = sel.estimate1 > sel.estimate2 ? sel.estimate1 : sel.estimate2;
    sel.requirement = static_cast<int16_t>(std::trunc(larger));
}

bool type_accepted(int type) {
    if (type < 1 || type > 255 || (type >= 130 && type <= 149)) {
        return false;
    }
    const int16_t* a = build_data().accept;
    // The accept list holds inclusive from-to pairs and ends at a 0 in a from position: 10, 20,
    // 40, 40, 0 accepts 10 to 20 and 40. The first pair containing the type settles it, and the
    // type must also have a block template.
    for (int i = 0; a[i] != 0; i += 2) {
        if (type >= a[i] && type <= a[i + 1]) {
            return catalogue_row(type).block_template != nullptr;
        }
    }
    return false;
}

// Builds the scratch instance for a type, then its three item lists, and fills the selection from
// the catalogue row. Returns 0, or -1 with no type selected.
int16_t select_function(int type) {
    ServerState& s = state();
    // Dropped before anything can fail and set again only at the very end, so after a failure the
    // exports that test the type refuse to answer from a half-built selection.
    s.selection.type = -1;
    if (!type_accepted(type)) {
        return -1;
    }
    clear_engineering();
    if (create_block_instance(type, kScratchInstance) != 0) {
        return -1;
    }
    int16_t status = 0;
    for (int kind : {kListConfiguration, kListParameters, kListPins}) {
        build_item_list(kind, kScratchInstance, &status);
        // Status 1 means the list was built. All three lists are needed, since values, limits and
        // pin names are looked up in them later.
        if (status != 1) {
            return -1;
        }
    }
    const CatalogueRow& row = catalogue_row(type);
    Selection& sel = s.selection;
    // Cleared first so that nothing of the previously selected type remains in a kind.
    sel.counts = {};
    sel.counts[ZB84_SHORT_CONFIG] = row.short_configs;
    sel.counts[ZB84_FLOAT_CONFIG] = row.float_configs;
    sel.counts[ZB84_SHORT_PARAM] = row.short_params;
    sel.counts[ZB84_FLOAT_PARAM] = row.float_params;
    sel.counts[ZB84_TEXT_FIELD] = row.text_fields;
    sel.counts[ZB84_ANALOG_INPUT] = row.analog_inputs;
    sel.counts[ZB84_DIGITAL_INPUT] = row.digital_inputs;
    sel.counts[ZB84_ANALOG_OUTPUT] = row.analog_outputs;
    sel.counts[ZB84_DIGITAL_OUTPUT] = row.digital_outputs;
    // Items follow the header: shorts before floats, pins in list order.
    sel.first_item = {};
    // Item 0 of each list is its header, so the first real item is number 1. With three short
    // configurations the float configurations start at 4.
    sel.first_item[ZB84_SHORT_CONFIG] = 1;
    sel.first_item[ZB84_FLOAT_CONFIG] = static_cast<int16_t>(1 + row.short_configs);
    sel.first_item[ZB84_SHORT_PARAM] = 1;
    sel.first_item[ZB84_FLOAT_PARAM] = static_cast<int16_t>(1 + row.short_params);
    sel.first_item[ZB84_ANALOG_INPUT] = 1;
    // Pins lie in the order analog inputs, digital inputs, analog outputs, digital outputs. With
    // 2, 3 and 1 of the first three, the last three groups start at 3, 6 and 7.
    sel.first_item[ZB84_DIGITAL_INPUT] = static_cast<int16_t>(1 + row.analog_inputs);
    sel.first_item[ZB84_ANALOG_OUTPUT] = static_cast<int16_t>(1 + row.analog_inputs + row.digital_inputs);
    sel.first_item[ZB84_DIGITAL_OUTPUT] =
        static_cast<int16_t>(1 + row.analog_inputs + row.digital_inputs + row.analog_outputs);
    sel.ranges = row.block_number_ranges;
    sel.resource_id = row.resource_id;
    sel.cost = row.cost;
    sel.palette_group = row.palette_group;
    const TemplateInfo info = read_template(row.block_template);
    sel.initialised_locals = info.initialised_locals;
    sel.reserved_locals = info.reserved_locals;
    sel.instance_size = info.size;
    // Needs the counts, the instance size and the initialised locals, so it has to follow all of
    // those assignments.
    estimate_requirement(sel);
    // The defaults are a snapshot of the new instance, taken before dll_set_value can change it.
    // read_value is called directly because the exports would still refuse while the type is -1.
    // It relies on first_item being filled in above.
    for (int i = 0; i < row.short_configs; ++i) {
        read_value(ZB84_SHORT_CONFIG, i, &sel.short_config_defaults[i]);
    }
    for (int i = 0; i < row.float_configs; ++i) {
        read_value(ZB84_FLOAT_CONFIG, i, &sel.float_config_defaults[i]);
    }
    for (int i = 0; i < row.short_params; ++i) {
        read_value(ZB84_SHORT_PARAM, i, &sel.short_param_defaults[i]);
    }
    for (int i = 0; i < row.float_params; ++i) {
        read_value(ZB84_FLOAT_PARAM, i, &sel.float_param_defaults[i]);
    }
    for (int i = 0; i < row.text_fields; ++i) {
        char text[kTextValue];
        read_value(ZB84_TEXT_FIELD, i, text);
        // Only the 16 characters are kept; dll_get_value_default adds the terminator again.
        std::memcpy(sel.text_defaults[i].data(), text, 16);
    }
    // Makes the selection visible to the exports, so it must stay the last step.
    sel.type = static_cast<int16_t>(type);
    return 0;
}

} // namespace
} // namespace zm::blockserver

using namespace zm::blockserver;

extern "C" {

int16_t dll_set_hardware(int32_t a, int32_t b, int32_t c) { return set_hardware(low16(a), low16(b), low16(c)); }

int16_t dll_set_hardware2(int32_t d, int32_t e, int32_t c) {
    return set_hardware2(low16(d), low16(e), low16(c));
}

int16_t dll_set_language(int32_t lang) {
    // Only the low byte is kept and no range is checked, so 256 selects language 0.
    // dll_get_menu_text deals with values above 2 itself.
    state().language = static_cast<uint8_t>(lang & 0xFF);
    return 0;
}

int16_t dll_set_function(int32_t type) { return select_function(low16(type)); }

int16_t dll_get_function_text(char* short_text, char* long_text) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    split_short_long(get_text(build_data().type_name_index[sel.type]), short_text, long_text, kText);
    return 0;
}

int16_t dll_get_value_count(int16_t* sc, int16_t* fc, int16_t* sp, int16_t* fp, int16_t* tx) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *sc = sel.counts[ZB84_SHORT_CONFIG];
    *fc = sel.counts[ZB84_FLOAT_CONFIG];
    *sp = sel.counts[ZB84_SHORT_PARAM];
    *fp = sel.counts[ZB84_FLOAT_PARAM];
    *tx = sel.counts[ZB84_TEXT_FIELD];
    return 0;
}

// Writes into the edit copy of the scratch instance. The defaults captured at selection stay as
// they were.
int16_t dll_set_value(int32_t kind32, int32_t index32, const void* value) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    // Pins are named and counted but hold no value to set. The comparison works because the pin
    // kinds are numbered above ZB84_TEXT_FIELD.
    if (!check_value_index(kind, index) || kind > ZB84_TEXT_FIELD) {
        return -1;
    }
    if (kind == ZB84_TEXT_FIELD) {
        uint32_t word = 0;
        text_field_ptr(kScratchInstance, index + 1, &word);
        // strncpy semantics: stop at the caller's NUL, never read past 16 characters.
        char text[16] = {};
        const char* src = static_cast<const char*>(value);
        for (int i = 0; i < 16 && src[i] != '\0'; ++i) {
            text[i] = src[i];
        }
        // All 16 characters are written, padded with zeros, so a short text leaves no tail of a
        // longer one: "AB" over "HELLO" stores "AB" and 14 zeros.
        std::memcpy(&state().data_pool[word], text, 16);
        return 0;
    }
    const ValueDescriptor* d = descriptor_of(kind, index);
    if (kind == ZB84_FLOAT_CONFIG || kind == ZB84_FLOAT_PARAM) {
        float f;
        std::memcpy(&f, value, sizeof f);
        set_pool_float(d->value, f);
    } else {
        int16_t v;
        std::memcpy(&v, value, sizeof v);
        pool_word(d->value) = v;
    }
    return 0;
}

int16_t dll_get_value(int32_t kind32, int32_t index32, void* value, char* short_text, char* long_text) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    if (!check_value_index(kind, index) || kind > ZB84_TEXT_FIELD) {
        return -1;
    }
    read_value(kind, index, value);
    // The two text buffers are written only for choice values; for all others they keep what the
    // caller had in them.
    if (is_choice_value(kind, index)) {
        int16_t v = 0;
        std::memcpy(&v, value, sizeof v);
        int base = 0;
        int count = 0;
        choice_texts(kind, index, &base, &count);
        choice_value_texts(base, count, v, short_text, long_text);
    }
    return 0;
}

int16_t dll_get_value_text(int32_t kind32, int32_t index32, char* short_text, char* long_text) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    // Unlike the value exports, this one also accepts the pin kinds, because pins have names too.
    if (!check_value_index(kind, index)) {
        return -1;
    }
    const int t = kind == ZB84_TEXT_FIELD ? text_field_name(index) : item_of(kind, index).text;
    split_short_long(get_text(t), short_text, long_text, kText);
    return 0;
}

int16_t dll_get_value_default(int32_t kind32, int32_t index32, void* value, int16_t* decimals) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    if (!check_value_index(kind, index) || kind > ZB84_TEXT_FIELD) {
        return -1;
    }
    const Selection& sel = state().selection;
    int16_t dec = 0;
    switch (kind) {
    case ZB84_SHORT_CONFIG:
        std::memcpy(value, &sel.short_config_defaults[index], sizeof(int16_t));
        break;
    case ZB84_SHORT_PARAM:
        std::memcpy(value, &sel.short_param_defaults[index], sizeof(int16_t));
        break;
    case ZB84_FLOAT_CONFIG:
    case ZB84_FLOAT_PARAM: {
        const float f = kind == ZB84_FLOAT_CONFIG ? sel.float_config_defaults[index] : sel.float_param_defaults[index];
        std::memcpy(value, &f, sizeof f);
        const ValueDescriptor* d = descriptor_of(kind, index);
        // Decimals come from the value's descriptor, or are 3 without one. Short values and text
        // fields report 0.
        dec = d != nullptr ? float_decimals(state().lists[list_of(kind)], *d) : 3;
        break;
    }
    default: {
        char text[kTextValue];
        std::memcpy(text, sel.text_defaults[index].data(), 16);
        text[16] = '\0';
        std::memcpy(value, text, kTextValue);
        break;
    }
    }
    *decimals = dec;
    return 0;
}

int16_t dll_get_value_min(int32_t kind32, int32_t index32, void* min, int16_t* off_allowed, int16_t* choice) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    if (!check_value_index(kind, index) || kind > ZB84_TEXT_FIELD) {
        return -1;
    }
    int16_t off = 0;
    int16_t is_choice = 0;
    if (kind == ZB84_SHORT_CONFIG || kind == ZB84_SHORT_PARAM) {
        const ValueDescriptor* d = descriptor_of(kind, index);
        const ShortLimitRecord* r = d != nullptr ? d->short_limit : nullptr;
        int16_t v = 0;
        if (r != nullptr) {
            // A limit callback takes precedence over the stored minimum, but not for enumerated
            // values. Without a limit record the minimum is 0.
            v = (!r->enumerated() && r->min_fn != nullptr) ? r->min_fn(kScratchInstance) : r->min;
            // Whether "off" is allowed is read from the stored minimum, not from v, because a
            // callback may have replaced v with a computed figure. The float branch uses
            // stored_min for the same reason.
            off = r->min == kOffValue ? 1 : 0;
        }
        is_choice = is_choice_value(kind, index) ? 1 : 0;
        std::memcpy(min, &v, sizeof v);
    } else if (kind == ZB84_TEXT_FIELD) {
        const int16_t v = 0;
        std::memcpy(min, &v, sizeof v);
    } else {
        const FloatLimitCopy* c = float_limit_of(kind, index);
        float f = 0;
        if (c != nullptr) {
            f = c->min_fn != nullptr ? c->min_fn(kScratchInstance) : c->min;
            off = c->stored_min == kOffFloat ? 1 : 0;
        }
        std::memcpy(min, &f, sizeof f);
    }
    *off_allowed = off;
    *choice = is_choice;
    return 0;
}

int16_t dll_get_value_max(int32_t kind32, int32_t index32, void* max) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    if (!check_value_index(kind, index) || kind > ZB84_TEXT_FIELD) {
        return -1;
    }
    if (kind == ZB84_SHORT_CONFIG || kind == ZB84_SHORT_PARAM) {
        const ValueDescriptor* d = descriptor_of(kind, index);
        const ShortLimitRecord* r = d != nullptr ? d->short_limit : nullptr;
        int16_t v = 0;
        if (r != nullptr) {
            if (r->enumerated()) {
                // An enumerated value has no numeric upper limit to report, so the marker
                // kEnumerated is returned and its values are walked with dll_get_value_first and
                // dll_get_value_next.
                v = kEnumerated;
            } else {
                v = r->max_fn != nullptr ? r->max_fn(kScratchInstance) : r->max;
            }
        }
        std::memcpy(max, &v, sizeof v);
    } else if (kind == ZB84_TEXT_FIELD) {
        const int16_t v = text_field_max(index);
        std::memcpy(max, &v, sizeof v);
    } else {
        const FloatLimitCopy* c = float_limit_of(kind, index);
        float f = 0;
        if (c != nullptr) {
            f = c->max_fn != nullptr ? c->max_fn(kScratchInstance) : c->max;
        }
        std::memcpy(max, &f, sizeof f);
    }
    return 0;
}

// Starts a walk over the choices of a short value and delivers the first one. There is a single
// walk in the shared state, so starting another replaces the one in progress.
int16_t dll_get_value_first(int32_t kind32, int32_t index32, int16_t* value, char* short_text,
                            char* long_text) {
    const int kind = low16(kind32);
    const int index = low16(index32);
    if (!check_value_index(kind, index) || (kind != ZB84_SHORT_CONFIG && kind != ZB84_SHORT_PARAM)) {
        return -1;
    }
    if (!is_choice_value(kind, index)) {
        return -1;
    }
    ChoiceWalk& walk = state().walk;
    walk = ChoiceWalk{};
    int base = 0;
    int count = 0;
    choice_texts(kind, index, &base, &count);
    walk.text_base = static_cast<int16_t>(base);
    walk.text_count = static_cast<int16_t>(count);
    const ShortLimitRecord* r = descriptor_of(kind, index)->short_limit;
    int16_t v = 0;
    // Both callbacks are required, because dll_get_value_next would otherwise have no way to
    // continue from the first value.
    if (r != nullptr && r->enumerated() && r->first_fn != nullptr && r->next_fn != nullptr) {
        walk.first = r->first_fn;
        walk.next = r->next_fn;
        v = walk.first(kScratchInstance, 0);
    } else if (r != nullptr && r->enumerated()) {
        // An enumerated value whose callbacks are not built yet walks its choice texts.
        walk.upper = static_cast<int16_t>(count - 1);
    } else {
        // Plain choices count up from the stored minimum to the reported maximum: limits 1 and 3
        // deliver 1, 2 and 3.
        v = r != nullptr ? r->min : 0;
        if (walk.text_base != 0) {
            dll_get_value_max(kind, index, &walk.upper);
        }
    }
    walk.active = true;
    *value = v;
    choice_value_texts(walk.text_base, walk.text_count, v, short_text, long_text);
    return 0;
}

// The value argument goes both ways: the caller passes back the previous value and receives its
// successor. At the end it is left unchanged and -1 is returned.
int16_t dll_get_value_next(int16_t* value, char* short_text, char* long_text) {
    ChoiceWalk& walk = state().walk;
    if (!walk.active) {
        return -1;
    }
    int v = 0;
    bool end = false;
    if (walk.next != nullptr) {
        v = walk.next(kScratchInstance, *value);
        // A callback signals the end by returning the value it was given.
        end = v == *value;
    } else if (walk.text_base == 0) {
        end = true;
    } else {
        // Computed as int, so a step beyond 32767 exceeds the 16-bit upper limit and ends the walk
        // instead of wrapping round.
        v = *value + 1;
        end = v > walk.upper;
    }
    if (end) {
        // Clearing the walk makes further calls return -1 until dll_get_value_first starts a new
        // one.
        walk = ChoiceWalk{};
        return -1;
    }
    *value = static_cast<int16_t>(v);
    choice_value_texts(walk.text_base, walk.text_count, v, short_text, long_text);
    return 0;
}

int16_t dll_get_pin_count(int16_t* ai, int16_t* di, int16_t* ao, int16_t* dout) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *ai = sel.counts[ZB84_ANALOG_INPUT];
    *di = sel.counts[ZB84_DIGITAL_INPUT];
    *ao = sel.counts[ZB84_ANALOG_OUTPUT];
    *dout = sel.counts[ZB84_DIGITAL_OUTPUT];
    return 0;
}

// Hands out the selection's pointer to the block number ranges, not a copy, so the caller may only
// read through it and must not free it.
int16_t dll_get_block_info(const int16_t** ranges) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *ranges = sel.ranges;
    return 0;
}

// The 50-byte rows of the smallest X builds hold one range per type.
int16_t dll_get_block_range(int16_t* from, int16_t* to) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *from = sel.ranges[0];
    *to = sel.ranges[1];
    return 0;
}

// The estimate is the truncated larger figure worked out when the type was selected; changing
// values afterwards does not alter it.
int16_t dll_get_requirements(int16_t* resource_id, int16_t* estimate, int16_t* cost) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *resource_id = sel.resource_id;
    *estimate = sel.requirement;
    *cost = sel.cost;
    return 0;
}

int16_t dll_get_locals(int16_t* n_reserved, int16_t* n_initialised, int16_t* size) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *n_reserved = sel.reserved_locals;
    *n_initialised = sel.initialised_locals;
    *size = sel.instance_size;
    return 0;
}

int16_t dll_get_menu_no(int16_t* group) {
    const Selection& sel = state().selection;
    if (sel.type < 0) {
        return -1;
    }
    *group = sel.palette_group;
    return 0;
}

// Needs no selected type, only the language and the palette of the build.
int16_t dll_get_menu_text(int32_t number32, char* text) {
    const uint8_t chosen = state().language;
    // Here the call reports success although the caller's text buffer is not touched.
    if (chosen > 2 && build_data().languages == 3) {
        return 0;
    }
    const int lang = text_language(chosen);
    const BuildData& b = build_data();
    int number = low16(number32);
    // Numbers above 100 are shifted down by the build's offset before the lookup: with an offset
    // of 50, 120 means entry 70. Valid entries run from 1 to palette_count - 1.
    if (number > 100) {
        number -= b.menu_offset;
    }
    // A number that names no palette entry gets an empty text.
    const char* entry = number >= 1 && number < b.palette_count ? b.palette[lang][number] : "";
    copy_text(text, entry, kText);
    return 0;
}

} // extern "C"
