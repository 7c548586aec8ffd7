// The device runtime across engineerings: a reused slot runs the calc of its new type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "blockserver/core/device_block.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/rings.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

constexpr int kAbsv = 1;
constexpr int kA2byte = 2;
constexpr int kAdsu = 3;
constexpr int kMudi = 5;

// Output 1 of a block, found through its template parsed here rather than through anything
// the server keeps.
float parsed_output1(int block) {
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    const blockserver::CatalogueRow& row = blockserver::catalogue_row(blockserver::pool_word(slot.data + 2));
    const auto l = blockserver::instance_layout(row, blockserver::read_template(row.block_template));
    return blockserver::pool_float(slot.data + l.analog_outputs);
}

// One runtime loads engineering after engineering; the slots change types, and records move
// in the pool. Each pass must run the block's own calc on its own record.
TEST(Engineering, ReusedSlotsCalcAsTheirNewType) {
    DeviceRuntime rt;
    int16_t bad = 0;
    auto write = [&](int block, int16_t code, float v) {
        return rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block), code, v), &bad);
    };
    // ADSU 100 gives y0 = 5 from unwired inputs; A2BYTE 200 copies it to Y1 and Obyte1.
    ASSERT_EQ(rt.load({{kAdsu, 100, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                       {kA2byte, 200, 1, 100, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}}, {}}}),
              "");
    ASSERT_EQ(write(100, 1004, 5.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 5.0f);
    EXPECT_FLOAT_EQ(rt.unit(200).aout(2), 5.0f);

    // ABSV 100 gives |a0| = 7; MUDI 200 gives (1 * b + b0) * (7 * a + a0) / (1 * c + c0) with the
    // unwired X2 and X3 reading 1.0. Left-over A2BYTE would copy the 7.
    ASSERT_EQ(rt.load({{kAbsv, 100, 1, 0, {{0, 0}}, {}}, {kMudi, 200, 1, 100, {{100, 1}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_EQ(write(100, 1002, 1.0f), blockserver::kWriteUnknownCode) << "ABSV has two parameters";
    ASSERT_EQ(write(100, 1001, -7.0f), 0);
    ASSERT_EQ(write(200, 1000, 2.0f), 0);
    rt.start();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(100), 7.0f);
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f);
    // Online, c0 waits for the end of the next calc, which rewires the unwired X3 to 0.0.
    ASSERT_EQ(write(200, 1005, 3.0f), 0);
    rt.tick();
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 14.0f / 3.0f);

    // Slot 100 empty, slot 200 an A2BYTE again, now first in its chain.
    ASSERT_EQ(rt.load({{kA2byte, 200, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}}), "");
    EXPECT_FALSE(rt.unit(100).valid());
    rt.start();
    rt.unit(200).set_aout(1, 9.0f);
    rt.tick();
    EXPECT_FLOAT_EQ(parsed_output1(200), 0.0f) << "Y1 follows the unwired Ibyte1";
}

using blockserver::state;

std::vector<uint8_t> image_bytes(uint32_t from, uint32_t to) {
    const auto& image = state().store_image;
    return {image.begin() + from, image.begin() + to};
}

// ABSV 100 heads slot 1 with its input open and a = 2.5; ABSV 200 follows it and reads 100's Y1.
void load_two_absv(DeviceRuntime& rt) {
    ASSERT_EQ(rt.load({{kAbsv, 100, 1, 0, {{0, 0}}, {}}, {kAbsv, 200, 1, 100, {{100, 1}}, {}}}), "");
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(100, 1000, 2.5f)), 0);
}

// A power cycle into a second runtime: only the non-volatile copy survives.
DeviceRuntime& power_cycle(DeviceRuntime& from, DeviceRuntime& to) {
    to.nv_memory() = from.nv_memory();
    to.power_up();
    return to;
}

bool empty_engineering() {
    for (int b = 1; b <= blockserver::kMaxBlockNumber; ++b) {
        if (state().instances[b].data != 0) {
            return false;
        }
    }
    return true;
}

TEST(Store, GoldenImageOfTwoBlocks) {
    DeviceRuntime rt;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
    rt.save();
    const std::vector<uint8_t> blanks(12, ' ');
    std::vector<uint8_t> golden = {
        0, 0, 0, 0,                       // stream word
        100, 0, 37, 0, 1, 1, 0, 0,        // number, size, type, slot, predecessor
        1, 0, 1, 0, 0, 0, 0,              // outputs 1 and 0; one analog input, open; no digital
        2, 0, 0, 0x20, 0x40, 0, 0, 0, 0,  // two float parameters: 2.5, 0
        0, 0, 0,                          // no short parameters, float or short configuration
        1, 'A', 'B', 'S', 'V'};
    golden.insert(golden.end(), blanks.begin(), blanks.end());
    const std::vector<uint8_t> second = {
        0, 0, 0, 0,                       // no initialised or reserved words
        200, 0, 37, 0, 1, 1, 100, 0,
        1, 0, 1, 100, 0, 1, 0,            // input 1 from 100, output 1
        2, 0, 0, 0x80, 0x3F, 0, 0, 0, 0,  // 1.0, 0
        0, 0, 0, 1, 'A', 'B', 'S', 'V'};
    golden.insert(golden.end(), second.begin(), second.end());
    golden.insert(golden.end(), blanks.begin(), blanks.end());
    // Locals; end of the instances; end of the extra records; one byte that makes the end odd.
    for (int i = 0; i < 4 + 2 + 2 + 1; ++i) {
        golden.push_back(0);
    }
    EXPECT_EQ(state().device_block.image_length, 361u);
    EXPECT_EQ(image_bytes(256, 361), golden);
    EXPECT_EQ(std::vector<uint8_t>(rt.nv_memory().begin() + 256, rt.nv_memory().begin() + 361), golden);
    EXPECT_EQ(std::memcmp(rt.nv_memory().data(), "ZM8N", 4), 0);
    EXPECT_EQ(std::memcmp(&rt.nv_memory()[blockserver::kFirmwareIdOffset], blockserver::firmware_identity(), 8), 0);
}

// Everything the device keeps comes back word for word after a power cycle: both value
// copies, wiring, texts, extra records and their stream links, the stored offsets.
TEST(Store, SaveThenLoadGivesTheSameEngineering) {
    DeviceRuntime rt;
    ASSERT_EQ(rt.load({{kAdsu, 100, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                       {kA2byte, 1950, 1, 100, {{100, 1}, {0, 0}, {100, 1}, {0, 0}, {100, 1}}, {}},
                       {kMudi, 20, 3, 0, {{100, 1}, {0, 0}, {1950, 2}}, {}}}),
              "");
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(100, 1003, -7.25f)), 0);
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(1950, 3001, 1)), 0);
    const int16_t extra[] = {7, -8, 9};
    ASSERT_NE(blockserver::add_extra_record(20, extra, 3), 0u);
    ASSERT_NE(blockserver::add_extra_record(0, extra, 1), 0u) << "the device block's own record";
    rt.start();
    ASSERT_TRUE(rt.online());
    rt.save();
    const auto& s = state();
    const std::vector<int16_t> pool(s.data_pool.begin(), s.data_pool.begin() + s.data_high);
    const std::vector<int16_t> wiring(s.connection_pool.begin(), s.connection_pool.begin() + s.connection_high);
    const uint32_t stored = s.instances[1950].stored;
    const uint32_t length = s.device_block.image_length;
    const auto image = image_bytes(0, length);

    DeviceRuntime after;
    power_cycle(rt, after);
    const auto& t = state(); // the second runtime's
    EXPECT_TRUE(after.online()) << "stored online, restored online";
    EXPECT_TRUE(state().device_block.engineering_loaded);
    after.go_offline(); // the calcs below would change outputs
    EXPECT_EQ(std::vector<int16_t>(t.data_pool.begin(), t.data_pool.begin() + t.data_high), pool);
    EXPECT_EQ(std::vector<int16_t>(t.connection_pool.begin(), t.connection_pool.begin() + t.connection_high),
              wiring);
    EXPECT_EQ(t.instances[1950].stored, stored);
    after.save();
    const auto again = image_bytes(0, length);
    for (uint32_t i = 0; i < length; ++i) {
        if (i != blockserver::header::kRunState) { // offline since go_offline()
            EXPECT_EQ(again[i], image[i]) << "byte " << i << " of the image saved after the restore";
        }
    }
}

// The oldest X builds store block numbers and short configuration values in one byte each;
// an engineering comes back from their records word for word, short values without sign.
TEST(Store, CompactRecordsOfTheOldestXBuildsRoundTrip) {
    constexpr int kTimer = 67; // seven short parameters, two short configuration values
    constexpr int kStep = 68;  // one analog and thirteen digital inputs
    for (auto build : {blockserver::catalogue_ZB84X01, blockserver::catalogue_ZB84X02}) {
        SCOPED_TRACE(build().name);
        DeviceRuntime rt(build());
        ASSERT_EQ(blockserver::set_hardware(0, 0, 0), 0);
        std::vector<InputSource> step_digital(13, {0, 0});
        step_digital[2] = {230, 1};
        ASSERT_EQ(rt.load({{kAbsv, 120, 1, 0, {{0, 0}}, {}},
                           {kTimer, 230, 2, 0, {}, {{0, 0}}},
                           {kStep, 250, 1, 120, {{120, 1}}, step_digital}}),
                  "");
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(230, 1254, 200)), 0) << "TD.Dy";
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(230, 3001, 3)), 0) << "Func 2";
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(120, 1000, -2.5f)), 0);
        uint32_t config = 0;
        ASSERT_EQ(blockserver::short_config_ptr(230, 1, &config), 1);
        // Above a signed byte, in both copies (the store keeps the edit copy).
        blockserver::pool_word(config) = blockserver::pool_word(config + 2) = 0xC8;
        rt.save();

        const auto& s = state();
        const uint32_t length = s.device_block.image_length;
        ASSERT_GT(length, 0u);
        // ABSV 120: one-byte number, size, type, slot, one-byte predecessor, outputs, its input
        // as a one-byte block and an output number.
        const std::vector<uint8_t> absv = {120, 37, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0};
        EXPECT_EQ(image_bytes(260, 272), absv);
        // STEP 250 follows ABSV 120 in slot 1; its analog input reads 120's output 1.
        const uint32_t step = s.instances[250].stored;
        EXPECT_EQ(image_bytes(step, step + 12), (std::vector<uint8_t>{250, 58, 0, kStep, 1, 120, 1, 1, 1, 120, 1, 13}));
        EXPECT_EQ(image_bytes(step + 12 + 4, step + 12 + 6), (std::vector<uint8_t>{230, 1}));

        const std::vector<int16_t> wiring(s.connection_pool.begin(), s.connection_pool.begin() + s.connection_high);
        // The records; the header before them carries device settings.
        const auto image = image_bytes(blockserver::kStoreStreamOffset, length);
        DeviceRuntime after(build());
        ASSERT_EQ(blockserver::set_hardware(0, 0, 0), 0);
        power_cycle(rt, after);
        const auto& t = state();
        EXPECT_TRUE(t.device_block.engineering_loaded);
        // Outputs are not stored; the image saved again below holds every stored word.
        EXPECT_EQ(std::vector<int16_t>(t.connection_pool.begin(), t.connection_pool.begin() + t.connection_high),
                  wiring);
        uint32_t at = 0;
        ASSERT_EQ(blockserver::short_param_ptr(230, 5, &at), 1);
        EXPECT_EQ(blockserver::pool_word(at), 200);
        ASSERT_EQ(blockserver::short_config_ptr(230, 1, &at), 1);
        EXPECT_EQ(blockserver::pool_word(at), 0xC8);
        ASSERT_EQ(blockserver::short_config_ptr(230, 2, &at), 1);
        EXPECT_EQ(blockserver::pool_word(at), 3);
        after.save();
        EXPECT_EQ(image_bytes(blockserver::kStoreStreamOffset, length), image);
    }
}

// One compact record byte for byte as the oldest X builds lay it out: one-byte block numbers
// (the block, its chain link and its input sources), one byte per short parameter and short
// configuration value, floats and texts as they stand, the state words, the reserved count.
TEST(Store, CompactRecordHoldsItsFieldsInTheDocumentedOrder) {
    constexpr int kTimer = 67;
    for (auto build : {blockserver::catalogue_ZB84X01, blockserver::catalogue_ZB84X02}) {
        SCOPED_TRACE(build().name);
        DeviceRuntime rt(build());
        ASSERT_EQ(blockserver::set_hardware(0, 0, 0), 0);
        ASSERT_EQ(rt.load({{kAbsv, 120, 1, 0, {{0, 0}}, {}}, {kTimer, 230, 1, 120, {}, {{0, 0}}}}), "");
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(230, 1254, 200)), 0);
        uint32_t word = 0;
        ASSERT_EQ(blockserver::short_config_ptr(230, 2, &word), 1);
        blockserver::pool_word(word) = blockserver::pool_word(word + 2) = 0x1A5; // above a byte
        ASSERT_EQ(blockserver::text_field_ptr(230, 1, &word), 1);
        std::memcpy(&blockserver::pool_word(word), "Pump delay      ", 16);
        rt.save();

        const auto& s = state();
        blockserver::InstanceLayout l{};
        const blockserver::CatalogueRow* row = blockserver::instance_row(230, &l);
        ASSERT_NE(row, nullptr);
        const int16_t* d = &s.data_pool[s.instances[230].data];
        std::vector<uint8_t> want;
        const auto u8 = [&](int v) { want.push_back(static_cast<uint8_t>(v)); };
        const auto i16 = [&](int v) {
            u8(v & 0xFF);
            u8(v >> 8 & 0xFF);
        };
        const auto words = [&](int (*ptr)(int, int, uint32_t*), int count, int bytes_each) {
            u8(count);
            for (int i = 1; i <= count; ++i) {
                uint32_t at = 0;
                ASSERT_EQ(ptr(230, i, &at), 1);
                const auto* b = reinterpret_cast<const uint8_t*>(&blockserver::pool_word(at));
                want.insert(want.end(), b, b + bytes_each);
            }
        };
        u8(230);
        i16(d[1]); // the instance record's size in words
        u8(kTimer);
        u8(1);   // time slot
        u8(120); // chain link
        u8(row->analog_outputs);
        u8(row->digital_outputs);
        u8(0); // no analog input
        u8(1); // one digital input, open
        u8(0);
        u8(0);
        words(blockserver::float_param_ptr, row->float_params, 4);
        words(blockserver::short_param_ptr, row->short_params, 1);
        words(blockserver::float_config_ptr, row->float_configs, 4);
        words(blockserver::short_config_ptr, row->short_configs, 1);
        words(blockserver::text_field_ptr, row->text_fields, 16);
        const int initialised = d[l.initialised_locals - 1];
        i16(initialised);
        for (int i = 0; i < initialised; ++i) i16(d[l.initialised_locals + i]);
        i16(d[l.reserved_locals - 1]);

        const uint32_t at = s.instances[230].stored;
        ASSERT_GT(at, 0u);
        EXPECT_EQ(image_bytes(at, at + static_cast<uint32_t>(want.size())), want);
        EXPECT_NE(std::find(want.begin(), want.end(), 200), want.end()) << "short parameter 5 as one byte";
        EXPECT_NE(std::find(want.begin(), want.end(), 0xA5), want.end()) << "a short configuration's low byte";
        EXPECT_EQ(image_bytes(at + static_cast<uint32_t>(want.size()), at + static_cast<uint32_t>(want.size()) + 1)[0], 0)
            << "the stream ends behind the last record";
    }
}

// The older devices load an engineering only from a memory that carries the signature
// dll_set_hardware writes and does not repeat it (a store that mirrors itself every 40 KB
// would read back another part of itself).
TEST(Store, OlderLinesLoadOnlyWhereTheMemorySignatureHolds) {
    struct Case {
        bool signature;
        uint32_t mirror; // 0: none
        bool loads;
    };
    const Case cases[] = {{true, 0, true}, {false, 0, false}, {true, 0xa000, false}, {true, 0xc000, false},
                          {true, 0xe000, false}, {true, 0x8000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirror);
        DeviceRuntime rt(blockserver::catalogue_ZB84F02());
        ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
        rt.save();
        DeviceRuntime after(blockserver::catalogue_ZB84F02());
        if (c.signature) {
            ASSERT_EQ(blockserver::set_hardware(0, 0, 0), 0);
        }
        if (c.mirror != 0) {
            blockserver::write_data_signature(c.mirror);
        }
        after.nv_memory() = rt.nv_memory();
        std::copy_n(after.nv_memory().begin(), blockserver::kStoreImageBytes, state().store_image.begin());
        EXPECT_EQ(blockserver::load_engineering() == blockserver::kEngineeringNotLoaded, !c.loads);
        EXPECT_EQ(state().instances[200].data != 0, c.loads);
    }
    // The newer line has no signature to test.
    DeviceRuntime rt;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
    rt.save();
    DeviceRuntime after;
    power_cycle(rt, after);
    EXPECT_NE(state().instances[200].data, 0u);
}

TEST(Store, ShortParametersKeepTheirLowByte) {
    DeviceRuntime rt;
    constexpr int kCot = 83; // one short parameter
    ASSERT_EQ(blockserver::create_block_instance(kCot, 100), 0);
    uint32_t at = 0;
    ASSERT_EQ(blockserver::short_param_ptr(100, 1, &at), 1);
    blockserver::pool_word(at) = 300;
    state().device_block.requests |= blockserver::kRequestSave;
    ASSERT_EQ(blockserver::save_engineering(), 0);
    ASSERT_TRUE(blockserver::restore_engineering());
    ASSERT_EQ(blockserver::short_param_ptr(100, 1, &at), 1);
    EXPECT_EQ(blockserver::pool_word(at), 44);
    EXPECT_EQ(blockserver::pool_word(at + 1), 44) << "the edit copy as well";
}

// A save whose magic never reached the non-volatile copy loads as an empty engineering; the
// save does not wait for a ring that stays full, and sends its magic at a later calc.
TEST(Store, InterruptedSaveLoadsEmptyAndTheMagicFollowsLater) {
    DeviceRuntime rt;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
    rt.drain_nv_writes();
    auto count_errors = [](int16_t code) {
        int n = 0;
        for (const auto& e : state().errors.entries) {
            n += e.code == code ? 1 : 0;
        }
        return n;
    };
    // A full ring: the save neither waits nor writes, and stays requested.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(blockserver::queue_nv_write(nullptr, 0, 0), 0);
    }
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(0, 506, 1)), 0);
    blockserver::device_calc();
    EXPECT_NE(state().device_block.requests & blockserver::kRequestSave, 0u);
    EXPECT_GE(count_errors(blockserver::kErrorSaveData), 1);
    rt.drain_nv_writes();
    for (int i = 0; i < 14; ++i) {
        ASSERT_EQ(blockserver::queue_nv_write(nullptr, 0, 0), 0);
    }
    blockserver::device_calc(); // zeros and data take the last two entries, the magic is refused
    EXPECT_NE(state().device_block.requests & blockserver::kRequestMagic, 0u);
    EXPECT_GE(count_errors(blockserver::kErrorSaveMagic), 1);
    rt.drain_nv_writes();
    {
        DeviceRuntime after;
        power_cycle(rt, after);
        EXPECT_TRUE(empty_engineering());
        EXPECT_FALSE(after.online());
        EXPECT_EQ(after.nv_memory()[blockserver::header::kRunState], blockserver::kRunOffline);
    }
    // The first runtime's state is gone with the second one; build it again and let the
    // magic follow.
    DeviceRuntime again;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(again));
    again.save();
    std::memset(again.nv_memory().data(), 0, 4);
    state().device_block.requests |= blockserver::kRequestMagic;
    again.tick();
    DeviceRuntime later;
    power_cycle(again, later);
    EXPECT_TRUE(state().instances[200].data != 0);
}

// Images that must not load: each leaves an empty or partial engineering that is not loaded,
// and the device offline.
TEST(Store, DamagedImagesLoadOffline) {
    DeviceRuntime rt;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
    rt.start();
    rt.save();
    const std::vector<uint8_t> good = rt.nv_memory();
    constexpr uint32_t kFirst = 260;   // ABSV 100
    constexpr uint32_t kSecond = 308;  // ABSV 200
    constexpr uint32_t kExtras = 358;  // end of the extra records
    struct Case {
        const char* what;
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no magic", 0, {'Z', 'M', '8', 'M'}},
        {"foreign firmware", 14, {'9'}},
        {"stream word of 120000", 256, {0xC0, 0xD4, 0x01, 0}},
        {"block number 1951", kSecond, {0x9F, 0x07}},
        {"repeated block number", kSecond, {100, 0}},
        {"size not the type's", kFirst + 2, {36}},
        {"type 0", kFirst + 4, {0}},
        {"a fixed function's type", kFirst + 4, {140}},
        {"a type without template", kFirst + 4, {129}},
        {"time slot 16", kFirst + 5, {16}},
        {"predecessor 1951", kSecond + 6, {0x9F, 0x07}},
        {"two analog inputs", kFirst + 10, {2}},
        {"three float parameters", kFirst + 15, {3}},
        {"pin count above 25", kFirst + 8, {26}},
        {"an extra record of length 1", kExtras, {200, 0, 1, 0, 0, 0}},
        {"an extra record of length 101", kExtras, {200, 0, 101, 0}},
        {"an extra record for a missing block", kExtras, {150, 0, 2, 0, 0, 0}},
        {"a check that fails", kSecond + 6, {50, 0}},
    };
    for (const Case& c : cases) {
        DeviceRuntime after;
        after.nv_memory() = good;
        std::copy(c.bytes.begin(), c.bytes.end(), after.nv_memory().begin() + c.at);
        after.power_up();
        EXPECT_FALSE(after.online()) << c.what;
        EXPECT_FALSE(state().device_block.engineering_loaded) << c.what;
        EXPECT_EQ(state().store_image[blockserver::header::kRunState], blockserver::kRunOffline) << c.what;
        EXPECT_FALSE(after.start()) << c.what << ": the runtime must not run it";
        EXPECT_EQ(after.write(ParameterWriteMessage::single_short(0, 500, 0)), blockserver::kWriteNotAllowed)
            << c.what;
        after.tick();
        EXPECT_FALSE(after.online()) << c.what;
    }
    // A record that runs past the end of the image.
    DeviceRuntime after;
    after.nv_memory() = good;
    for (uint32_t at = 260; at + 1 < blockserver::kStoreImageBytes; at += 2) {
        after.nv_memory()[at] = 100 + (at / 2) % 1000 % 200;
        after.nv_memory()[at + 1] = 0;
    }
    after.power_up();
    EXPECT_FALSE(after.online());
}

// The pools refuse what does not fit, whatever the image claims: 124 PID controllers fit the
// data pool, 125 do not.
TEST(Store, RestoreChecksPoolRoom) {
    DeviceRuntime rt;
    constexpr int kController = 90;
    const auto& row = blockserver::catalogue_row(kController);
    if (row.block_template == nullptr) {
        GTEST_SKIP() << "no controller in this build";
    }
    ASSERT_EQ(blockserver::create_block_instance(kController, 100), 0);
    const auto record_end = *blockserver::pack_engineering() - 2;
    const std::vector<uint8_t> record = image_bytes(260, record_end);
    // Instance k + 1 fits while 1 + (k + 1) * size stays below the pool's end.
    const int fit = static_cast<int>((blockserver::kDataPoolWords - 2) / state().data_pool[2]);
    for (int count : {fit, fit + 1}) {
        auto& image = state().store_image;
        std::fill(image.begin() + 256, image.end(), uint8_t{0});
        uint32_t at = 260;
        for (int i = 0; i < count && at + record.size() + 2 < blockserver::kStoreImageBytes; ++i) {
            std::copy(record.begin(), record.end(), image.begin() + at);
            image[at] = static_cast<uint8_t>((100 + i) & 0xFF);
            image[at + 1] = static_cast<uint8_t>((100 + i) >> 8);
            at += static_cast<uint32_t>(record.size());
        }
        EXPECT_EQ(blockserver::restore_engineering(), count == fit) << count;
    }
}

TEST(Store, ExtraRecordsOfLengthOneAreRefused) {
    DeviceRuntime rt;
    ASSERT_NO_FATAL_FAILURE(load_two_absv(rt));
    const int16_t words[1] = {5};
    EXPECT_EQ(blockserver::add_extra_record(100, words, -1), 0u) << "length 1";
    EXPECT_EQ(blockserver::add_extra_record(100, words, 99), 0u) << "length 101";
    EXPECT_EQ(blockserver::add_extra_record(300, words, 1), 0u) << "no such block";
    EXPECT_NE(blockserver::add_extra_record(100, words, 0), 0u) << "length 2: number and length only";
}

// Each row is a tiny engineering of ABSV blocks: (number, slot, predecessor, source).
TEST(Check, CodesOfTinyEngineerings) {
    struct Block {
        int number, slot, predecessor, source;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        int slots;      // check_time_slots
        int engineering; // check_engineering
    };
    const Case cases[] = {
        {"one chain", {{100, 3, 0, 0}, {101, 3, 100, 100}, {102, 3, 101, 0}}, 0, 0},
        {"two starts in slot 3", {{100, 3, 0, 0}, {101, 3, 0, 0}}, 6, 1},
        {"a missing predecessor", {{100, 3, 0, 0}, {101, 3, 99, 0}}, 2, 1},
        {"only a block with a missing predecessor: its slot has no start", {{100, 3, 99, 0}}, 4, 1},
        {"a predecessor with a successor", {{100, 3, 0, 0}, {101, 3, 100, 0}, {102, 3, 100, 0}}, 3, 1},
        {"a used slot without start", {{100, 3, 101, 0}, {101, 3, 100, 0}}, 4, 1},
        {"a predecessor in another slot", {{100, 3, 0, 0}, {101, 4, 100, 0}, {102, 4, 0, 0}}, 5, 1},
        {"time slot 0", {{100, 0, 0, 0}}, 7, 1},
        {"blocks 21..55 and 61..99 are no slot's", {{30, 0, 0, 0}, {70, 16, 5, 0}}, 0, 0},
        {"a source that does not exist", {{100, 3, 0, 500}}, 0, 1},
    };
    for (const Case& c : cases) {
        DeviceRuntime rt;
        for (const Block& b : c.blocks) {
            ASSERT_EQ(blockserver::create_block_instance(kAbsv, b.number), 0) << c.what;
            ASSERT_TRUE(blockserver::set_wiring(b.number, b.slot, b.predecessor,
                                                {{static_cast<int16_t>(b.source), static_cast<int16_t>(b.source ? 1 : 0)}},
                                                {}))
                << c.what;
        }
        EXPECT_EQ(blockserver::check_time_slots(), c.slots) << c.what;
        EXPECT_EQ(blockserver::check_engineering(), c.engineering) << c.what;
        EXPECT_EQ(state().device_block.engineering_valid, c.engineering == 0) << c.what;
        EXPECT_EQ(state().device_block.engineering_error, c.engineering != 0) << c.what;
    }
}

TEST(Check, ListsHoldThirtyControllersAndAnInvalidTypeFails) {
    DeviceRuntime rt;
    constexpr int kController = 90;
    if (blockserver::catalogue_row(kController).block_template == nullptr) {
        GTEST_SKIP() << "no controller in this build";
    }
    const auto& row = blockserver::catalogue_row(kController);
    const std::vector<InputSource> analog(static_cast<std::size_t>(row.analog_inputs));
    const std::vector<InputSource> digital(static_cast<std::size_t>(row.digital_inputs));
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(blockserver::create_block_instance(kController, 100 + i), 0);
        ASSERT_TRUE(blockserver::set_wiring(100 + i, 1, i == 0 ? 0 : 99 + i, analog, digital));
    }
    EXPECT_EQ(blockserver::check_time_slots(), 0) << "a 31st controller is no error";
    const auto& list = blockserver::controller_list();
    EXPECT_EQ(list.front(), 100);
    EXPECT_EQ(list.back(), 129) << "the 31st is not listed";
    EXPECT_EQ(blockserver::programmer_list().front(), -1);
}

// The runtime runs only what passed its check.
TEST(Engineering, RefusedCheckStaysOffline) {
    DeviceRuntime rt;
    EXPECT_NE(rt.load({{kAbsv, 100, 3, 0, {{0, 0}}, {}}, {kAbsv, 101, 3, 0, {{0, 0}}, {}}}), "");
    EXPECT_FALSE(rt.start());
    EXPECT_FALSE(rt.online());
    EXPECT_EQ(rt.write(ParameterWriteMessage::single_short(0, 500, 0)), blockserver::kWriteNotAllowed);
    rt.tick();
    EXPECT_FALSE(rt.online());
}

} // namespace
} // namespace zm::device
