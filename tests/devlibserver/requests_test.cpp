#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "devlibserver/requests.h"
#include "include/zb84_devlib.h"
#include "include/zm84_dialog.h"
#include "tests/support/build_paths.h"

using namespace zm::devlib;

namespace {

class Requests : public ::testing::Test {
protected:
    Requests() : server(zm::test::bin_dir()), data(DEVLIB_DATA_SIZE, 0) {}

    std::int32_t ask(std::int32_t code, std::int32_t argument = 0) { return server.dispatch(code, argument, data.data()); }
    std::int16_t i16(int at) const {
        std::int16_t v;
        std::memcpy(&v, data.data() + at, 2);
        return v;
    }
    std::int32_t i32(int at) const {
        std::int32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    }
    float f32(int at) const {
        float v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    }
    std::string text(int at) const { return reinterpret_cast<const char*>(data.data() + at); }
    void add(std::int32_t number, devlib_block_type type) {
        std::memcpy(data.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
        ASSERT_EQ(ask(DEVLIB_REQ_ADD_BLOCK, number), 1);
    }
    // The first type of the loaded server whose record passes `wanted`.
    std::int32_t find_type(const std::function<bool(const BlockRecord&)>& wanted) {
        for (std::int32_t type = 1; type < 256; ++type) {
            BlockRecord r;
            r.type = type;
            if (r.fill(server.library()) && wanted(r)) return type;
        }
        return 0;
    }
    std::vector<std::pair<std::int32_t, std::string>> walk() {
        std::vector<std::pair<std::int32_t, std::string>> entries;
        ask(DEVLIB_REQ_TREE_START);
        while (ask(DEVLIB_REQ_TREE_NEXT) == 0) entries.emplace_back(i32(DEVLIB_TREE_KEY), text(DEVLIB_TREE_LABEL));
        return entries;
    }

    RequestServer server;
    std::vector<std::uint8_t> data;
};

} // namespace

TEST_F(Requests, UnknownCodesAnswerMinusOneAndLeaveTheDataAlone) {
    data.assign(data.size(), 0x5A);
    for (const std::int32_t code : {0, 1, 100, 147, 213, 301, 304, -4}) {
        EXPECT_EQ(ask(code), -1) << code;
    }
    EXPECT_EQ(std::count(data.begin(), data.end(), 0x5A), static_cast<long>(data.size()));
    EXPECT_EQ(ask(DEVLIB_REQ_NOP_118), 1);
    EXPECT_EQ(ask(DEVLIB_REQ_NOP_108), 0);
}

TEST_F(Requests, OperatingVersionsChooseTheBlockServer) {
    EXPECT_EQ(DeviceLibrary::library_name(33), "ZB84N03.so");
    EXPECT_EQ(DeviceLibrary::library_name(22), "ZB84F02.so");
    EXPECT_EQ(DeviceLibrary::library_name(9), "");
    EXPECT_EQ(DeviceLibrary::library_name(20), "");
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 9), -1);
    EXPECT_FALSE(server.library().loaded());
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 39), -1); // no such build

    // The older line lacks the second hardware word set: its hardware counts as not taken.
    RequestServer older(zm::test::fake_dir());
    EXPECT_EQ(older.dispatch(DEVLIB_REQ_SELECT_VERSION, 22, data.data()), 0);
    EXPECT_EQ(older.dispatch(DEVLIB_REQ_SET_DEVICE, 0, data.data()), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_SET_DEVICE), 1);
}

TEST_F(Requests, LanguageFallsBackToEnglish) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    for (const std::int32_t language : {0, 1, 2, 7, -1, 1000}) {
        EXPECT_EQ(ask(DEVLIB_REQ_SET_LANGUAGE, language), 1) << language;
    }
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 9), -1);
    EXPECT_EQ(ask(DEVLIB_REQ_SET_LANGUAGE, 1), 0);
}

TEST_F(Requests, EmptyListWalksNothing) {
    EXPECT_EQ(ask(DEVLIB_REQ_TREE_START), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_TREE_NEXT), -1);
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_tree, 1, 1)), -1);
    for (const std::int32_t code : {204, 205, 206, 207, 208, 209, 210, 143}) EXPECT_EQ(ask(code), -1) << code;
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_DECIMALS), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_SET_ITEM_MARK, 5), 0);
}

// A type or number an item key cannot carry is refused; the type is read in its full
// width, so a wide type is never taken for its low half (type 1 here).
TEST_F(Requests, AddBlockRefusesWhatAKeyCannotCarry) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    for (const auto& [number, type] : {std::pair{0, 1}, {1, 0}, {-3, 5}, {4, -1}, {5, 0x10001}, {2048, 1}, {6, 256}}) {
        devlib_block_type t = type;
        std::memcpy(data.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &t, sizeof t);
        EXPECT_EQ(ask(DEVLIB_REQ_ADD_BLOCK, number), 0) << number << " " << type;
    }
    EXPECT_TRUE(server.blocks().empty());
}

// The walk of one block: float and short configuration, float and short parameters,
// texts, then the five tree nodes, labelled by prefix, block number and index.
TEST_F(Requests, TreeWalkOrdersAndLabelsTheItems) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t type = find_type([](const BlockRecord& r) { return r.float_configs >= 2 && r.text_count >= 1; });
    ASSERT_NE(type, 0);
    add(7, type);
    const BlockRecord& r = server.blocks().front();
    const auto entries = walk();
    ASSERT_EQ(static_cast<std::int32_t>(entries.size()), r.entries());
    EXPECT_EQ(ask(DEVLIB_REQ_TREE_START), r.entries());
    std::vector<std::string> expected;
    const auto labels = [&](const char* prefix, int n) {
        for (int i = 0; i < n; ++i) expected.push_back(prefix + std::to_string(7) + "_" + std::to_string(i));
    };
    labels("ConF_FB", r.float_configs);
    labels("ConS_FB", r.short_configs);
    labels("PArF_FB", r.float_params);
    labels("PArS_FB", r.short_params);
    labels("Text_FB", r.text_count);
    for (const char* tree : {"Tree_FB", "Tree_Conf_FB", "Tree_Para_FB", "Tree_Text_FB", "Tree_Sign_FB"}) {
        expected.push_back(std::string(tree) + "7_0");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].second, expected[i]) << i;
    EXPECT_EQ(entries[1].first, make_item_key(1, kind_float_config, type, 7));
    EXPECT_EQ(entries.back().first, make_item_key(4, kind_tree, type, 7));
    EXPECT_EQ(entries[1].first, 1 + 256 * 2 + 8192 * (256 * 7 + type));

    // Blocks deleted after the count are never read.
    ask(DEVLIB_REQ_TREE_START);
    ask(DEVLIB_REQ_DELETE_BLOCKS);
    EXPECT_EQ(ask(DEVLIB_REQ_TREE_NEXT), -1);
}

TEST_F(Requests, SelectedItemsReadWriteAndMark) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t type = find_type([](const BlockRecord& r) { return r.float_params >= 1 && r.text_count >= 1; });
    ASSERT_NE(type, 0);
    add(3, type);
    add(4, type);

    // A text longer than 16 characters reaches the block server cut to 16.
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, type, 3)), 0);
    std::strcpy(reinterpret_cast<char*>(data.data() + DEVLIB_VALUE_TEXT), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(ask(DEVLIB_REQ_WRITE_ITEM), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_READ_ITEM), 0);
    EXPECT_EQ(i16(DEVLIB_VALUE_SIZE), 16);
    EXPECT_EQ(text(DEVLIB_VALUE_TEXT), "ABCDEFGHIJKLMNOP");
    std::strcpy(reinterpret_cast<char*>(data.data() + DEVLIB_VALUE_TEXT), "ABC");
    ask(DEVLIB_REQ_WRITE_ITEM);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(text(DEVLIB_VALUE_TEXT), "ABC             ");

    // Block 4 selected: its own values go into the block server; back on 3, 3's return.
    const float written = 1.25f;
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, 4)), 0);
    std::memcpy(data.data() + DEVLIB_VALUE, &written, 4);
    ask(DEVLIB_REQ_WRITE_ITEM);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, type, 3)), 0);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(text(DEVLIB_VALUE_TEXT), "ABC             ");
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, 4)), 0);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(i16(DEVLIB_VALUE_SIZE), 4);
    EXPECT_EQ(f32(DEVLIB_VALUE), written);

    // The same key again does nothing, even when the block server changed meanwhile.
    const float other = 9.5f;
    server.library().write_float(kind_float_param, 0, other);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, 4)), 0);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(f32(DEVLIB_VALUE), other);

    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK), 1);
    EXPECT_EQ(ask(DEVLIB_REQ_SET_ITEM_MARK, 0x1FF), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK_AGAIN), 0xFF);

    // A key of a block not listed keeps the selection; an invalid kind code clears it.
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, 99)), -1);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK), 0xFF);
    EXPECT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, 7 * 256), -1);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK), 0);

    // Tree flags: written as 0 or 1, read with size 2.
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(2, kind_tree, type, 3)), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_MARK), 1);
    const std::int16_t off = 0;
    std::memcpy(data.data() + DEVLIB_VALUE, &off, 2);
    ask(DEVLIB_REQ_WRITE_ITEM);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(i16(DEVLIB_VALUE_SIZE), 2);
    EXPECT_EQ(i16(DEVLIB_VALUE), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_TYPE), 0x40302);
    ASSERT_EQ(ask(DEVLIB_REQ_ITEM_NAMES), 0);
    EXPECT_EQ(text(0), "Para");
    EXPECT_EQ(text(DEVLIB_LONG_TEXT), "Parameter");
}

TEST_F(Requests, ItemPlaces) {
    struct Case {
        std::int32_t key;
        std::int32_t answer, group, position;
    };
    for (const Case& c : {Case{0x10A, 1, 35, 82}, Case{0x500, 1, 0, 20}, Case{0x1500, 1, 1, 20}, Case{0x463, 1, 23, 61},
                          Case{0x200, 1, 30, 71}, Case{0x11B, 1, 36, 71}, Case{0x51A, 1, 27, 69}, Case{0x51B, 0, 0, 0},
                          Case{0x132, 0, 0, 0}, Case{0x600, 0, 0, 0}}) {
        data.assign(data.size(), 0);
        EXPECT_EQ(ask(DEVLIB_REQ_ITEM_PLACE, c.key), c.answer) << std::hex << c.key;
        EXPECT_EQ(i32(DEVLIB_PLACE_GROUP), c.group) << std::hex << c.key;
        EXPECT_EQ(i32(DEVLIB_PLACE_POSITION), c.position) << std::hex << c.key;
    }
}

// Every text from the shared block is read within its field, whether the client ended it
// or not.
TEST_F(Requests, TextsFromTheBlockAreBounded) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    data.assign(data.size(), 'A');
    ask(DEVLIB_REQ_SET_DEVICE);
    EXPECT_EQ(server.device().name, std::string(DEVLIB_DEVICE_NAME_SIZE, 'A'));
    ask(DEVLIB_REQ_GET_DEVICE);
    EXPECT_EQ(text(DEVLIB_DEVICE_NAME), std::string(DEVLIB_DEVICE_NAME_SIZE, 'A'));
    EXPECT_EQ(data[DEVLIB_DEVICE_NAME + DEVLIB_DEVICE_NAME_SIZE], 0);

    data.assign(data.size(), 'S');
    EXPECT_EQ(ask(DEVLIB_REQ_SYMBOL_TEXT, 1), -1);
    // The symbol is read within its 256 bytes, the answer written within the library's 256.
    EXPECT_EQ(text(DEVLIB_LONG_TEXT), ("??? <" + std::string(DEVLIB_SYMBOL_SIZE, 'S')).substr(0, 255));
    EXPECT_EQ(ask(DEVLIB_REQ_SYMBOL_TEXT, 5), -1);

    data.assign(data.size(), 'P');
    EXPECT_EQ(ask(DEVLIB_REQ_READ_ENGINEERING), 0);

    const std::int32_t type = find_type([](const BlockRecord& r) { return r.text_count >= 1; });
    add(1, type);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, type, 1)), 0);
    std::memset(data.data() + DEVLIB_VALUE_TEXT, 'T', data.size() - DEVLIB_VALUE_TEXT);
    EXPECT_EQ(ask(DEVLIB_REQ_WRITE_ITEM), 0);
    EXPECT_EQ(server.blocks().front().texts.at(0), std::string(RequestServer::kMaxKeptText, 'T'));

    struct Letter {
        int language;
        char letter;
    };
    for (const Letter& l : {Letter{0, 'G'}, Letter{1, 'E'}, Letter{9, 'C'}, Letter{10, '\0'}, Letter{-1, '\0'},
                            Letter{0x10000, '\0'}}) {
        EXPECT_EQ(TextLibraries::language_letter(l.language), l.letter) << l.language;
    }
}

TEST_F(Requests, SymbolsComeFromTheTextLibraryOfTheLanguage) {
    RequestServer with_texts(std::string(zm::test::test_dir()) + "/devlib_texts");
    std::strcpy(reinterpret_cast<char*>(data.data()), "ABC");
    EXPECT_EQ(with_texts.dispatch(DEVLIB_REQ_SYMBOL_TEXT, 1, data.data()), -1);
    EXPECT_EQ(text(DEVLIB_LONG_TEXT), "??? <ABC>");
    with_texts.dispatch(DEVLIB_REQ_SET_LANGUAGE, 1, data.data());
    std::strcpy(reinterpret_cast<char*>(data.data()), "ABC");
    EXPECT_EQ(with_texts.dispatch(DEVLIB_REQ_SYMBOL_TEXT, 1, data.data()), 3);
    EXPECT_EQ(text(DEVLIB_LONG_TEXT), "RNameE:ABC");
    // Another language without its libraries empties the slots.
    with_texts.dispatch(DEVLIB_REQ_SET_LANGUAGE, 0, data.data());
    std::strcpy(reinterpret_cast<char*>(data.data()), "ABC");
    EXPECT_EQ(with_texts.dispatch(DEVLIB_REQ_SYMBOL_TEXT, 1, data.data()), -1);
}

// The block choices of a value-reference block: the even items list the blocks with
// parameters (counted by the walk), the odd ones the parameters of the block the item
// before names; the referencing block is back in the block server afterwards.
TEST_F(Requests, ReferenceListsNameBlocksAndTheirParameters) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t target = find_type([](const BlockRecord& r) {
        return r.short_params >= 1 && r.float_params >= 1 && r.text_count >= 1 && r.type != 98;
    });
    ASSERT_NE(target, 0);
    add(10, 98);
    add(20, target);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, target, 20)), 0);
    std::strcpy(reinterpret_cast<char*>(data.data() + DEVLIB_VALUE_TEXT), "Pump");
    ask(DEVLIB_REQ_WRITE_ITEM);
    ask(DEVLIB_REQ_TREE_START);

    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_short_config, 98, 10)), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_ITEM_TYPE), 0x1010302);
    ASSERT_EQ(ask(DEVLIB_REQ_FIRST_CHOICE), 0);
    EXPECT_EQ(i16(DEVLIB_CHOICE_VALUE), 0);
    EXPECT_EQ(text(DEVLIB_CHOICE_SHORT), "Text");
    ASSERT_EQ(ask(DEVLIB_REQ_NEXT_CHOICE), 1);
    EXPECT_EQ(i16(DEVLIB_CHOICE_VALUE), 20);
    EXPECT_EQ(text(DEVLIB_CHOICE_SHORT), "Pump");
    EXPECT_EQ(ask(DEVLIB_REQ_NEXT_CHOICE), 0);

    const std::int16_t block = 20;
    std::memcpy(data.data() + DEVLIB_VALUE, &block, 2);
    ask(DEVLIB_REQ_WRITE_ITEM);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(1, kind_short_config, 98, 10)), 0);
    ASSERT_EQ(ask(DEVLIB_REQ_FIRST_CHOICE), 0);
    EXPECT_EQ(i16(DEVLIB_CHOICE_VALUE), 1);
    const BlockRecord& t = server.blocks().at(1);
    int choices = 1;
    while (ask(DEVLIB_REQ_NEXT_CHOICE) == 1) ++choices;
    EXPECT_EQ(choices, t.short_params + t.float_params);
    // Block 10 is the block server's again: its first value reads back as written.
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_short_config, 98, 10)), 0);
    ask(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(i16(DEVLIB_VALUE), 20);

    // A block number nobody lists has no list.
    const std::int16_t nobody = 77;
    std::memcpy(data.data() + DEVLIB_VALUE, &nobody, 2);
    ask(DEVLIB_REQ_WRITE_ITEM);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(1, kind_short_config, 98, 10)), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_FIRST_CHOICE), -1);
}

// The list request 209 builds is kept for request 210 only while nothing it names changes:
// a block's text, the walk that counts the blocks, the block list, the referenced number.
TEST_F(Requests, ReferenceListsFollowTheEngineeringAndTheSelection) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t target = find_type([](const BlockRecord& r) {
        return r.short_params >= 1 && r.float_params >= 1 && r.text_count >= 1 && r.type != 98;
    });
    ASSERT_NE(target, 0);
    BlockRecord t;
    t.type = target;
    ASSERT_TRUE(t.fill(server.library()));
    const std::int32_t other = find_type([&](const BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1 &&
               r.short_params + r.float_params != t.short_params + t.float_params;
    });
    ASSERT_NE(other, 0);
    const auto name = [&](std::int32_t number, std::int32_t type, const char* text) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, type, number)), 0);
        std::strcpy(reinterpret_cast<char*>(data.data() + DEVLIB_VALUE_TEXT), text);
        ask(DEVLIB_REQ_WRITE_ITEM);
    };
    const std::int32_t blocks = make_item_key(0, kind_short_config, 98, 10);
    const std::int32_t parameters = make_item_key(1, kind_short_config, 98, 10);
    const auto list = [&](std::int32_t key) {
        std::vector<std::pair<std::int16_t, std::string>> got;
        EXPECT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, key), 0);
        if (ask(DEVLIB_REQ_FIRST_CHOICE) != 0) return got;
        do {
            got.emplace_back(i16(DEVLIB_CHOICE_VALUE), text(DEVLIB_CHOICE_SHORT));
        } while (ask(DEVLIB_REQ_NEXT_CHOICE) == 1);
        return got;
    };
    using List = std::vector<std::pair<std::int16_t, std::string>>;
    add(10, 98);
    add(20, target);
    name(20, target, "Pump");
    ask(DEVLIB_REQ_TREE_START);
    EXPECT_EQ(list(blocks), (List{{0, "Text"}, {20, "Pump"}}));
    EXPECT_EQ(list(blocks), (List{{0, "Text"}, {20, "Pump"}})); // asked again, the same

    name(20, target, "Valve");
    EXPECT_EQ(list(blocks), (List{{0, "Text"}, {20, "Valve"}}));

    // A block added joins the list with the next walk, which counts it.
    add(30, other);
    name(30, other, "Fan");
    EXPECT_EQ(list(blocks), (List{{0, "Text"}, {20, "Valve"}}));
    ask(DEVLIB_REQ_TREE_START);
    EXPECT_EQ(list(blocks), (List{{0, "Text"}, {20, "Valve"}, {30, "Fan"}}));

    // The parameter list follows the number the item before names.
    const auto parameters_of = [&](std::int16_t number) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, blocks), 0);
        std::memcpy(data.data() + DEVLIB_VALUE, &number, 2);
        ask(DEVLIB_REQ_WRITE_ITEM);
    };
    parameters_of(20);
    const BlockRecord& pump = server.blocks().at(1);
    EXPECT_EQ(list(parameters).size(), static_cast<std::size_t>(pump.short_params + pump.float_params));
    parameters_of(30);
    const BlockRecord& fan = server.blocks().at(2);
    EXPECT_EQ(list(parameters).size(), static_cast<std::size_t>(fan.short_params + fan.float_params));

    // A new engineering in the middle of reading a list: the rest comes from the new one.
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, blocks), 0);
    ASSERT_EQ(ask(DEVLIB_REQ_FIRST_CHOICE), 0);
    ask(DEVLIB_REQ_DELETE_BLOCKS);
    add(10, 98);
    add(40, target);
    name(40, target, "Heater");
    ask(DEVLIB_REQ_TREE_START);
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, blocks), 0);
    EXPECT_EQ(ask(DEVLIB_REQ_NEXT_CHOICE), 1);
    EXPECT_EQ(i16(DEVLIB_CHOICE_VALUE), 40);
    EXPECT_EQ(text(DEVLIB_CHOICE_SHORT), "Heater");
    EXPECT_EQ(ask(DEVLIB_REQ_NEXT_CHOICE), 0);
}

// Blocks added after another of their type was edited still start from the type's
// defaults, and the edited block keeps its values when the others are walked and read.
TEST_F(Requests, NewBlocksStartFromTheirTypesDefaults) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t type = find_type([](const BlockRecord& r) { return r.float_params >= 1; });
    ASSERT_NE(type, 0);
    add(1, type);
    const float original = server.blocks().at(0).float_param.at(0).value;
    const float edited = original + 3.5f;
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, 1)), 0);
    std::memcpy(data.data() + DEVLIB_VALUE, &edited, 4);
    ask(DEVLIB_REQ_WRITE_ITEM);
    add(2, type);
    EXPECT_EQ(server.blocks().at(1).float_param.at(0).value, original);
    walk();
    for (const auto& [number, expected] : {std::pair{2, original}, std::pair{1, edited}, std::pair{2, original}}) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_float_param, type, number)), 0);
        ASSERT_EQ(ask(DEVLIB_REQ_READ_ITEM), 0);
        EXPECT_EQ(f32(DEVLIB_VALUE), expected) << number;
    }
}

TEST_F(Requests, TypeWordsOfFloatParameters) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    add(1, 28);
    add(2, 27);
    ASSERT_GE(server.blocks()[0].float_params, 3);
    ASSERT_GE(server.blocks()[1].float_params, 1);
    struct Case {
        int index, type, number;
        std::int32_t word;
    };
    for (const Case& c : {Case{1, 28, 1, 0x8020504}, Case{2, 28, 1, 0x20504}, Case{0, 27, 2, 0x8020504}}) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(c.index, kind_float_param, c.type, c.number)), 0);
        EXPECT_EQ(ask(DEVLIB_REQ_ITEM_TYPE), c.word) << c.type << " " << c.index;
        EXPECT_EQ(ask(DEVLIB_REQ_ITEM_FORMAT), 0);
        EXPECT_EQ(i16(DEVLIB_VALUE_SIZE), 4);
    }
}

namespace {

// What a server holds of its blocks, one line a block.
std::vector<std::string> listing(const RequestServer& s) {
    std::vector<std::string> lines;
    for (const BlockRecord& b : s.blocks()) {
        std::string line = std::to_string(b.number) + " " + std::to_string(b.type) + " " + std::to_string(b.entries());
        for (const auto& t : b.texts) line += "|" + t;
        for (const auto& v : b.short_config) line += " " + std::to_string(v.value);
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// Many named blocks in one request end as the three requests a client sends for each row:
// the list, the texts, the selection and the answers alike, also for rows that are refused,
// a number listed twice and a text of 16 characters without its zero.
TEST_F(Requests, NamedBlocksAtOnceEndAsRowByRow) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t target = find_type([](const BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1;
    });
    ASSERT_NE(target, 0);
    std::int32_t refused = 0;
    for (std::int32_t type = 1; type < 256 && refused == 0; ++type) {
        BlockRecord r;
        r.type = type;
        if (!r.fill(server.library())) refused = type;
    }
    ASSERT_NE(refused, 0);
    std::vector<zm84_eng_row> rows = {{1, target, "Pump"},   {2, refused, "Nobody"}, {0, target, "Zero"},
                                      {3, 98, "Ref"},        {1, target, "Again"},   {100, target, "Self"},
                                      {2047, target, "Last"}, {2048, target, "Beyond"}, {5, 0, "No type"}};
    rows.push_back({4, target, {}});
    std::memset(rows.back().text, 'S', sizeof rows.back().text);

    RequestServer batch(zm::test::bin_dir());
    std::vector<std::uint8_t> area(DEVLIB_DATA_SIZE, 0);
    const auto ask_batch = [&](std::int32_t code, std::int32_t argument = 0) {
        return batch.dispatch(code, argument, area.data());
    };
    ASSERT_EQ(ask_batch(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    add(100, 98);
    std::memcpy(area.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, data.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, 4);
    ASSERT_EQ(ask_batch(DEVLIB_REQ_ADD_BLOCK, 100), 1);

    std::int32_t added = 0;
    for (const zm84_eng_row& row : rows) {
        const devlib_block_type type = row.block_type;
        std::memcpy(data.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
        added += ask(DEVLIB_REQ_ADD_BLOCK, row.block_number);
        const auto n = static_cast<std::uint32_t>(row.block_number), t = static_cast<std::uint32_t>(row.block_type);
        ask(DEVLIB_REQ_SELECT_ITEM, static_cast<std::int32_t>(0x500u + 8192u * (256u * n + t)));
        const std::string text(row.text, strnlen(row.text, sizeof row.text));
        std::memcpy(data.data() + DEVLIB_VALUE_TEXT, text.c_str(), text.size() + 1);
        ask(DEVLIB_REQ_WRITE_ITEM);
    }
    const auto count = static_cast<std::int32_t>(rows.size());
    std::memcpy(area.data() + DEVLIB_NAMED_COUNT, &count, sizeof count);
    std::memcpy(area.data() + DEVLIB_NAMED_ROWS, rows.data(), rows.size() * DEVLIB_NAMED_ROW_SIZE);
    EXPECT_EQ(ask_batch(DEVLIB_REQ_ADD_NAMED_BLOCKS), added);
    EXPECT_EQ(added, 7) << "numbers 0 and 2048 and type 0 are refused; a type the block server refuses is kept";

    EXPECT_EQ(listing(batch), listing(server));
    EXPECT_NE(listing(server).at(1).find("|Again"), std::string::npos) << "the first block 1 takes the later name";
    // The same item is selected, with the same values in the block server.
    for (const std::int32_t code : {DEVLIB_REQ_BLOCK_TITLE, DEVLIB_REQ_READ_ITEM, DEVLIB_REQ_ITEM_NAMES}) {
        std::fill(data.begin(), data.end(), 0);
        std::fill(area.begin(), area.end(), 0);
        EXPECT_EQ(ask_batch(code), ask(code)) << code;
        EXPECT_EQ(area, data) << code;
    }
    // Fewer rows than the count claims are never read past the data area.
    const std::int32_t too_many = 1 << 30;
    std::memcpy(area.data() + DEVLIB_NAMED_COUNT, &too_many, sizeof too_many);
    std::fill(area.begin() + DEVLIB_NAMED_ROWS, area.end(), 0);
    EXPECT_EQ(ask_batch(DEVLIB_REQ_ADD_NAMED_BLOCKS), 0);
}

// The choices of an item many at once are the ones requests 209 and 210 give one by one,
// with the same answer when there are none; a list longer than the data area comes in parts,
// and request 210 goes on after the last choice written.
TEST_F(Requests, ChoicesAtOnceAsOneByOne) {
    ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    const std::int32_t target = find_type([](const BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1;
    });
    ASSERT_NE(target, 0);
    const std::int32_t bare = find_type([](const BlockRecord& r) { return r.short_params + r.float_params == 0; });
    std::int32_t listed = 0;
    std::int32_t listed_type = find_type([&](const BlockRecord& r) {
        for (int i = 0; i < r.short_configs; ++i) {
            if (!server.library().choices(kind_short_config, i).empty()) {
                listed = i;
                return true;
            }
        }
        return false;
    });
    ASSERT_NE(listed_type, 0);

    add(10, 98);
    add(11, listed_type);
    if (bare != 0) add(12, bare);
    // Names as long as a record keeps them: the list of 301 blocks fills more than one area.
    for (std::int32_t n = 20; n < 320; ++n) {
        add(n, target);
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_text, target, n)), 0);
        const std::string name = std::to_string(n) + std::string(RequestServer::kMaxKeptText, 'N');
        std::memcpy(data.data() + DEVLIB_VALUE_TEXT, name.c_str(), RequestServer::kMaxKeptText);
        data[DEVLIB_VALUE_TEXT + RequestServer::kMaxKeptText] = 0;
        ask(DEVLIB_REQ_WRITE_ITEM);
    }
    ask(DEVLIB_REQ_TREE_START);
    const auto refer_to = [&](std::int16_t number) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_short_config, 98, 10)), 0);
        std::memcpy(data.data() + DEVLIB_VALUE, &number, 2);
        ask(DEVLIB_REQ_WRITE_ITEM);
    };

    using List = std::vector<std::tuple<std::int16_t, std::string, std::string>>;
    const auto one_by_one = [&](List* list) {
        const std::int32_t answer = ask(DEVLIB_REQ_FIRST_CHOICE);
        if (answer == 0) {
            do list->emplace_back(i16(DEVLIB_CHOICE_VALUE), text(DEVLIB_CHOICE_SHORT), text(DEVLIB_CHOICE_LONG));
            while (ask(DEVLIB_REQ_NEXT_CHOICE) == 1);
        }
        return answer;
    };
    // Returns the answer and the number of requests the list took.
    const auto at_once = [&](List* list, int* parts) {
        std::int32_t first = 0;
        for (*parts = 1;; ++*parts) {
            const std::int32_t answer = ask(DEVLIB_REQ_CHOICES, first);
            if (answer != 0) return answer;
            const std::int32_t total = i32(DEVLIB_CHOICES_TOTAL), written = i32(DEVLIB_CHOICES_WRITTEN);
            std::size_t at = DEVLIB_CHOICES_FIRST;
            for (std::int32_t i = 0; i < written; ++i) {
                const std::string s = text(static_cast<int>(at + 2)), l = text(static_cast<int>(at + 3 + s.size()));
                list->emplace_back(i16(static_cast<int>(at)), s, l);
                at += 4 + s.size() + l.size();
            }
            first += written;
            if (written == 0 || first >= total) return answer;
        }
    };

    struct Case {
        const char* what;
        std::int32_t key;
        std::int16_t refers_to; // written to the reference item first; 0: nothing
        std::int32_t answer;
        int parts;
    };
    std::vector<Case> cases = {
        {"blocks", make_item_key(0, kind_short_config, 98, 10), 0, 0, 2},
        {"parameters of a block", make_item_key(1, kind_short_config, 98, 10), 20, 0, 1},
        {"parameters of no block", make_item_key(1, kind_short_config, 98, 10), 999, -1, 1},
        {"a list of the block server", make_item_key(listed, kind_short_config, listed_type, 11), 0, 0, 1},
        {"an item without a list", make_item_key(0, kind_text, target, 20), 0, -1, 1},
        {"nothing selected", make_item_key(0, 0, 98, 10), 0, -1, 1},
    };
    if (bare != 0) cases.push_back({"a block without parameters", make_item_key(1, kind_short_config, 98, 10), 12, -2, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refers_to != 0) refer_to(c.refers_to);
        ask(DEVLIB_REQ_SELECT_ITEM, c.key);
        List expected, got;
        EXPECT_EQ(one_by_one(&expected), c.answer);
        int parts = 0;
        EXPECT_EQ(at_once(&got, &parts), c.answer);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(parts, c.parts);
    }

    // Request 210 after the first part: the choice after the last one written.
    ask(DEVLIB_REQ_SELECT_ITEM, make_item_key(0, kind_short_config, 98, 10));
    List all;
    ASSERT_EQ(one_by_one(&all), 0);
    ASSERT_EQ(ask(DEVLIB_REQ_CHOICES, 0), 0);
    const std::int32_t written = i32(DEVLIB_CHOICES_WRITTEN);
    ASSERT_LT(written, i32(DEVLIB_CHOICES_TOTAL));
    ASSERT_EQ(ask(DEVLIB_REQ_NEXT_CHOICE), 1);
    EXPECT_EQ(i16(DEVLIB_CHOICE_VALUE), std::get<0>(all.at(static_cast<std::size_t>(written))));
    // A start beyond the list writes nothing.
    ASSERT_EQ(ask(DEVLIB_REQ_CHOICES, 5000), 0);
    EXPECT_EQ(i32(DEVLIB_CHOICES_WRITTEN), 0);
}

namespace {

// What request 207 and 208 answer of one item.
struct ItemFacts {
    std::int32_t type_word = 0, names = 0;
    std::string short_name, long_name;
    bool operator==(const ItemFacts&) const = default;
};

} // namespace

// The parameter dialog asks each item's type word and names once and keeps them while it is
// open. That holds because they follow from the item's key alone: whatever the dialog writes
// into its block (every value at its minimum, at its maximum, every choice at its first and
// at its last entry) and whatever blocks it adds for the reference lists, no item of any
// block type of any block server answers them otherwise, the choice bit included. Only the
// names of the tree's block node follow the block, and the dialog does not ask them.
TEST_F(Requests, TypeWordsAndNamesFollowFromTheKeyAlone) {
    constexpr int kNumber = 1;
    int types_seen = 0;
    for (const std::int32_t version : {21, 22, 31, 32, 33}) {
        ASSERT_EQ(ask(DEVLIB_REQ_SELECT_VERSION, version), 0) << version;
        std::vector<std::int32_t> types;
        for (std::int32_t type = 1; type < 256; ++type) {
            BlockRecord r;
            r.type = type;
            if (r.fill(server.library())) types.push_back(type);
        }
        for (const std::int32_t type : types) {
            ask(DEVLIB_REQ_DELETE_BLOCKS);
            add(kNumber, type);
            std::vector<std::int32_t> keys;
            for (const auto& entry : walk()) keys.push_back(entry.first);
            const auto facts = [&] {
                std::vector<ItemFacts> all;
                for (const std::int32_t key : keys) {
                    ask(DEVLIB_REQ_SELECT_ITEM, key);
                    ItemFacts f;
                    f.type_word = ask(DEVLIB_REQ_ITEM_TYPE);
                    // The names of the tree's block node are the block's number and first
                    // text, which do change; the dialog never asks them.
                    if (((key >> 8) & 0x1F) != 12) {
                        f.names = ask(DEVLIB_REQ_ITEM_NAMES);
                        f.short_name = text(0);
                        f.long_name = text(DEVLIB_LONG_TEXT);
                    }
                    all.push_back(std::move(f));
                }
                return all;
            };
            const std::vector<ItemFacts> first = facts();

            // Each value item's extremes and choices, as the dialog can write them.
            struct Writes {
                std::int32_t key;
                int code;
                std::vector<float> values;
            };
            std::vector<Writes> writes;
            for (const std::int32_t key : keys) {
                const int code = (key >> 8) & 0x1F;
                if (code < 1 || code > 5) continue;
                ASSERT_EQ(ask(DEVLIB_REQ_SELECT_ITEM, key), 0);
                Writes w{key, code, {}};
                if (code == 5) {
                    w.values = {0, 1};
                } else if (code == 2 || code == 4) {
                    ask(DEVLIB_REQ_ITEM_FORMAT);
                    w.values = {f32(DEVLIB_FORMAT_MIN), f32(DEVLIB_FORMAT_MAX)};
                } else {
                    ask(DEVLIB_REQ_ITEM_FORMAT);
                    w.values = {float(i16(DEVLIB_FORMAT_MIN)), float(i16(DEVLIB_FORMAT_MAX))};
                    if (ask(DEVLIB_REQ_FIRST_CHOICE) == 0) {
                        w.values.push_back(i16(DEVLIB_CHOICE_VALUE));
                        std::int16_t last = i16(DEVLIB_CHOICE_VALUE);
                        while (ask(DEVLIB_REQ_NEXT_CHOICE) == 1) last = i16(DEVLIB_CHOICE_VALUE);
                        w.values.push_back(last);
                    }
                }
                writes.push_back(std::move(w));
            }
            for (std::size_t round = 0; round < 4; ++round) {
                for (const Writes& w : writes) {
                    ask(DEVLIB_REQ_SELECT_ITEM, w.key);
                    const float v = w.values[std::min(round, w.values.size() - 1)];
                    if (w.code == 5) {
                        std::strcpy(reinterpret_cast<char*>(data.data() + DEVLIB_VALUE_TEXT),
                                    v != 0 ? "Pump 7" : "");
                    } else if (w.code == 2 || w.code == 4) {
                        std::memcpy(data.data() + DEVLIB_VALUE, &v, 4);
                    } else {
                        const auto s = static_cast<std::int16_t>(v);
                        std::memcpy(data.data() + DEVLIB_VALUE, &s, 2);
                    }
                    ask(DEVLIB_REQ_WRITE_ITEM);
                }
                ASSERT_TRUE(facts() == first)
                    << "version " << version << " type " << type << " round " << round;
            }
            // The other blocks of the engineering join for the reference lists.
            for (std::size_t i = 0; i < 3 && i < types.size(); ++i)
                add(kNumber + 1 + static_cast<int>(i), types[i]);
            ask(DEVLIB_REQ_TREE_START);
            ASSERT_TRUE(facts() == first)
                << "version " << version << " type " << type << " with other blocks";
            ++types_seen;
        }
    }
    EXPECT_GT(types_seen, 100);
}
