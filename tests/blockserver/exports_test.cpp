// The block-server libraries as callers see them: loaded with dlopen, bound by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blockserver/binding/binding.h"
#include "tests/support/spawn.h"

namespace {

using zm::blockserver::Binding;
using zm::blockserver::LoadedServer;

struct Row {
    int type = 0;
    std::string name;
    int group = 0;
    int pins[4] = {};   // ai di ao do
    int values[5] = {}; // fp sp fc sc tx
    int words = 0;
    std::vector<std::pair<int, int>> ranges;
    int res = 0;
    int cost = 0;
};

std::vector<Row> documented_rows() {
    std::ifstream in(ZM_SOURCE_DIR "/tests/blockserver/data/n03_rows.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream s(line);
        Row r;
        std::string ranges;
        s >> r.type >> r.name >> r.group;
        for (int& p : r.pins) {
            s >> p;
        }
        for (int& v : r.values) {
            s >> v;
        }
        s >> r.words >> ranges >> r.res >> r.cost;
        std::istringstream rs(ranges);
        std::string part;
        while (std::getline(rs, part, ',')) {
            const auto dash = part.find('-');
            const int from = std::stoi(part.substr(0, dash));
            const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
            r.ranges.emplace_back(from, to);
        }
        rows.push_back(r);
    }
    return rows;
}

// One loaded block server, bound the way the engineering tool binds it.
class Server {
public:
    explicit Server(const std::string& name) {
        std::string error;
        lib_ = LoadedServer::open(std::string(ZM_BIN_DIR) + "/" + name + ".so", &error);
        if (!lib_) {
            ADD_FAILURE() << error;
        }
    }
    template <class F> F fn(const char* name) const {
        F f = lib_->library().function<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    const void* symbol(const char* name) const { return lib_->library().symbol(name); }
    bool has(const char* name) const { return symbol(name) != nullptr; }
    const Binding& entries() const { return lib_->entries(); }

    int16_t select(int type) const { return fn<zb84_set_function_fn>("dll_set_function")(type); }
    void language(int lang) const { fn<zb84_set_language_fn>("dll_set_language")(lang); }
    std::pair<std::string, std::string> function_text() const {
        char s[ZB84_TEXT_BUFFER] = "", l[ZB84_TEXT_BUFFER] = "";
        fn<zb84_get_function_text_fn>("dll_get_function_text")(s, l);
        return {s, l};
    }
    std::pair<std::string, std::string> value_text(int kind, int index) const {
        char s[ZB84_TEXT_BUFFER] = "", l[ZB84_TEXT_BUFFER] = "";
        EXPECT_EQ(fn<zb84_get_value_text_fn>("dll_get_value_text")(kind, index, s, l), 0);
        return {s, l};
    }
    std::string menu_text(int number) const {
        char t[ZB84_TEXT_BUFFER] = "unwritten";
        fn<zb84_get_menu_text_fn>("dll_get_menu_text")(number, t);
        return t;
    }

private:
    std::optional<LoadedServer> lib_;
};

const Server& server(const std::string& name) {
    static std::map<std::string, Server> servers;
    auto it = servers.find(name);
    if (it == servers.end()) {
        it = servers.emplace(name, Server(name)).first;
    }
    return it->second;
}

std::set<int> without(const std::string& build) {
    std::set<int> out;
    auto add = [&](int a, int b) {
        for (int i = a; i <= b; ++i) {
            out.insert(i);
        }
    };
    if (build != "ZB84N03") {
        add(180, 184);
        add(240, 240);
    }
    if (build == "ZB84N01") {
        add(105, 108);
        add(150, 152);
        add(160, 162);
        add(170, 172);
    }
    return out;
}

class EveryBuild : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(NLine, EveryBuild, ::testing::Values("ZB84N03", "ZB84N02", "ZB84N01"));

TEST_P(EveryBuild, AnswersEveryDocumentedRowAndRefusesTheRest) {
    const Server& s = server(GetParam());
    const Server& reference = server("ZB84N03");
    const auto gone = without(GetParam());
    const auto pin_count = s.fn<zb84_get_pin_count_fn>("dll_get_pin_count");
    const auto value_count = s.fn<zb84_get_value_count_fn>("dll_get_value_count");
    const auto block_info = s.fn<zb84_get_block_info_fn>("dll_get_block_info");
    const auto requirements = s.fn<zb84_get_requirements_fn>("dll_get_requirements");
    const auto locals = s.fn<zb84_get_locals_fn>("dll_get_locals");
    const auto menu_no = s.fn<zb84_get_menu_no_fn>("dll_get_menu_no");
    s.language(1);
    reference.language(1);
    std::set<int> documented;
    for (const Row& r : documented_rows()) {
        documented.insert(r.type);
        SCOPED_TRACE(r.name);
        if (gone.count(r.type) != 0) {
            EXPECT_EQ(s.select(r.type), -1);
            continue;
        }
        ASSERT_EQ(s.select(r.type), 0);
        EXPECT_EQ(s.function_text().first, r.name);
        int16_t ai, di, ao, dout;
        ASSERT_EQ(pin_count(&ai, &di, &ao, &dout), 0);
        EXPECT_EQ((std::vector<int>{ai, di, ao, dout}), (std::vector<int>(r.pins, r.pins + 4)));
        int16_t sc, fc, sp, fp, tx;
        ASSERT_EQ(value_count(&sc, &fc, &sp, &fp, &tx), 0);
        EXPECT_EQ((std::vector<int>{fp, sp, fc, sc, tx}), (std::vector<int>(r.values, r.values + 5)));
        const int16_t* ranges = nullptr;
        ASSERT_EQ(block_info(&ranges), 0);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; ranges[i] != 0; i += 2) {
            got.emplace_back(ranges[i], ranges[i + 1]);
        }
        EXPECT_EQ(got, r.ranges);
        int16_t res, estimate, cost;
        ASSERT_EQ(requirements(&res, &estimate, &cost), 0);
        EXPECT_EQ(res, r.res);
        EXPECT_EQ(cost, r.cost);
        int16_t reserved, initialised, size;
        ASSERT_EQ(locals(&reserved, &initialised, &size), 0);
        EXPECT_EQ(size, r.words);
        int16_t group = -1;
        ASSERT_EQ(menu_no(&group), 0);
        if (GetParam() == "ZB84N03") {
            EXPECT_EQ(group, r.group);
        } else {
            // Older builds number only the groups they use; the text stays the same.
            const std::string text = s.menu_text(group);
            reference.select(r.type);
            int16_t ref_group = -1;
            reference.fn<zb84_get_menu_no_fn>("dll_get_menu_no")(&ref_group);
            EXPECT_EQ(text, reference.menu_text(ref_group));
        }
    }
    for (int t = -2; t <= 257; ++t) {
        if (documented.count(t) == 0) {
            EXPECT_EQ(s.select(t), -1) << t;
        }
    }
}

TEST_P(EveryBuild, ExportsExactlyItsSet) {
    const std::string path = std::string(ZM_BIN_DIR) + "/" + GetParam() + ".so";
    FILE* p = ::popen(("nm -D --defined-only " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream s(line);
        std::string addr, kind, name;
        s >> addr >> kind >> name;
        if (kind == "T") {
            names.insert(name);
        }
    }
    ::pclose(p);
    const std::set<std::string> expected = {
        "dll_set_hardware",     "dll_set_hardware2",   "dll_set_language",      "dll_set_function",
        "dll_get_function_text", "dll_get_value_count", "dll_set_value",        "dll_get_value",
        "dll_get_value_text",   "dll_get_value_default", "dll_get_value_min",   "dll_get_value_max",
        "dll_get_value_first",  "dll_get_value_next",  "dll_get_pin_count",     "dll_get_block_info",
        "dll_get_requirements", "dll_get_locals",      "dll_get_menu_no",       "dll_get_menu_text"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(server(GetParam()).has("dll_get_block_range"));
    EXPECT_FALSE(server(GetParam()).has("dll_calu_moc_power"));
}

// The one binding every caller uses fills each entry from its own name, and a name the
// build lacks stays empty.
TEST_P(EveryBuild, TheBindingTakesEachEntryByItsName) {
    const Server& s = server(GetParam());
    const Binding& e = s.entries();
    const std::pair<const void*, const char*> entries[] = {
        {reinterpret_cast<const void*>(e.set_hardware), "dll_set_hardware"},
        {reinterpret_cast<const void*>(e.set_hardware2), "dll_set_hardware2"},
        {reinterpret_cast<const void*>(e.set_language), "dll_set_language"},
        {reinterpret_cast<const void*>(e.set_function), "dll_set_function"},
        {reinterpret_cast<const void*>(e.get_function_text), "dll_get_function_text"},
        {reinterpret_cast<const void*>(e.get_value_count), "dll_get_value_count"},
        {reinterpret_cast<const void*>(e.set_value), "dll_set_value"},
        {reinterpret_cast<const void*>(e.get_value), "dll_get_value"},
        {reinterpret_cast<const void*>(e.get_value_text), "dll_get_value_text"},
        {reinterpret_cast<const void*>(e.get_value_default), "dll_get_value_default"},
        {reinterpret_cast<const void*>(e.get_value_min), "dll_get_value_min"},
        {reinterpret_cast<const void*>(e.get_value_max), "dll_get_value_max"},
        {reinterpret_cast<const void*>(e.get_value_first), "dll_get_value_first"},
        {reinterpret_cast<const void*>(e.get_value_next), "dll_get_value_next"},
        {reinterpret_cast<const void*>(e.get_pin_count), "dll_get_pin_count"},
        {reinterpret_cast<const void*>(e.get_block_info), "dll_get_block_info"},
        {reinterpret_cast<const void*>(e.get_block_range), "dll_get_block_range"},
        {reinterpret_cast<const void*>(e.get_requirements), "dll_get_requirements"},
        {reinterpret_cast<const void*>(e.get_locals), "dll_get_locals"},
        {reinterpret_cast<const void*>(e.get_menu_no), "dll_get_menu_no"},
        {reinterpret_cast<const void*>(e.get_menu_text), "dll_get_menu_text"},
        {reinterpret_cast<const void*>(e.calu_moc_power), "dll_calu_moc_power"},
    };
    for (const auto& [entry, name] : entries) {
        EXPECT_EQ(entry, s.symbol(name)) << name;
    }
    EXPECT_EQ(e.get_block_range, nullptr);
    EXPECT_EQ(e.calu_moc_power, nullptr);
}

TEST(BlockServer, SelectionEdges) {
    const Server& s = server("ZB84N03");
    const auto pin_count = s.fn<zb84_get_pin_count_fn>("dll_get_pin_count");
    int16_t a, b, c, d;
    for (int ok : {129, 150}) {
        EXPECT_EQ(s.select(ok), 0) << ok;
    }
    for (int bad : {130, 149, 0, -1, 256, 4}) {
        EXPECT_EQ(s.select(bad), -1) << bad;
        EXPECT_EQ(pin_count(&a, &b, &c, &d), -1) << "no type stays selected after " << bad;
    }
    // Only the low 16 bits of an argument count.
    EXPECT_EQ(s.select(0x10001), 0);
    EXPECT_EQ(s.function_text().first, "ABSV");
}

TEST(BlockServer, RequirementEstimate) {
    const Server& s = server("ZB84N03");
    const auto requirements = s.fn<zb84_get_requirements_fn>("dll_get_requirements");
    struct Case {
        int type;
        int requirement;
    };
    for (const Case& c : {Case{1, 5}, Case{90, 81}}) {
        ASSERT_EQ(s.select(c.type), 0);
        int16_t res, estimate, cost;
        requirements(&res, &estimate, &cost);
        EXPECT_EQ(estimate, c.requirement) << c.type;
    }
}

TEST(BlockServer, TypeOneTextsInEnglish) {
    const Server& s = server("ZB84N03");
    s.language(1);
    ASSERT_EQ(s.select(1), 0);
    EXPECT_EQ(s.function_text(), std::make_pair(std::string("ABSV"), std::string("Absolute value")));
    EXPECT_EQ(s.value_text(ZB84_ANALOG_INPUT, 0).first, "X 1");
    EXPECT_EQ(s.value_text(ZB84_ANALOG_OUTPUT, 0).first, "Y 1");
    EXPECT_EQ(s.value_text(ZB84_FLOAT_PARAM, 0), std::make_pair(std::string("a"), std::string("Multiplication factor")));
    EXPECT_EQ(s.value_text(ZB84_FLOAT_PARAM, 1), std::make_pair(std::string("a0"), std::string("Offset")));
    EXPECT_EQ(s.value_text(ZB84_TEXT_FIELD, 0), std::make_pair(std::string("title"), std::string("title")));
}

TEST(BlockServer, LanguageAndPaletteTexts) {
    const Server& s = server("ZB84N03");
    s.language(1);
    EXPECT_EQ(s.menu_text(101), s.menu_text(27));
    EXPECT_EQ(s.menu_text(101), "Process inputs");
    EXPECT_EQ(s.menu_text(105), "Supplementary functions 2");
    EXPECT_EQ(s.menu_text(0), "");
    EXPECT_EQ(s.menu_text(99), "") << "a number that names no entry gives an empty text";
    EXPECT_EQ(s.menu_text(-5), "");
    ASSERT_EQ(s.select(1), 0);
    const std::string english = s.function_text().second;
    s.language(0);
    const std::string german = s.function_text().second;
    EXPECT_NE(english, german);
    EXPECT_EQ(s.menu_text(25), "Regler u.Controlfunktionen");
    s.language(7); // any other value is German for texts, nothing for the palette
    EXPECT_EQ(s.function_text().second, german);
    EXPECT_EQ(s.menu_text(25), "unwritten");
    s.language(0x102); // only the low byte counts: French
    EXPECT_EQ(s.menu_text(25), "Fonction r\xE9gulateur"); // Windows-1252 bytes
    s.language(1);
}

TEST(BlockServer, ValueQueriesOnTheScratchInstance) {
    const Server& s = server("ZB84N03");
    const auto get_value = s.fn<zb84_get_value_fn>("dll_get_value");
    const auto set_value = s.fn<zb84_set_value_fn>("dll_set_value");
    const auto get_default = s.fn<zb84_get_value_default_fn>("dll_get_value_default");
    const auto get_min = s.fn<zb84_get_value_min_fn>("dll_get_value_min");
    const auto get_max = s.fn<zb84_get_value_max_fn>("dll_get_value_max");
    const auto first = s.fn<zb84_get_value_first_fn>("dll_get_value_first");
    s.language(1);

    ASSERT_EQ(s.select(1), 0);
    // A written value lands in the instance; the default copy keeps the template's.
    float v = 42.5f;
    ASSERT_EQ(set_value(ZB84_FLOAT_PARAM, 0, &v), 0);
    float read = 0;
    ASSERT_EQ(get_value(ZB84_FLOAT_PARAM, 0, &read, nullptr, nullptr), 0);
    EXPECT_EQ(read, 42.5f);
    float def = 0;
    int16_t decimals = -1;
    ASSERT_EQ(get_default(ZB84_FLOAT_PARAM, 0, &def, &decimals), 0);
    EXPECT_EQ(def, 1.0f);
    EXPECT_EQ(decimals, 3);
    // A new selection discards written values.
    ASSERT_EQ(s.select(1), 0);
    get_value(ZB84_FLOAT_PARAM, 0, &read, nullptr, nullptr);
    EXPECT_EQ(read, 1.0f);

    // Text fields: minimum 0, no off, no choice; a value gets its NUL.
    int16_t min = -1, off = -1, choice = -1;
    ASSERT_EQ(get_min(ZB84_TEXT_FIELD, 0, &min, &off, &choice), 0);
    EXPECT_EQ((std::vector<int>{min, off, choice}), (std::vector<int>{0, 0, 0}));
    int16_t max_len = 0;
    ASSERT_EQ(get_max(ZB84_TEXT_FIELD, 0, &max_len), 0);
    EXPECT_EQ(max_len, 16);
    char text[ZB84_TEXT_VALUE_BUFFER];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(text), "ABSV            ");
    const char longer[] = "a text longer than sixteen";
    ASSERT_EQ(set_value(ZB84_TEXT_FIELD, 0, longer), 0);
    get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr);
    EXPECT_EQ(std::string(text), "a text longer th");
    const char shorter[] = "tag";
    ASSERT_EQ(set_value(ZB84_TEXT_FIELD, 0, shorter), 0);
    get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr);
    EXPECT_EQ(std::string(text), "tag");

    // The common index check.
    struct Bad {
        int kind;
        int index;
    };
    for (const Bad& b : {Bad{4, 2}, Bad{4, -1}, Bad{3, 0}, Bad{0, 0}, Bad{10, 0}, Bad{6, 1}}) {
        EXPECT_EQ(get_value(b.kind, b.index, &read, nullptr, nullptr), -1) << b.kind << "," << b.index;
    }
    // Pins have names only.
    EXPECT_EQ(get_value(ZB84_ANALOG_INPUT, 0, &read, nullptr, nullptr), -1);
    // Not a choice value: no walk.
    int16_t sv = 0;
    EXPECT_EQ(first(ZB84_FLOAT_PARAM, 0, &sv, nullptr, nullptr), -1);
}

TEST(BlockServer, ChoiceTextsAndWalks) {
    const Server& s = server("ZB84N03");
    const auto get_value = s.fn<zb84_get_value_fn>("dll_get_value");
    const auto set_value = s.fn<zb84_set_value_fn>("dll_set_value");
    const auto get_min = s.fn<zb84_get_value_min_fn>("dll_get_value_min");
    const auto first = s.fn<zb84_get_value_first_fn>("dll_get_value_first");
    const auto next = s.fn<zb84_get_value_next_fn>("dll_get_value_next");
    s.language(1);
    // COUNT's short parameter "Mode" has two choice texts.
    ASSERT_EQ(s.select(74), 0);
    int16_t min = 0, off = 0, choice = 0;
    ASSERT_EQ(get_min(ZB84_SHORT_PARAM, 0, &min, &off, &choice), 0);
    ASSERT_EQ(choice, 1);
    char st[ZB84_TEXT_BUFFER], lt[ZB84_TEXT_BUFFER];
    int16_t v = -5;
    std::vector<int> values;
    ASSERT_EQ(first(ZB84_SHORT_PARAM, 0, &v, st, lt), 0);
    do {
        values.push_back(v);
    } while (next(&v, st, lt) == 0);
    EXPECT_EQ(values, (std::vector<int>{0, 1}));
    // After the end, every further call answers -1.
    EXPECT_EQ(next(&v, st, lt), -1);
    EXPECT_EQ(next(&v, st, lt), -1);

    // A value outside its choice texts (the off marker) reads as "#n", never past the table.
    for (int16_t outside : {int16_t{-32000}, int16_t{2}, int16_t{32767}}) {
        ASSERT_EQ(set_value(ZB84_SHORT_PARAM, 0, &outside), 0);
        int16_t got = 0;
        ASSERT_EQ(get_value(ZB84_SHORT_PARAM, 0, &got, st, lt), 0);
        EXPECT_EQ(std::string(st), "#" + std::to_string(outside));
        EXPECT_EQ(std::string(lt), "#" + std::to_string(outside));
    }
    int16_t one = 1;
    set_value(ZB84_SHORT_PARAM, 0, &one);
    int16_t got = 0;
    get_value(ZB84_SHORT_PARAM, 0, &got, st, lt);
    EXPECT_EQ(got, 1);
    EXPECT_NE(std::string(st).rfind('#', 0), 0u);
}

TEST(BlockServer, HardwareArguments) {
    const Server& s = server("ZB84N03");
    const auto hw = s.fn<zb84_set_hardware_fn>("dll_set_hardware");
    const auto hw2 = s.fn<zb84_set_hardware_fn>("dll_set_hardware2");
    struct Case {
        int a, b, c, result;
    };
    for (const Case& k : {Case{0, 0, 99, 0}, Case{1, 4, 0, 0}, Case{2, 0, 0, -1}, Case{0, 5, 0, -1},
                          Case{-1, 0, 0, -1}, Case{0, -1, 0, -1}}) {
        EXPECT_EQ(hw(k.a, k.b, k.c), k.result) << k.a << "," << k.b << "," << k.c;
    }
    for (const Case& k : {Case{0, 0, 0, 0}, Case{8, 2, 1, 0}, Case{3, 0, 0, -1}, Case{0, 7, 0, -1},
                          Case{0, 0, 2, -1}}) {
        EXPECT_EQ(hw2(k.a, k.b, k.c), k.result) << k.a << "," << k.b << "," << k.c;
    }
}

// zb84dump reads the library through the same exports; its type number is refused unless
// it is one.
TEST(Zb84dump, TypeNumberIsCheckedWhole) {
    struct Case {
        const char* type;
        int status;
        const char* said; // part of what it prints
    };
    const Case cases[] = {
        {"3", 0, "type 3: "},
        {"255", 1, "type 255 does not exist"},
        {"-5", 2, "not \"-5\""},
        {"4294967297", 2, "from 0 to 255"}, // once read as type 1
        {"256", 2, "from 0 to 255"},
        {"3x", 2, "from 0 to 255"},
        {"", 2, "from 0 to 255"},
        {"+3", 2, "from 0 to 255"},
    };
    for (const Case& c : cases) {
        zm::test::Child child =
            zm::test::spawn_reading({std::string(ZM_BIN_DIR) + "/zb84dump",
                                     std::string(ZM_BIN_DIR) + "/ZB84N03.so", "--type", c.type},
                                    true);
        std::string said;
        EXPECT_EQ(zm::test::finish(child, &said), c.status) << c.type;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.type << ": " << said.substr(0, 200);
        if (c.status == 0) {
            EXPECT_EQ(said.find("type 1: "), std::string::npos) << "one type only";
        }
    }
}

} // namespace

// Limits that depend on other values of the block answer from what the caller wrote into the
// scratch instance, through the block units' callbacks.
TEST(BlockServer, DependentLimitsFollowTheWrittenValues) {
    const Server& s = server("ZB84N03");
    const auto set_value = s.fn<zb84_set_value_fn>("dll_set_value");
    const auto get_min = s.fn<zb84_get_value_min_fn>("dll_get_value_min");
    const auto get_max = s.fn<zb84_get_value_max_fn>("dll_get_value_max");
    struct Write {
        int kind, index;
        float f;
        int16_t i;
    };
    struct Case {
        const char* what;
        int type;
        std::vector<Write> writes;
        int kind, index;
        bool max;
        float want;
    };
    constexpr int fp = ZB84_FLOAT_PARAM;
    constexpr int fc = ZB84_FLOAT_CONFIG;
    constexpr int sc = ZB84_SHORT_CONFIG;
    const Case cases[] = {
        {"LINEAR x(1) below x(2) = 5000", 7, {{fp, 2, 5000, 0}}, fp, 0, true, 4999.995f},
        {"LINEAR x(1) with x(2) unused", 7, {{fp, 2, -32000, 0}}, fp, 0, true, 999999},
        {"LINEAR x(3) above x(2) = 0", 7, {{fp, 2, 0, 0}}, fp, 4, false, 0.0009f},
        {"LINEAR x(4) after an unused x(3)", 7, {{fp, 4, -32000, 0}}, fp, 6, false, -29999},
        {"CHAR x(2) free past the segments", 21, {{sc, 0, 0, 1}}, fc, 2, true, 999999},
        {"CHAR x(2) below x(3)", 21, {{sc, 0, 0, 2}, {fc, 4, 1000, 0}}, fc, 2, true, 999.999f},
        {"GAP Low below the written High", 20, {{fp, 1, 7.5f, 0}}, fp, 0, true, 7.5f},
        {"GAP High above the written Low", 20, {{fp, 0, -2, 0}}, fp, 1, false, -2},
        {"INTE Min's maximum is the pending Max", 51, {{fp, 3, 42, 0}}, fp, 4, true, 42},
        {"INTE Max's minimum is the pending Min", 51, {{fp, 4, -8, 0}}, fp, 3, false, -8},
        {"PULSE X 0 below X 100", 73, {{fp, 1, 2, 0}}, fp, 0, true, 1.999f},
        {"PULSE X 100 above X 0", 73, {{fp, 0, 2, 0}}, fp, 1, false, 2.001f},
        {"COUNT y0 between Min and Max", 74, {{fp, 2, 5, 0}}, fp, 0, false, 5},
        {"COUNT Min below Max", 74, {{fp, 1, 77, 0}}, fp, 2, true, 77},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s.select(c.type), 0) << c.what;
        for (const Write& w : c.writes) {
            const bool is_float = w.kind == fp || w.kind == fc;
            const void* v = is_float ? static_cast<const void*>(&w.f) : static_cast<const void*>(&w.i);
            ASSERT_EQ(set_value(w.kind, w.index, v), 0) << c.what;
        }
        float got = 0;
        int16_t off = 0, choice = 0;
        const int16_t result =
            c.max ? get_max(c.kind, c.index, &got) : get_min(c.kind, c.index, &got, &off, &choice);
        ASSERT_EQ(result, 0) << c.what;
        EXPECT_EQ(got, c.want) << c.what;
    }
    // TIMER's day limit follows the month.
    ASSERT_EQ(s.select(67), 0);
    for (const auto& [month, days] : {std::pair<int16_t, int16_t>{0, 31}, {2, 29}, {4, 30}, {12, 31}}) {
        ASSERT_EQ(set_value(ZB84_SHORT_PARAM, 0, &month), 0);
        int16_t max = 0;
        ASSERT_EQ(get_max(ZB84_SHORT_PARAM, 1, &max), 0);
        EXPECT_EQ(max, days) << "month " << month;
    }
}

// CONTR's limits follow the values the user has entered in instance 100: the setpoint and
// span bounds each other, the output limits follow the control mode.
TEST(BlockServer, ControllerLimitsFollowPendingValues) {
    const Server& s = server("ZB84N03");
    const auto set_value = s.fn<zb84_set_value_fn>("dll_set_value");
    const auto get_min = s.fn<zb84_get_value_min_fn>("dll_get_value_min");
    const auto get_max = s.fn<zb84_get_value_max_fn>("dll_get_value_max");
    auto fmin = [&](int kind, int index) {
        float v = 0;
        int16_t off = 0, choice = 0;
        EXPECT_EQ(get_min(kind, index, &v, &off, &choice), 0);
        return v;
    };
    auto fmax = [&](int kind, int index) {
        float v = 0;
        EXPECT_EQ(get_max(kind, index, &v), 0);
        return v;
    };
    auto put = [&](int kind, int index, auto v) { ASSERT_EQ(set_value(kind, index, &v), 0); };
    ASSERT_EQ(s.select(90), 0);
    put(ZB84_FLOAT_PARAM, 1, 50.0f);  // W100
    put(ZB84_FLOAT_PARAM, 0, 20.0f);  // W0
    EXPECT_EQ(fmax(ZB84_FLOAT_PARAM, 0), 50.0f);  // W0 up to W100
    EXPECT_EQ(fmin(ZB84_FLOAT_PARAM, 1), 20.0f);  // W100 down to W0
    EXPECT_EQ(fmin(ZB84_FLOAT_PARAM, 2), 20.0f);  // W2 within W0..W100
    EXPECT_EQ(fmax(ZB84_FLOAT_PARAM, 2), 50.0f);
    put(ZB84_FLOAT_CONFIG, 0, 10.0f);   // Xn0
    put(ZB84_FLOAT_CONFIG, 1, 400.0f);  // Xn100
    EXPECT_EQ(fmax(ZB84_FLOAT_CONFIG, 0), 400.0f);
    EXPECT_EQ(fmin(ZB84_FLOAT_CONFIG, 1), 10.0f);
    put(ZB84_FLOAT_PARAM, 17, -20.0f);  // Ymin
    put(ZB84_FLOAT_PARAM, 18, 80.0f);   // Ymax
    EXPECT_EQ(fmax(ZB84_FLOAT_PARAM, 17), 80.0f);
    EXPECT_EQ(fmin(ZB84_FLOAT_PARAM, 18), -20.0f);
    // By control mode: {CFunc, Ymin minimum, Ymax maximum, CFail maximum, COVC maximum}.
    struct Row { int16_t cfunc; float ymin_min, ymax_max; int16_t cfail_max, covc_max; };
    for (const Row& r : {Row{9, 0, 105, 4, 3}, Row{3, -100, 100, 4, 3}, Row{4, -100, 105, 4, 3},
                         Row{7, -105, 105, 2, 2}, Row{0, 0, 100, 2, 3}, Row{10, -105, 105, 4, 3}}) {
        put(ZB84_SHORT_CONFIG, 0, r.cfunc);
        EXPECT_EQ(fmin(ZB84_FLOAT_PARAM, 17), r.ymin_min) << r.cfunc;
        EXPECT_EQ(fmax(ZB84_FLOAT_PARAM, 18), r.ymax_max) << r.cfunc;
        int16_t m = 0;
        EXPECT_EQ(get_max(ZB84_SHORT_CONFIG, 5, &m), 0);
        EXPECT_EQ(m, r.cfail_max) << r.cfunc;
        EXPECT_EQ(get_max(ZB84_SHORT_CONFIG, 6, &m), 0);
        EXPECT_EQ(m, r.covc_max) << r.cfunc;
    }
}
