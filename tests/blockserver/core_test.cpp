// The block server's core with the N03 catalogue linked in: the generated tables, instance
// creation, item lists and text lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/text_table.h"
#include "include/zb84_blockserver.h"

// Choice callbacks of the remote analog input slot, defined here so that a walk through
// callbacks can be watched.
namespace zm::blocks {
// Allowed values 1, 3 and 200; the callbacks keep the rules every block unit keeps.
int g_choice_calls = 0;
// Steps one place back in the list: 200 gives 3, 3 gives 1, and 1 gives itself. Called again and
// again, it settles on 1, the start of the list, from whichever allowed value it was given; a
// number that is not allowed goes to 1 at once.
int16_t qm_ai_styp1_and_styp2_first(int16_t, int16_t v) {
    ++g_choice_calls;
    return v == 200 ? 3 : v == 3 ? 1 : 1;
}
// Steps one place forward: 1, 3, 200. The last value returns itself, and that repeat is the sign
// that the list has ended; a callback that wrapped round to 1 here would give the walk no end. A
// number off the list restarts at 1.
int16_t qm_ai_styp1_and_styp2_next(int16_t, int16_t v) {
    ++g_choice_calls;
    return v == 1 ? 3 : v == 3 ? 200 : v == 200 ? 200 : 1;
}
} // namespace zm::blocks

namespace zm::blockserver {
namespace {

// The tests share one server state, reached through state(), so it is reset before each of them.
// The exact pool positions and fill levels checked below hold only from that fresh start.
class Core : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
};

// What each build's tables must come to.
struct BuildFacts {
    // Entries in one language's table, counting the marker entries that carry no text.
    int text_count;
    // Catalogue rows that have a block template.
    int types;
};

// Chooses the numbers by the build's name. A name other than the two tested falls through to the
// last pair, so a further build needs its own branch here.
BuildFacts facts() {
    const std::string name = build_data().name;
    if (name == "ZB84N02") {
        return {5305, 134};
    }
    if (name == "ZB84N01") {
        return {5017, 121};
    }
    return {5527, 140};
}

// Works out a record's length in 16-bit words from the counts in its row. Parameters and
// configurations are stored twice, so a float takes 2 x 2 words and a short 2 x 1: three float
// parameters and one short come to 12 + 2 = 14 words. The sizes of the two groups of locals are
// taken from the template itself, as the row is not asked for them.
int expected_size(const CatalogueRow& r, const TemplateInfo& info) {
    return 17 + 2 * r.analog_outputs + r.digital_outputs + 2 * r.analog_inputs + 2 * r.digital_inputs +
           4 * r.float_params + 2 * r.short_params + 4 * r.float_configs + 2 * r.short_configs +
           8 * r.text_fields + info.initialised_locals + info.reserved_locals;
}

// Checks each template against the catalogue row that points to it. The two state the same counts
// separately, so a change to one without the other shows up here.
TEST_F(Core, TemplatesAgreeWithTheirRows) {
    int types = 0;
    for (int t = 0; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr) {
            continue;
        }
        ++types;
        SCOPED_TRACE(t);
        const int16_t* w = r.block_template;
        const TemplateInfo info = read_template(w);
        EXPECT_EQ(info.size, expected_size(r, info));
        EXPECT_EQ(w[tmpl::kType], t);
        EXPECT_EQ(w[tmpl::kAnalogOutputs], r.analog_outputs);
        EXPECT_EQ(w[tmpl::kDigitalOutputs], r.digital_outputs);
        EXPECT_EQ(w[tmpl::kAnalogInputs], r.analog_inputs);
        EXPECT_EQ(w[tmpl::kDigitalInputs], r.digital_inputs);
        // The pin counts above sit at fixed positions, but from here on the members of info are
        // themselves positions: each gives the word of the template that holds the count of its
        // group.
        EXPECT_EQ(w[info.float_params], r.float_params);
        EXPECT_EQ(w[info.short_params], r.short_params);
        EXPECT_EQ(w[info.float_configs], r.float_configs);
        EXPECT_EQ(w[info.short_configs], r.short_configs);
        EXPECT_EQ(w[info.text_fields], r.text_fields);
        // The size comparison above would still balance with a negative number of reserved words,
        // so the sign needs a check of its own.
        EXPECT_GE(info.reserved_locals, 0);
    }
    EXPECT_EQ(types, facts().types);
    EXPECT_EQ(catalogue_row(0).block_template, nullptr) << "the device block has no template";
}

// Walks the text table in type order and expects each type's texts to begin exactly where those of
// the type before it stop. A text added or dropped for one type therefore shows as a wrong start
// for the next one.
TEST_F(Core, TextTablesWalkFromTypeToType) {
    const BuildData& b = build_data();
    ASSERT_EQ(b.text_count, facts().text_count);
    // The closing block of general texts is the last 261 entries, beginning with the "End" text:
    // with 5527 entries it starts at 5266. Other code adds fixed offsets to this start, such as
    // the 201 used further down.
    ASSERT_EQ(b.end_text_index, b.text_count - 261);
    int previous_end = 0;
    for (int t = 1; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr) {
            continue;
        }
        const int name = b.type_name_index[t];
        if (previous_end != 0) {
            EXPECT_EQ(name, previous_end) << "type " << t << " does not start where the previous type ends";
        } else {
            EXPECT_EQ(name, 92);
        }
        int at = name;
        // Text fields are left out of this sum because they are not stepped over with text_after;
        // they are added as a plain number, one entry each, after the loop.
        const int entries = r.analog_inputs + r.digital_inputs + r.analog_outputs + r.digital_outputs +
                            r.float_params + r.short_params + r.float_configs + r.short_configs;
        for (int i = 0; i < entries; ++i) {
            at = text_after(at);
        }
        // The walk began on the type's name, so after the loop it stands on the last entry and not
        // behind it. One more step passes that entry, and the text fields follow.
        previous_end = text_after(at) + r.text_fields;
    }
    EXPECT_LE(previous_end, b.end_text_index);
    for (int lang = 0; lang < 3; ++lang) {
        for (int i = 0; i < b.text_count; ++i) {
            const bool marker = b.markers[i] != 0;
            // One marker table serves all three languages, so an entry without text must be empty
            // in each of them. This keeps an index valid whichever language is selected.
            EXPECT_EQ(b.texts[lang][i] == nullptr, marker) << "entry " << i << " language " << lang;
            if (!marker) {
                EXPECT_LE(std::strlen(b.texts[lang][i]), 68u) << "entry " << i;
            }
        }
    }
    const char* end[] = {"Ende", "End", "Fin"};
    for (int lang = 0; lang < 3; ++lang) {
        // Language 0 is German, 1 English and 2 French. Index 0, the first index past the table
        // and a negative index must all give "null" in each language instead of reaching outside
        // the table.
        state().language = static_cast<uint8_t>(lang);
        EXPECT_STREQ(get_text(b.end_text_index), end[lang]);
        EXPECT_STREQ(get_text(0), "null");
        EXPECT_STREQ(get_text(b.text_count), "null");
        EXPECT_STREQ(get_text(-3), "null");
    }
    // Entries other parts address by number.
    state().language = 1;
    EXPECT_STREQ(get_text(88), "DH-Switch");
    // Two choices counted at 89 leave entries 90 and 91 before the first type name at 92.
    EXPECT_EQ(get_choice_count(89), 2);
    EXPECT_STREQ(get_text(b.end_text_index + 201), "Ethernet");
}

// Creates one instance of each type and compares the values copied into the pool with the limits
// in its row. The values are read through the pointer accessors, so their numbering is exercised
// as well.
TEST_F(Core, DefaultsLieWithinTheirStoredLimits) {
    for (int t = 1; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr) {
            continue;
        }
        ASSERT_EQ(create_block_instance(t, 1), 0);
        for (int n = 1; n <= r.short_params + r.short_configs; ++n) {
            const bool param = n <= r.short_params;
            // The limit records run through the parameters first and then the configurations,
            // while the accessors count each group from 1. With one parameter, n = 2 is
            // configuration 1 and its limits are in shorts[1].
            const int k = param ? n : n - r.short_params;
            uint32_t word = 0;
            ASSERT_EQ(param ? short_param_ptr(1, k, &word) : short_config_ptr(1, k, &word), 1);
            const ShortLimitRecord& rec = r.limits.shorts[n - 1];
            const int16_t v = pool_word(word);
            // The stored min and max say nothing about a choice value or one whose limits come
            // from a callback, and the "off" value is allowed to lie outside them.
            if (rec.enumerated() || rec.min_fn != nullptr || rec.max_fn != nullptr || v == kOffValue) {
                continue;
            }
            EXPECT_TRUE(v >= rec.min && v <= rec.max) << "type " << t << " short value " << n << " = " << v;
        }
        for (int n = 1; n <= r.float_params + r.float_configs; ++n) {
            const bool param = n <= r.float_params;
            const int k = param ? n : n - r.float_params;
            uint32_t word = 0;
            ASSERT_EQ(param ? float_param_ptr(1, k, &word) : float_config_ptr(1, k, &word), 1);
            const FloatLimitRecord& rec = r.limits.floats[n - 1];
            const float v = pool_float(word);
            if (rec.min_fn != nullptr || rec.max_fn != nullptr || v == kOffFloat) {
                continue;
            }
            EXPECT_TRUE(v >= rec.min && v <= rec.max) << "type " << t << " float value " << n << " = " << v;
        }
        // Frees slot 1 for the next type; without this the next creation would be refused as
        // kSlotNotFree.
        clear_engineering();
    }
}

// Follows one type 1 record of 37 words into an empty pool and checks where each part lands.
TEST_F(Core, CreatingAnInstance) {
    ASSERT_EQ(create_block_instance(1, 100), 0);
    const ServerState& s = state();
    EXPECT_EQ(s.instances[100].data, 1u) << "word 0 of the pool is never used";
    // The record starts at word 1 and is 37 words long, so the next free word is 38.
    EXPECT_EQ(s.data_fill, 38u);
    EXPECT_EQ(s.connection_fill, 8u);
    // A record opens with its block number, its size in words and its type, in that order.
    EXPECT_EQ(s.data_pool[1], 100);
    EXPECT_EQ(s.data_pool[2], 37);
    EXPECT_EQ(s.data_pool[3], 1);
    // The two words behind the last record are zero. They are not counted in data_fill, which
    // stays at 38, but data_high does include them and comes to 40.
    EXPECT_EQ(s.data_pool[38], 0);
    EXPECT_EQ(s.data_pool[39], 0);
    // Both copies of a value start from the template.
    uint32_t active = 0;
    ASSERT_EQ(float_param_ptr(100, 1, &active), 1);
    EXPECT_EQ(pool_float(active), 1.0f);
    // The second copy follows the whole first one: two floats of two words each put it four words
    // further on.
    EXPECT_EQ(pool_float(active + 2 * 2), 1.0f);

    // A slot holds one instance; numbers outside the table are refused.
    EXPECT_EQ(create_block_instance(1, 100), kSlotNotFree);
    EXPECT_EQ(create_block_instance(1, 1951), kSlotNotFree);
    EXPECT_EQ(create_block_instance(1, -1), kSlotNotFree);
    EXPECT_EQ(create_block_instance(4, 5), kSlotNotFree) << "a type without template";
    // None of the refused calls above may have taken words from the pool.
    EXPECT_EQ(s.data_fill, 38u);
}

// As the selection does it: every type in turn in one slot, the engineering cleared in
// between, with the previous type in another slot so that records move in the pool. The
// layout kept with an instance must be its own type's, never one left from the slot's past.
TEST_F(Core, ReusedSlotsResolveTheirNewType) {
    int previous = 0;
    for (int t = 1; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr) {
            continue;
        }
        if (previous != 0) {
            // Created first, so that the scratch slot's record begins behind it, at a position
            // that changes with the length of the previous type.
            ASSERT_EQ(create_block_instance(previous, 7), 0);
        }
        ASSERT_EQ(create_block_instance(t, kScratchInstance), 0);
        for (int number : {7, kScratchInstance}) {
            if (state().instances[number].data == 0) {
                continue; // the first type has no previous one
            }
            // The type is the third word of a record, hence data + 2. Reading it back from the
            // pool gives the row that belongs to what is stored there now.
            const CatalogueRow& expected = catalogue_row(state().data_pool[state().instances[number].data + 2]);
            InstanceLayout cached{};
            ASSERT_EQ(instance_row(number, &cached), &expected) << "type " << t << " slot " << number;
            // Parsed afresh from the template, with nothing taken from the slot, so that a layout
            // left over from an earlier type cannot agree with it by chance of both being old.
            const InstanceLayout parsed = instance_layout(expected, read_template(expected.block_template));
            EXPECT_EQ(std::memcmp(&cached, &parsed, sizeof parsed), 0) << "type " << t << " slot " << number;
        }
        clear_engineering();
        EXPECT_EQ(instance_row(kScratchInstance, nullptr), nullptr) << "type " << t;
        EXPECT_EQ(instance_row(7, nullptr), nullptr) << "type " << t;
        previous = t;
    }
}

// Clearing empties every slot written since the last clear, wherever it lies and however
// it was written; slot 0 keeps its record.
TEST_F(Core, ClearingEmptiesEverySlotWritten) {
    const std::vector<std::vector<int>> rounds = {{kMaxBlockNumber}, {1, kMaxBlockNumber}, {}, {3, 7, 1200}, {0, 2}};
    for (const auto& written : rounds) {
        for (int n : written) {
            // The fields are set directly, with no record created, so clearing cannot find these
            // slots by looking for instances alone.
            state().instances[n].stored = 40;
            state().instances[n].page_record = 9;
            state().instances[n].check_mark = 1;
        }
        // Puts a real instance beside the hand-written slots in each round, including the round
        // that writes none.
        ASSERT_EQ(create_block_instance(1, 1949), 0);
        clear_engineering();
        for (int n = 1; n <= kMaxBlockNumber; ++n) {
            const InstanceSlot& slot = state().instances[n];
            ASSERT_TRUE(slot.data == 0 && slot.connection == 0 && slot.stored == 0 && slot.check_mark == 0 &&
                        slot.page_record == 0 && slot.row == nullptr)
                << "slot " << n << " after writing " << written.size() << " slots";
        }
    }
    // Slot 0 was written only in the last round. The loop above starts at 1 because clearing
    // passes this slot over.
    EXPECT_EQ(state().instances[0].stored, 40u);
    EXPECT_EQ(state().instances[0].row, nullptr);
}

TEST_F(Core, PoolExhaustionLeavesEverythingUnchanged) {
    ServerState& s = state();
    // The fill level must stay below the pool size: 37 words from here would make it equal to the
    // size and are refused, while one word lower leaves it at size - 1 and is accepted.
    s.data_fill = kDataPoolWords - 37; // type 1 would reach the end exactly
    EXPECT_EQ(create_block_instance(1, 5), kNoMemory);
    EXPECT_EQ(s.instances[5].data, 0u);
    s.data_fill = kDataPoolWords - 38;
    EXPECT_EQ(create_block_instance(1, 5), 0);
    EXPECT_EQ(s.data_fill, kDataPoolWords - 1);
    // Gives the data pool its room back, so that the connection pool alone can cause the next
    // refusal. The slot must still come out empty, not half created.
    s.data_fill = 1;
    s.connection_fill = static_cast<uint16_t>(kConnectionPoolWords - 8);
    EXPECT_EQ(create_block_instance(1, 6), kNoMemory);
    EXPECT_EQ(s.instances[6].data, 0u);
}

// Elements are numbered from 1 to the count in the type's row, both ends included; 0, count + 1
// and an empty slot give 0.
TEST_F(Core, PointerAccessorsRefuseElementZeroAndPastTheCount) {
    ASSERT_EQ(create_block_instance(74, 200), 0); // COUNT: 3 float, 1 short parameter
    uint32_t out = 0;
    EXPECT_EQ(float_param_ptr(200, 0, &out), 0);
    EXPECT_EQ(float_param_ptr(200, 3, &out), 1);
    EXPECT_EQ(float_param_ptr(200, 4, &out), 0);
    EXPECT_EQ(short_param_ptr(200, 1, &out), 1);
    EXPECT_EQ(short_param_ptr(200, 2, &out), 0);
    EXPECT_EQ(analog_input_ptr(201, 1, &out), 0) << "empty slot";
}

// The result of build_item_list also arrives in status: 1 for a list that was built, -1 for a slot
// without an instance, -2 for an unknown list.
TEST_F(Core, ItemLists) {
    ASSERT_EQ(create_block_instance(60, 300), 0); // AND: no values at all
    int16_t status = 0;
    EXPECT_EQ(build_item_list(kListParameters, 300, &status), 1);
    EXPECT_EQ(status, 1);
    const ItemList& params = state().lists[kListParameters];
    // A block without values still gets a list that can be shown: the header and one closing item
    // with the "End" text.
    ASSERT_EQ(params.count, 2);
    EXPECT_EQ(params.items[0].flags, kItemListHeader);
    EXPECT_EQ(params.items[1].flags, kItemLast);
    EXPECT_EQ(params.items[1].text, build_data().end_text_index);

    build_item_list(kListPins, 300, &status);
    const ItemList& pins = state().lists[kListPins];
    // One header, four digital inputs and two digital outputs make 7 items. The last pin carries
    // the kItemLast flag itself, so no closing item is added.
    ASSERT_EQ(pins.count, 1 + 4 + 2);
    EXPECT_EQ(pins.items[1].number, 2) << "digital inputs are group 2";
    EXPECT_EQ(pins.items[5].number, 3) << "digital outputs are group 3";
    EXPECT_TRUE(pins.items[6].flags & kItemLast);

    EXPECT_EQ(build_item_list(kListPins, 301, &status), -1);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(build_item_list(4, 300, &status), -2);
    EXPECT_EQ(status, -2);

    ASSERT_EQ(create_block_instance(74, 302), 0); // COUNT
    build_item_list(kListParameters, 302, &status);
    const ItemList& count = state().lists[kListParameters];
    // One header, one short and three floats. Shorts come first and are numbered from 1250, floats
    // follow from 1000, so the last item is 1002.
    ASSERT_EQ(count.count, 1 + 1 + 3);
    EXPECT_EQ(count.items[1].number, 1250);
    EXPECT_EQ(count.items[2].number, 1000);
    EXPECT_EQ(count.items[4].number, 1002);
}

// The device block is no instance: its configuration list is the device data, built from its
// settings, with the items its interface hardware lacks left out, offline the "DH-Switch" and,
// from hardware '1' on, the handler item of the network settings page after it.
TEST_F(Core, DeviceDataListFollowsHardwareAndRunState) {
    constexpr int kNet = kNetworkSettingsItem;
    struct Case {
        int variant;
        int16_t run;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {0, kRunOffline, {3000, 3004, 3005, 3008, 3009}},
        {0, kRunOnline, {3000, 3004, 3005, 3008}},
        {1, kRunOffline, {3000, 3004, 3005, 3006, 3007, 3008, 3009, kNet}},
        {1, kRunOnline, {3000, 3004, 3005, 3006, 3007, 3008, kNet}},
        {2, kRunOffline, {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009, kNet}},
        {3, kRunOffline, {3000, 3001, 3003, 3004, 3005, 3006, 3007, 3008, 3009, kNet}},
        {4, kRunOffline, {3000, 3001, 3004, 3005, 3006, 3007, 3008, 3009, kNet}},
        {2, kRunOnline, {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, kNet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hardware " << c.variant << " run state " << c.run);
        // The cases run inside one test, so the fixture's reset covers only the first. Hardware
        // and run state must be set after the reset and before the list is built from them.
        reset_state();
        state().hardware.variant = c.variant;
        state().device.run_state = c.run;
        int16_t status = 0;
        ASSERT_EQ(build_item_list(kListConfiguration, 0, &status), 1);
        const ItemList& l = state().lists[kListConfiguration];
        std::vector<int> numbers;
        // Item 0 is the header and has no number to compare.
        for (int i = 1; i < l.count; ++i) numbers.push_back(l.items[static_cast<size_t>(i)].number);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_TRUE(l.items[static_cast<size_t>(l.count - 1)].flags & kItemLast);
        EXPECT_STREQ(get_text(l.items[1].text), "Protok") << "the device language is German";
        for (int i = 1; i < l.count; ++i) {
            const MenuItem& it = l.items[static_cast<size_t>(i)];
            if (it.number == 3009) {
                EXPECT_EQ(it.text, 88) << "the DH-Switch text";
            }
            if (it.number != kNet) continue;
            EXPECT_EQ(it.flags & (kItemHandler | kItemValue), kItemHandler);
            EXPECT_EQ(it.descriptor, -1) << "no value behind it";
            EXPECT_EQ(it.handler, &no_callback) << "the menu puts its own opener in";
            EXPECT_STREQ(get_text(it.text), "Ethernet");
        }
    }
    int16_t status = 0;
    EXPECT_EQ(build_item_list(kListParameters, 0, &status), -1) << "only the configuration list";
}

TEST_F(Core, DeviceDataValuesReadAndWriteTheDeviceBlock) {
    state().hardware.variant = 2;
    state().device.run_state = kRunOffline;
    set_device_setting(kSettingLanguage, 2);
    int16_t status = 0;
    ASSERT_EQ(build_item_list(kListConfiguration, 0, &status), 1);
    const ItemList& l = state().lists[kListConfiguration];
    // With hardware 2 offline nothing is left out, so items 1 to 10 are 3000 to 3009: 3004 is item
    // 5 and 3009 item 10. An item holds only an index into the list's descriptors, and the
    // descriptor in turn gives the pool word of the value.
    const ValueDescriptor& language = l.descriptors[static_cast<size_t>(l.items[5].descriptor)];
    EXPECT_EQ(l.items[5].number, 3004);
    EXPECT_EQ(pool_word(language.value), 2);
    EXPECT_EQ(language.write, catalogue_row(0).write_param);
    set_device_setting(kSettingLanguage, 1);
    refresh_device_values();
    EXPECT_EQ(pool_word(language.value), 1) << "a later change shows after a refresh";

    const ValueDescriptor& dh = l.descriptors[static_cast<size_t>(l.items[10].descriptor)];
    ASSERT_NE(dh.short_limit, nullptr);
    EXPECT_EQ(dh.short_limit->max, 1);
    int16_t bad = 0;
    auto on = ParameterWriteMessage::single_short(0, 3009, 1);
    EXPECT_EQ(dh.write(&on, &bad), kWriteOk);
    EXPECT_EQ(state().device_block.device_byte, 1);
    // The write changes the byte in the state at once; storing it is only asked for, through a bit
    // in requests.
    EXPECT_TRUE(state().device_block.requests & kRequestDeviceByte) << "its store is requested";
    refresh_device_values();
    EXPECT_EQ(pool_word(dh.value), 1);
    auto two = ParameterWriteMessage::single_short(0, 3009, 2);
    EXPECT_EQ(dh.write(&two, &bad), kWriteOutOfLimits);
    EXPECT_EQ(bad, 1);
    // The list was built offline and still holds the switch, so the write function has to look at
    // the run state itself and cannot rely on the item being absent.
    state().device.run_state = kRunOnline;
    auto off = ParameterWriteMessage::single_short(0, 3009, 0);
    EXPECT_EQ(dh.write(&off, &bad), kWriteNotNow) << "offline only";
    EXPECT_EQ(state().device_block.device_byte, 1);
}

TEST_F(Core, TextCopiesStayInsideTheirBuffers) {
    std::string longest(100, 'x');
    longest[30] = '|';
    // Eight bytes more than the size passed to the function, all filled with '#', so that a write
    // past the limit leaves a visible trace.
    char s[ZB84_TEXT_BUFFER + 8];
    char l[ZB84_TEXT_BUFFER + 8];
    std::memset(s, '#', sizeof s);
    std::memset(l, '#', sizeof l);
    split_short_long(longest.c_str(), s, l, ZB84_TEXT_BUFFER);
    // The bar at position 30 ends the short text and belongs to neither part. The 69 characters
    // behind it are cut to fit, with room kept for the closing zero.
    EXPECT_EQ(std::strlen(s), 30u);
    EXPECT_EQ(std::strlen(l), static_cast<std::size_t>(ZB84_TEXT_BUFFER - 1));
    EXPECT_EQ(l[ZB84_TEXT_BUFFER], '#') << "nothing written past the buffer";
    split_short_long("no bar", s, l, ZB84_TEXT_BUFFER);
    EXPECT_STREQ(s, "no bar");
    EXPECT_STREQ(l, "no bar");
}

TEST_F(Core, SelectionClearsOnlyWhatItUsed) {
    ASSERT_EQ(dll_set_function(90), 0);
    // Kept before the next selection, which lowers data_high to 1 + 37 + 2 = 40. The words from 40
    // up to the old mark are those only the larger type had used, and they must read zero again.
    const uint32_t high = state().data_high;
    EXPECT_GT(high, 900u);
    ASSERT_EQ(dll_set_function(1), 0);
    EXPECT_EQ(state().data_high, 1u + 37u + 2u);
    for (uint32_t w = 40; w < high; ++w) {
        ASSERT_EQ(state().data_pool[w], 0) << w;
    }
    EXPECT_EQ(state().screen_line_attr[3], 11);
}

TEST_F(Core, WalkThroughChoiceCallbacks) {
    dll_set_language(1);
    ASSERT_EQ(dll_set_function(17), 0); // QM_AI
    int16_t sc = 0, fc = 0, sp = 0, fp = 0, tx = 0;
    dll_get_value_count(&sc, &fc, &sp, &fp, &tx);
    int styp = -1;
    char s[ZB84_TEXT_BUFFER];
    char l[ZB84_TEXT_BUFFER];
    // The value is looked up by its short text, so the test does not depend on its position. The
    // exports count from 0, unlike the pointer accessors.
    for (int i = 0; i < sc && styp < 0; ++i) {
        dll_get_value_text(ZB84_SHORT_CONFIG, i, s, l);
        if (std::string(s) == "STyp 1") {
            styp = i;
        }
    }
    ASSERT_GE(styp, 0);
    int16_t min = 0, off = 0, choice = 0, max = 0;
    dll_get_value_min(ZB84_SHORT_CONFIG, styp, &min, &off, &choice);
    dll_get_value_max(ZB84_SHORT_CONFIG, styp, &max);
    // A choice value has no range: both limits carry the kEnumerated mark, and the choice flag
    // tells the caller to walk the values.
    EXPECT_EQ(min, kEnumerated);
    EXPECT_EQ(max, kEnumerated);
    EXPECT_EQ(choice, 1);

    std::vector<int> values;
    std::vector<std::string> texts;
    int16_t v = 0;
    ASSERT_EQ(dll_get_value_first(ZB84_SHORT_CONFIG, styp, &v, s, l), 0);
    // There is no cap on this loop. It ends because the callback answers 200 with 200, which must
    // be taken as the end and not listed a second time.
    do {
        values.push_back(v);
        texts.emplace_back(s);
    } while (dll_get_value_next(&v, s, l) == 0);
    EXPECT_EQ(values, (std::vector<int>{1, 3, 200}));
    EXPECT_EQ(texts.back(), "#200") << "a value past the choice texts is shown by number";
    // rfind from position 0 can only match at the start, so this says that the first choice has a
    // real text and not a number.
    EXPECT_NE(texts.front().rfind('#', 0), 0u);
    // Taken after the walk has already reported its end, so that only the extra call below could
    // raise it.
    const int calls = zm::blocks::g_choice_calls;
    EXPECT_EQ(dll_get_value_next(&v, s, l), -1);
    EXPECT_EQ(zm::blocks::g_choice_calls, calls) << "no callback after the end of a walk";
}

TEST_F(Core, PlainValueLeavesTextBuffersAlone) {
    ASSERT_EQ(dll_set_function(75), 0); // MEAN: short configuration values
    int16_t v = 0;
    char s[ZB84_TEXT_BUFFER] = "before";
    char l[ZB84_TEXT_BUFFER] = "before";
    int16_t min = 0, off = 0, choice = 0;
    // Runs until the index passes the last value and the call fails, and stops at the first value
    // that is not a choice. Only a choice has texts to return, so for a plain value the buffers
    // must keep what they held.
    for (int i = 0; dll_get_value_min(ZB84_SHORT_CONFIG, i, &min, &off, &choice) == 0; ++i) {
        if (choice == 0) {
            ASSERT_EQ(dll_get_value(ZB84_SHORT_CONFIG, i, &v, s, l), 0);
            EXPECT_STREQ(s, "before");
            EXPECT_STREQ(l, "before");
            return;
        }
    }
    GTEST_SKIP() << "MEAN has no plain short configuration value";
}

} // namespace
} // namespace zm::blockserver
