// The block-server libraries as callers see them: loaded with dlopen, bound by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blockserver/binding/binding.h"
#include "tests/blockserver/exports_fingerprint.h"
#include "tests/support/build_paths.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/shell_word.h"
#include "tests/support/spawn.h"

namespace {

using zm::blockserver::Binding;
using zm::blockserver::LoadedServer;

// One line of the N03 catalogue table, already parsed. The parser fills the fields in the file's
// column order, and the tests compare pins and values as whole vectors, so the order of the
// elements is part of the meaning. ranges holds inclusive first and last block numbers.
struct Row {
    int type = 0;
    std::string name;
    int group = 0;
    int pins[4] = {};   // ai di ao do
    // This order is the table's. dll_get_value_count hands its counts out as sc, fc, sp, fp, tx,
    // so a test has to rearrange them before comparing.
    int values[5] = {}; // fp sp fc sc tx
    int words = 0;
    std::vector<std::pair<int, int>> ranges;
    int res = 0;
    int cost = 0;
};

// Reads the table afresh on each call. Columns are split at white space, so a name or a range list
// must not contain a blank. A file that cannot be opened gives an empty list, which the row test
// catches when its count of selectable types comes out as 0.
std::vector<Row> documented_rows() {
    std::ifstream in(std::string(zm::test::source_dir()) + "/tests/blockserver/data/n03_rows.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        // A blank or comment line would otherwise be pushed as a row of type 0 without ranges,
        // because the failed reads leave zeros behind.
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
        // The range column is a comma-separated list read as one word. "100-250,300" gives the
        // parts "100-250" and "300", which become the pairs 100..250 and 300..300.
        while (std::getline(rs, part, ',')) {
            // Without a dash, find gives npos, so substr takes the whole part and the range ends
            // where it begins. With "100-250" the dash is at 3, from is 100 and to is 250.
            // std::stoi throws on a part that is not a number.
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
    // Loads name.so from the build's binary directory. gtest's fatal assertions return from the
    // function and cannot be used in a constructor, so a failed load is recorded with ADD_FAILURE
    // and the loader's own message.
    explicit Server(const std::string& name) {
        std::string error;
        lib_ = LoadedServer::open(std::string(zm::test::bin_dir()) + "/" + name + ".so", &error);
        if (!lib_) {
            ADD_FAILURE() << error;
        }
    }
    // Looks the export up by name and hands it back as the function type F. Nothing checks F
    // against the real signature, so each caller must pair the name with its matching typedef. A
    // missing name counts as a test failure, so ask only for exports the build has.
    template <class F> F fn(const char* name) const {
        F f = lib_->library().function<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // A plain lookup that reports no failure, for callers to whom a missing name is a valid
    // answer, such as the binding test.
    const void* symbol(const char* name) const { return lib_->library().symbol(name); }
    bool has(const char* name) const { return symbol(name) != nullptr; }
    const Binding& entries() const { return lib_->entries(); }

    // The selected type is kept inside the library, not in this object. The pin, value, range,
    // menu and requirement queries that follow answer for it until the next selection, and a
    // refused selection leaves none.
    int16_t select(int type) const { return fn<zb84_set_function_fn>("dll_set_function")(type); }
    void language(int lang) const { fn<zb84_set_language_fn>("dll_set_language")(lang); }
    std::pair<std::string, std::string> function_text() const {
        // Both buffers start out empty, so a call that writes nothing yields two empty strings and
        // not stray bytes. The pair is the short text, then the long one.
        char s[ZB84_TEXT_BUFFER] = "", l[ZB84_TEXT_BUFFER] = "";
        fn<zb84_get_function_text_fn>("dll_get_function_text")(s, l);
        return {s, l};
    }
    std::pair<std::string, std::string> value_text(int kind, int index) const {
        char s[ZB84_TEXT_BUFFER] = "", l[ZB84_TEXT_BUFFER] = "";
        // Unlike function_text, this expects the call to succeed, so use it only for a kind and
        // index the selected type has.
        EXPECT_EQ(fn<zb84_get_value_text_fn>("dll_get_value_text")(kind, index, s, l), 0);
        return {s, l};
    }
    std::string menu_text(int number) const {
        // The filler tells two outcomes apart: a number that names no entry writes an empty text,
        // while an unknown language can leave the buffer untouched, which comes back as
        // "unwritten".
        char t[ZB84_TEXT_BUFFER] = "unwritten";
        fn<zb84_get_menu_text_fn>("dll_get_menu_text")(number, t);
        return t;
    }

private:
    std::optional<LoadedServer> lib_;
};

// Opens each library on first use and keeps it for the rest of the process. Selection, language
// and written values therefore carry over from one test to the next, which is why tests set the
// language and select a type before they rely on either. The reference stays valid because
// std::map does not move its elements.
const Server& server(const std::string& name) {
    static std::map<std::string, Server> servers;
    auto it = servers.find(name);
    if (it == servers.end()) {
        it = servers.emplace(name, Server(name)).first;
    }
    return it->second;
}

// What each build is, line by line.
enum class ExportSet { n_line, module_power, block_info, block_range };

// The expectations for one build that cannot be read from the catalogue table. types counts the
// selectable rows, while highest_type is a bound on the number itself; the numbers below it have
// gaps, so the two differ.
struct BuildFacts {
    const char* name;
    int types;        // selectable types
    int highest_type; // the last type number dll_set_function accepts
    int languages;
    int menu_offset;
    int last_block;
    // With -1 for c, the hardware test passes 99 and -1 as c and expects both to be accepted.
    int hardware[3]; // upper bounds of dll_set_hardware a, b, c; -1: c not examined
    ExportSet exports;
};

// The types column must agree with without(). N02 drops 180 to 184 and 240, six types, so 140
// becomes 134; N01 drops thirteen more and arrives at 121. A change to one place needs the same
// change in the other.
const BuildFacts kBuilds[] = {
    {"ZB84N03", 140, 255, 3, 74, 1950, {1, 4, -1}, ExportSet::n_line},
    {"ZB84N02", 134, 255, 3, 75, 1950, {1, 4, -1}, ExportSet::n_line},
    {"ZB84N01", 121, 130, 3, 77, 1950, {1, 4, -1}, ExportSet::n_line},
    {"ZB84F02", 118, 128, 3, 77, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84F01", 117, 128, 3, 77, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84X09", 111, 128, 3, 77, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84X08", 110, 128, 3, 77, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84X07", 104, 128, 3, 78, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84X06", 104, 128, 3, 78, 450, {1, 4, 4}, ExportSet::module_power},
    {"ZB84X05", 97, 128, 3, 78, 450, {1, 4, 4}, ExportSet::block_info},
    {"ZB84X04", 88, 128, 3, 80, 250, {1, 4, 2}, ExportSet::block_range},
    {"ZB84X03", 88, 128, 2, 80, 250, {1, 3, 1}, ExportSet::block_range},
    {"ZB84X02", 88, 128, 2, 80, 250, {1, 3, 1}, ExportSet::block_range},
    {"ZB84X01", 85, 128, 2, 80, 250, {1, 3, 1}, ExportSet::block_range},
};

// An unknown name is recorded as a failure, and the first row is returned so that the reference
// still refers to something.
const BuildFacts& facts(const std::string& name) {
    for (const BuildFacts& f : kBuilds) {
        if (name == f.name) {
            return f;
        }
    }
    ADD_FAILURE() << "no facts for " << name;
    return kBuilds[0];
}

// The types of the N03 catalogue a build leaves out; each line and version drops more.
std::set<int> without(const std::string& build) {
    std::set<int> out;
    using Ranges = std::vector<std::pair<int, int>>;
    // Both ends of a range belong to it, so {6, 7} adds two types and {26, 26} adds one. The
    // result is a set, so adding a type twice does no harm.
    auto add = [&](const Ranges& ranges) {
        for (auto [a, b] : ranges) {
            for (int i = a; i <= b; ++i) {
                out.insert(i);
            }
        }
    };
    // This list runs in parallel with steps below: steps[i] holds what order[i] drops in addition
    // to the builds before it. Insert or move an entry in both lists together.
    const std::vector<std::string> order = {"ZB84N03", "ZB84N02", "ZB84N01", "ZB84F02", "ZB84X09",
                                            "ZB84X08", "ZB84X07", "ZB84X05", "ZB84X04", "ZB84X01"};
    // Builds that share a set with an older sibling.
    std::string b = build;
    // A build that is not in order borrows the name of one that drops the same types. F01 is the
    // exception: it drops 104 on top of F02's set, so that type is added here before the name is
    // replaced.
    if (b == "ZB84X06") {
        b = "ZB84X07";
    } else if (b == "ZB84X03" || b == "ZB84X02") {
        b = "ZB84X04";
    } else if (b == "ZB84F01") {
        add({{104, 104}});
        b = "ZB84F02";
    }
    // The position in order tells how many steps apply. N01 is at index 2, so steps 0 to 2 are
    // added: nothing, then 6 types, then 13, which makes 19. A name that is not found gives the
    // list's length, and the loop's second bound then stops at the last step.
    const auto until = std::find(order.begin(), order.end(), b) - order.begin();
    const std::vector<Ranges> steps = {
        {},
        {{180, 184}, {240, 240}},
        {{105, 108}, {150, 152}, {160, 162}, {170, 172}},
        {{111, 111}, {128, 129}},
        {{6, 7}, {26, 26}, {79, 79}, {104, 104}, {109, 109}, {127, 127}},
        {{93, 93}},
        {{2, 2}, {19, 19}, {22, 22}, {88, 89}, {92, 92}},
        {{46, 49}, {76, 78}},
        {{14, 18}, {56, 59}},
        {{98, 98}, {102, 103}},
    };
    for (std::ptrdiff_t i = 0; i <= until && i < static_cast<std::ptrdiff_t>(steps.size()); ++i) {
        add(steps[static_cast<std::size_t>(i)]);
    }
    return out;
}

// Short type names the older lines give differently.
std::string short_name(const std::string& build, int type, const std::string& n03_name) {
    // The fifth character is the letter of the line: "ZB84N03"[4] is 'N'. The N builds use the
    // catalogue's names unchanged.
    if (build[4] == 'N') {
        return n03_name;
    }
    static const std::map<int, std::string> every_older = {{36, "SOUT"}, {37, "REZEPT"}, {52, "LAG1"},
                                                           {53, "DELA1"}, {54, "DELA2"}, {55, "FILT"},
                                                           {69, "TIME1"}, {120, "OUT5"}};
    // These names hold for the F and X builds alike, so they are looked up before the rules that
    // depend on the version.
    if (const auto it = every_older.find(type); it != every_older.end()) {
        return it->second;
    }
    const bool f_to_x08 = build == "ZB84F02" || build == "ZB84F01" || build == "ZB84X09" || build == "ZB84X08";
    // The limit at X08 loses nothing: X07 and the builds after it in without() drop type 2, so its
    // name is not asked for there.
    if (type == 2 && f_to_x08) {
        return "AOCTET";
    }
    const bool f_to_x06 = f_to_x08 || build == "ZB84X07" || build == "ZB84X06";
    const std::map<int, std::string> modules = {{46, "TC_INP"}, {77, "R_INP"}, {78, "U_INP"}};
    // X05 and older drop 46 to 49 and 76 to 78 altogether, so these three names matter only down
    // to X06.
    if (const auto it = modules.find(type); it != modules.end() && f_to_x06) {
        return it->second;
    }
    return n03_name;
}

// The parameter is the library's file name without ".so". It also serves as the key for server(),
// facts() and without(), so a new build must be known to all of them.
class EveryBuild : public ::testing::TestWithParam<std::string> {};

// One instantiation for each line gives the tests a prefix such as NLine/EveryBuild, so that a
// gtest filter can run a single line.
INSTANTIATE_TEST_SUITE_P(NLine, EveryBuild, ::testing::Values("ZB84N03", "ZB84N02", "ZB84N01"));
INSTANTIATE_TEST_SUITE_P(FLine, EveryBuild, ::testing::Values("ZB84F02", "ZB84F01"));
INSTANTIATE_TEST_SUITE_P(XLine, EveryBuild,
                         ::testing::Values("ZB84X09", "ZB84X08", "ZB84X07", "ZB84X06", "ZB84X05", "ZB84X04",
                                           "ZB84X03", "ZB84X02", "ZB84X01"));

// Walks the N03 table against one build. A row the build leaves out must be refused; any other row
// is selected and its texts, counts, ranges, requirements and menu group are compared. Afterwards
// the numbers the table does not list are tried, and the count of accepted rows is checked.
TEST_P(EveryBuild, AnswersEveryDocumentedRowAndRefusesTheRest) {
    const Server& s = server(GetParam());
    const Server& reference = server("ZB84N03");
    const BuildFacts& f = facts(GetParam());
    const auto gone = without(GetParam());
    // The block_range builds export dll_get_block_range in place of dll_get_block_info and
    // dll_get_locals. Looking up the absent names through fn would fail the test, so those
    // pointers stay null and each use below is guarded by the same flag.
    const bool one_range = f.exports == ExportSet::block_range;
    const auto pin_count = s.fn<zb84_get_pin_count_fn>("dll_get_pin_count");
    const auto value_count = s.fn<zb84_get_value_count_fn>("dll_get_value_count");
    const auto block_info = one_range ? nullptr : s.fn<zb84_get_block_info_fn>("dll_get_block_info");
    const auto block_range = one_range ? s.fn<zb84_get_block_range_fn>("dll_get_block_range") : nullptr;
    const auto requirements = s.fn<zb84_get_requirements_fn>("dll_get_requirements");
    const auto locals = one_range ? nullptr : s.fn<zb84_get_locals_fn>("dll_get_locals");
    const auto menu_no = s.fn<zb84_get_menu_no_fn>("dll_get_menu_no");
    // Both libraries must speak the same language, since menu texts of the build are compared with
    // those of N03 further down.
    s.language(1);
    reference.language(1);
    std::set<int> documented;
    int selectable = 0;
    for (const Row& r : documented_rows()) {
        documented.insert(r.type);
        SCOPED_TRACE(r.name);
        // A type can be missing for two reasons: the build drops it, or its number lies above the
        // build's bound. Either way the selection must answer -1.
        if (gone.count(r.type) != 0 || r.type > f.highest_type) {
            EXPECT_EQ(s.select(r.type), -1);
            continue;
        }
        ++selectable;
        ASSERT_EQ(s.select(r.type), 0);
        EXPECT_EQ(s.function_text().first, short_name(GetParam(), r.type, r.name));
        // The digital output count is called dout because do is a keyword.
        int16_t ai, di, ao, dout;
        ASSERT_EQ(pin_count(&ai, &di, &ao, &dout), 0);
        std::vector<int> pins(r.pins, r.pins + 4);
        if (r.type == 125 && GetParam()[4] == 'F') {
            pins[3] = 12; // the F line's STATUS has no "io-err"
        }
        EXPECT_EQ((std::vector<int>{ai, di, ao, dout}), pins);
        // The arguments go in the order the export expects, and the vector below puts them into
        // the table's order. Mixing up two of them would still compile, as all five are int16_t
        // pointers.
        int16_t sc, fc, sp, fp, tx;
        ASSERT_EQ(value_count(&sc, &fc, &sp, &fp, &tx), 0);
        EXPECT_EQ((std::vector<int>{fp, sp, fc, sc, tx}), (std::vector<int>(r.values, r.values + 5)));
        // A smaller device keeps the part of each range that fits its block numbers; a
        // single-range row spans the first to the last of them.
        std::vector<std::pair<int, int>> expected;
        // With a last block of 450, a range 100-1950 shrinks to 100-450, and one that begins at
        // 451 drops out.
        for (auto [from, to] : r.ranges) {
            if (from <= f.last_block) {
                expected.emplace_back(from, std::min(to, f.last_block));
            }
        }
        std::vector<std::pair<int, int>> got;
        if (one_range) {
            int16_t from = 0, to = 0;
            ASSERT_EQ(block_range(&from, &to), 0);
            got.emplace_back(from, to);
            // Folds the remaining ranges into one span, from the start of the first to the end of
            // the last. This needs at least one range left and relies on the table listing them in
            // ascending order.
            expected = {{expected.front().first, expected.back().second}};
        } else {
            const int16_t* ranges = nullptr;
            ASSERT_EQ(block_info(&ranges), 0);
            // The library points at a flat list of from and to numbers. A 0 where the next pair
            // would begin ends it, so 0 cannot be the start of a range.
            for (int i = 0; ranges[i] != 0; i += 2) {
                got.emplace_back(ranges[i], ranges[i + 1]);
            }
        }
        EXPECT_EQ(got, expected);
        int16_t res, estimate, cost;
        ASSERT_EQ(requirements(&res, &estimate, &cost), 0);
        EXPECT_EQ(res, r.res);
        EXPECT_EQ(cost, r.cost);
        if (!one_range) {
            int16_t reserved, initialised, size;
            ASSERT_EQ(locals(&reserved, &initialised, &size), 0);
            EXPECT_EQ(size, r.words);
        }
        int16_t group = -1;
        ASSERT_EQ(menu_no(&group), 0);
        // For N03 the build and the reference are the same library, so comparing texts would prove
        // nothing and the group number itself is checked. The other builds number their groups
        // differently, and only the text can be compared.
        if (GetParam() == "ZB84N03") {
            EXPECT_EQ(group, r.group);
        } else {
            // Older builds number only the groups they use; the text stays the same.
            const std::string text = s.menu_text(group);
            // The reference must have the same type selected before its group is asked for,
            // because dll_get_menu_no answers for the current selection.
            reference.select(r.type);
            int16_t ref_group = -1;
            reference.fn<zb84_get_menu_no_fn>("dll_get_menu_no")(&ref_group);
            EXPECT_EQ(text, reference.menu_text(ref_group));
        }
    }
    // The span reaches two numbers past either end of 0 to 255, so values just outside a byte are
    // tried as well.
    for (int t = -2; t <= 257; ++t) {
        if (documented.count(t) == 0) {
            EXPECT_EQ(s.select(t), -1) << t;
        }
    }
    // Catches what the loop cannot see by itself, such as a table that was not read or a without()
    // set that drops too many types.
    EXPECT_EQ(selectable, f.types);
}

// Compares the whole set of exported functions, so an additional export fails the test just as a
// missing one does.
TEST_P(EveryBuild, ExportsExactlyItsSet) {
    const std::string path = std::string(zm::test::bin_dir()) + "/" + GetParam() + ".so";
    // popen hands the command to a shell, so the path goes through shell_word first. With -D and
    // --defined-only, nm lists the dynamic symbols the library itself provides, not those it
    // imports.
    FILE* p = ::popen(("nm -D --defined-only " + zm::test::shell_word(path)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream s(line);
        std::string addr, kind, name;
        s >> addr >> kind >> name;
        // nm marks a global symbol in the code section with "T". Lines of another kind, such as
        // data symbols, are passed over.
        if (kind == "T") {
            names.insert(name);
        }
    }
    ::pclose(p);
    // Every build answers these; the lines differ in the rest.
    std::set<std::string> expected = {
        "dll_set_hardware",      "dll_set_language",    "dll_set_function",      "dll_get_function_text",
        "dll_get_value_count",   "dll_set_value",       "dll_get_value",         "dll_get_value_text",
        "dll_get_value_default", "dll_get_value_min",   "dll_get_value_max",     "dll_get_value_first",
        "dll_get_value_next",    "dll_get_pin_count",   "dll_get_requirements",  "dll_get_menu_no",
        "dll_get_menu_text"};
    switch (facts(GetParam()).exports) {
    case ExportSet::n_line:
        expected.insert({"dll_set_hardware2", "dll_get_block_info", "dll_get_locals"});
        break;
    case ExportSet::module_power:
        expected.insert({"dll_get_block_info", "dll_get_locals", "dll_calu_moc_power"});
        break;
    case ExportSet::block_info:
        expected.insert({"dll_get_block_info", "dll_get_locals"});
        break;
    case ExportSet::block_range:
        expected.insert("dll_get_block_range");
        break;
    }
    EXPECT_EQ(names, expected);
}

// The one binding every caller uses fills each entry from its own name, and a name the
// build lacks stays empty.
TEST_P(EveryBuild, TheBindingTakesEachEntryByItsName) {
    const Server& s = server(GetParam());
    const Binding& e = s.entries();
    // The entries have different function types, so each is cast to const void* to fit one table
    // next to the name it should be bound to.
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
    // If the build lacks a name, the lookup gives null and the entry must be null too, so one
    // comparison covers both cases. An entry bound to a neighbour's name, minimum for maximum say,
    // shows up as two different addresses.
    for (const auto& [entry, name] : entries) {
        EXPECT_EQ(entry, s.symbol(name)) << name;
    }
}

// The line facts a caller sees: languages, palette offset, hardware bounds, type bounds.
TEST_P(EveryBuild, KeepsItsLineFacts) {
    const Server& s = server(GetParam());
    const BuildFacts& f = facts(GetParam());
    s.language(1);
    EXPECT_EQ(s.menu_text(101), "Process inputs");
    // A palette entry answers to two numbers that lie menu_offset apart: for N03, 101 and 101 - 74
    // = 27. The next line tries the number just below, which must give another text, so an offset
    // that is off by one is noticed.
    EXPECT_EQ(s.menu_text(101 - f.menu_offset), "Process inputs");
    EXPECT_NE(s.menu_text(100 - f.menu_offset), "Process inputs");
    ASSERT_EQ(s.select(1), 0);
    EXPECT_EQ(s.function_text().second, "Absolute value");
    // Two-language builds: 1 is English, every other value German.
    s.language(2);
    // Language 2 is French where the build has three languages. A two-language build treats it
    // like any value other than 1 and answers in German.
    EXPECT_EQ(s.function_text().second, f.languages == 2 ? "Absolutwert" : "Valeur absolue");
    s.language(7);
    EXPECT_EQ(s.function_text().second, "Absolutwert");
    // With language 7 the type's text falls back to German in each build, but the palette does so
    // only in the two-language ones. The others leave the buffer alone, which menu_text shows as
    // "unwritten". \xE4 is the single Windows-1252 byte for the umlaut.
    EXPECT_EQ(s.menu_text(101), f.languages == 2 ? "Prozesseing\xE4nge" : "unwritten");
    // The library is shared with the tests that follow, so English is restored before going on.
    s.language(1);
    EXPECT_EQ(s.select(f.highest_type + 1), -1);
    // A bound of 128 does not mean that 128 can be selected: the builds with this bound have it in
    // their without() set. Both sides of the comparison must agree on that.
    if (f.highest_type == 128) {
        EXPECT_EQ(s.select(128) == 0, without(GetParam()).count(128) == 0);
    }

    const auto hw = s.fn<zb84_set_hardware_fn>("dll_set_hardware");
    const int a = f.hardware[0], b = f.hardware[1], c = f.hardware[2];
    // The largest accepted values are tried together. Below, one argument at a time leaves its
    // range while the others stay 0, so a refusal can be put down to that argument.
    EXPECT_EQ(hw(a, b, c < 0 ? 99 : c), 0);
    EXPECT_EQ(hw(0, 0, 0), 0);
    EXPECT_EQ(hw(a + 1, 0, 0), -1);
    EXPECT_EQ(hw(0, b + 1, 0), -1);
    EXPECT_EQ(hw(-1, 0, 0), -1);
    EXPECT_EQ(hw(0, -1, 0), -1);
    if (c >= 0) {
        EXPECT_EQ(hw(0, 0, c + 1), -1);
        EXPECT_EQ(hw(0, 0, -1), -1);
    } else {
        // c unexamined: the tool sets up a ZM84-2 device with its extension field, -1.
        EXPECT_EQ(hw(1, 0, -1), 0);
    }
}

// A host that set a German desktop's locale gets every answer byte for byte as one in "C",
// and a float it writes comes back as written.
TEST_P(EveryBuild, AnswersTheSameBytesInAGermanHost) {
    const Server& s = server(GetParam());
    const int languages = facts(GetParam()).languages;
    std::string classic;
    {
        // The braces end this object's life before the German locale is set up, so the two do not
        // overlap.
        zm::test::ClassicLocale c;
        classic = zm::test::exports_fingerprint(s.entries(), languages);
    }
    zm::test::GermanLocale german;
    ASSERT_TRUE(german.ok());
    const std::string in_german = zm::test::exports_fingerprint(s.entries(), languages);
    // Guards the comparison itself: two empty or cut-off fingerprints would also be equal.
    ASSERT_GT(classic.size(), 100000u);
    // This form of std::mismatch stops at the end of the shorter string. The strings are equal
    // only if both iterators have reached their ends, which is what the check below asks for.
    const auto differ = std::mismatch(classic.begin(), classic.end(), in_german.begin(), in_german.end());
    const std::size_t at = static_cast<std::size_t>(differ.first - classic.begin());
    // Shows up to 24 bytes, beginning 8 before the difference. Close to the start, at < 8, it
    // begins at 0, because at - 8 would wrap around in an unsigned type.
    const auto near = [at](std::string bytes) { // the bytes around it, a NUL shown as '~'
        bytes = bytes.substr(at < 8 ? 0 : at - 8, 24);
        std::replace(bytes.begin(), bytes.end(), '\0', '~');
        return bytes;
    };
    EXPECT_TRUE(differ.first == classic.end() && differ.second == in_german.end())
        << "first difference at byte " << at << ": \"" << near(classic) << "\" in C, \"" << near(in_german)
        << "\" in German";

    ASSERT_EQ(s.select(1), 0);
    // 1234.125 is exactly representable in binary, so the value read back can be compared with ==.
    // Its fraction would be lost if a comma locale disturbed a conversion on the way. The German
    // locale is still in force here.
    const float written = 1234.125f;
    ASSERT_EQ(s.entries().set_value(ZB84_FLOAT_PARAM, 1, &written), 0);
    float back = 0;
    ASSERT_EQ(s.entries().get_value(ZB84_FLOAT_PARAM, 1, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back, written);
}

TEST(BlockServer, SelectionEdges) {
    const Server& s = server("ZB84N03");
    const auto pin_count = s.fn<zb84_get_pin_count_fn>("dll_get_pin_count");
    int16_t a, b, c, d;
    for (int ok : {129, 150}) {
        EXPECT_EQ(s.select(ok), 0) << ok;
    }
    // 150 was selected just before, so the -1 from pin_count after 130 shows that a refused
    // selection also clears the earlier one. The list holds numbers in a gap, numbers outside the
    // range and an unused one in the middle.
    for (int bad : {130, 149, 0, -1, 256, 4}) {
        EXPECT_EQ(s.select(bad), -1) << bad;
        EXPECT_EQ(pin_count(&a, &b, &c, &d), -1) << "no type stays selected after " << bad;
    }
    // Only the low 16 bits of an argument count.
    EXPECT_EQ(s.select(0x10001), 0);
    EXPECT_EQ(s.function_text().first, "ABSV");
}

// Checks the middle of the three results, which the row test reads but does not compare because
// the table has no column for it.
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
    // Indexes count from 0 while the pin names count from 1, so index 0 is "X 1".
    EXPECT_EQ(s.value_text(ZB84_ANALOG_INPUT, 0).first, "X 1");
    EXPECT_EQ(s.value_text(ZB84_ANALOG_OUTPUT, 0).first, "Y 1");
    EXPECT_EQ(s.value_text(ZB84_FLOAT_PARAM, 0), std::make_pair(std::string("a"), std::string("Multiplication factor")));
    EXPECT_EQ(s.value_text(ZB84_FLOAT_PARAM, 1), std::make_pair(std::string("a0"), std::string("Offset")));
    EXPECT_EQ(s.value_text(ZB84_TEXT_FIELD, 0), std::make_pair(std::string("title"), std::string("title")));
}

TEST(BlockServer, LanguageAndPaletteTexts) {
    const Server& s = server("ZB84N03");
    s.language(1);
    // The palette offset of N03 is 74, so 101 and 27 name the same entry.
    EXPECT_EQ(s.menu_text(101), s.menu_text(27));
    EXPECT_EQ(s.menu_text(101), "Process inputs");
    EXPECT_EQ(s.menu_text(105), "Supplementary functions 2");
    EXPECT_EQ(s.menu_text(0), "");
    EXPECT_EQ(s.menu_text(99), "") << "a number that names no entry gives an empty text";
    EXPECT_EQ(s.menu_text(-5), "");
    ASSERT_EQ(s.select(1), 0);
    const std::string english = s.function_text().second;
    // Each call to language() takes effect on the type already selected; no new selection is
    // needed before the text is read again.
    s.language(0);
    const std::string german = s.function_text().second;
    EXPECT_NE(english, german);
    EXPECT_EQ(s.menu_text(25), "Regler u.Controlfunktionen");
    s.language(7); // any other value is German for texts, nothing for the palette
    EXPECT_EQ(s.function_text().second, german);
    EXPECT_EQ(s.menu_text(25), "unwritten");
    // 0x102 has the low byte 2.
    s.language(0x102); // only the low byte counts: French
    EXPECT_EQ(s.menu_text(25), "Fonction r\xE9gulateur"); // Windows-1252 bytes
    // Leaves the shared library in English for whatever test runs next.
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

    // Selecting a type fills the scratch instance from its template. The checks below write to
    // that instance and show that the default stays at 1.0 while the current value becomes 42.5.
    ASSERT_EQ(s.select(1), 0);
    // A written value lands in the instance; the default copy keeps the template's.
    float v = 42.5f;
    ASSERT_EQ(set_value(ZB84_FLOAT_PARAM, 0, &v), 0);
    float read = 0;
    // A float value has no choice texts, so null is passed for both text buffers.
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
    // Filling the buffer with x makes sure that the terminating NUL was written by the call and
    // was not there before.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(text), "ABSV            ");
    const char longer[] = "a text longer than sixteen";
    // The field holds 16 characters, so the text is cut after "a text longer th", yet the call
    // still answers 0.
    ASSERT_EQ(set_value(ZB84_TEXT_FIELD, 0, longer), 0);
    get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr);
    EXPECT_EQ(std::string(text), "a text longer th");
    const char shorter[] = "tag";
    // Written after the longer text on purpose: reading back "tag" alone shows that nothing of the
    // previous value trails behind it.
    ASSERT_EQ(set_value(ZB84_TEXT_FIELD, 0, shorter), 0);
    get_value(ZB84_TEXT_FIELD, 0, text, nullptr, nullptr);
    EXPECT_EQ(std::string(text), "tag");

    // The common index check.
    struct Bad {
        int kind;
        int index;
    };
    // Type 1 is still selected, and each of these pairs of kind and index must be refused with -1,
    // a negative index included.
    for (const Bad& b : {Bad{4, 2}, Bad{4, -1}, Bad{3, 0}, Bad{0, 0}, Bad{10, 0}, Bad{6, 1}}) {
        EXPECT_EQ(get_value(b.kind, b.index, &read, nullptr, nullptr), -1) << b.kind << "," << b.index;
    }
    // Pins have names only.
    EXPECT_EQ(get_value(ZB84_ANALOG_INPUT, 0, &read, nullptr, nullptr), -1);
    // Not a choice value: no walk.
    int16_t sv = 0;
    EXPECT_EQ(first(ZB84_FLOAT_PARAM, 0, &sv, nullptr, nullptr), -1);
}

// A walk is begun with first, which names the kind and index, and continued with next, which names
// neither. The library thus remembers the place, and next has a meaning only after a successful
// first.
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
    // Starts from a value that is not among the choices, so the 0 found first must have come from
    // the call.
    int16_t v = -5;
    std::vector<int> values;
    ASSERT_EQ(first(ZB84_SHORT_PARAM, 0, &v, st, lt), 0);
    // first has already delivered a value, so it is stored before next is asked for another.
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
    // rfind with position 0 can match only at the start, so it returns 0 exactly when the text
    // begins with '#'. A valid choice must give its real text again.
    EXPECT_NE(std::string(st).rfind('#', 0), 0u);
}

TEST(BlockServer, HardwareArguments) {
    const Server& s = server("ZB84N03");
    const auto hw = s.fn<zb84_set_hardware_fn>("dll_set_hardware");
    // dll_set_hardware2 takes the same three arguments as dll_set_hardware, so the same function
    // type serves for both.
    const auto hw2 = s.fn<zb84_set_hardware_fn>("dll_set_hardware2");
    struct Case {
        int a, b, c, result;
    };
    for (const Case& k : {Case{0, 0, 99, 0}, Case{1, 4, 0, 0}, Case{2, 0, 0, -1}, Case{0, 5, 0, -1},
                          Case{-1, 0, 0, -1}, Case{0, -1, 0, -1}}) {
        EXPECT_EQ(hw(k.a, k.b, k.c), k.result) << k.a << "," << k.b << "," << k.c;
    }
    // The first argument of this call is no simple upper bound: 8 is accepted although 3 is
    // refused.
    for (const Case& k : {Case{0, 0, 0, 0}, Case{8, 2, 1, 0}, Case{3, 0, 0, -1}, Case{0, 7, 0, -1},
                          Case{0, 0, 2, -1}}) {
        EXPECT_EQ(hw2(k.a, k.b, k.c), k.result) << k.a << "," << k.b << "," << k.c;
    }
}

// zb84dump reads the library through the same exports; its type number is refused unless
// it is one.
TEST(Zb84dump, TypeNumberIsCheckedWhole) {
    // The exit status separates the cases: 0 for a type that was printed, 1 for a number in range
    // that names no type, 2 for an argument that is not a plain number from 0 to 255. 4294967297
    // is 2^32 + 1, which would become 1 if cut to 32 bits.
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
            zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/zb84dump",
                                     std::string(zm::test::bin_dir()) + "/ZB84N03.so", "--type", c.type},
                                    true);
        std::string said;
        EXPECT_EQ(zm::test::finish(child, &said), c.status) << c.type;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.type << ": " << said.substr(0, 200);
        if (c.status == 0) {
            // Asking for type 3 must not print type 1 as well.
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
    // One value to write before the limit is asked for. Only one of f and i is used, depending on
    // whether the kind is a float or a short one; the other is a filler.
    struct Write {
        int kind, index;
        float f;
        int16_t i;
    };
    // After the writes, max decides whether the upper or the lower limit of kind and index is read
    // and compared with want.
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
    // With x(2) at 5000, x(1) may go up to 4999.995, just below its neighbour. With the off marker
    // -32000 in x(2) there is no neighbour to respect, and the limit is the general 999999. GAP
    // and INTE allow equality, so there the limit is the written value itself.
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
        // Selecting again discards the writes of the case before, even where two cases use the
        // same type, so the cases do not depend on their order.
        ASSERT_EQ(s.select(c.type), 0) << c.what;
        for (const Write& w : c.writes) {
            // set_value receives an untyped pointer and reads it according to the kind, so the
            // pointer must lead to a float for float kinds and to an int16_t otherwise.
            const bool is_float = w.kind == fp || w.kind == fc;
            const void* v = is_float ? static_cast<const void*>(&w.f) : static_cast<const void*>(&w.i);
            ASSERT_EQ(set_value(w.kind, w.index, v), 0) << c.what;
        }
        float got = 0;
        int16_t off = 0, choice = 0;
        const int16_t result =
            c.max ? get_max(c.kind, c.index, &got) : get_min(c.kind, c.index, &got, &off, &choice);
        ASSERT_EQ(result, 0) << c.what;
        // The floats are compared exactly, so a want such as 999.999f must round to the very float
        // the library computes.
        EXPECT_EQ(got, c.want) << c.what;
    }
    // TIMER's day limit follows the month.
    ASSERT_EQ(s.select(67), 0);
    // February allows 29 days, and month 0 allows 31. The month is overwritten without a new
    // selection, so the limit must be worked out at each query.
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
    // Selects type 90 once and then builds up its values step by step. What is written early stays
    // in force for the later checks, so an additional selection in between would change the
    // results.
    const Server& s = server("ZB84N03");
    const auto set_value = s.fn<zb84_set_value_fn>("dll_set_value");
    const auto get_min = s.fn<zb84_get_value_min_fn>("dll_get_value_min");
    const auto get_max = s.fn<zb84_get_value_max_fn>("dll_get_value_max");
    // Both helpers record a failed call and still return a value, 0 if nothing was written, so the
    // comparison that follows can run.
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
    // The argument's own type decides what the library reads through the pointer: pass 50.0f and
    // not 50 for a float, and an int16_t for a short. A failed assertion leaves only the lambda,
    // and the test goes on.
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
    // Ymin may rise as far as the written Ymax, 80, and Ymax may fall as far as the written Ymin,
    // -20. The opposite limits depend on the control mode and are checked below.
    EXPECT_EQ(fmax(ZB84_FLOAT_PARAM, 17), 80.0f);
    EXPECT_EQ(fmin(ZB84_FLOAT_PARAM, 18), -20.0f);
    // By control mode: {CFunc, Ymin minimum, Ymax maximum, CFail maximum, COVC maximum}.
    struct Row { int16_t cfunc; float ymin_min, ymax_max; int16_t cfail_max, covc_max; };
    // The outer limits come from the mode and not from the values entered: with CFunc 9 the
    // minimum of Ymin is 0 although -20 was written to it before, and with CFunc 7 it is -105.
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

// The power budget of the four option slots: slots 1-2 and 3-4 form supply pairs, and a
// current output shares its pair with no other analog output.
TEST(OptionModules, PowerBudgetOfASlotCombination) {
    // The underlying type int16_t lets these names fill the slots array without narrowing. The
    // numbers are type numbers from the same catalogue, and without() drops them from X05 on,
    // which is why the builds tried below end at X06.
    enum : int16_t { none = 0, TC_INP = 46, I_OUT = 47, U_OUT = 48, DIDO = 49, F_INP = 76, R_INP = 77, U_INP = 78 };
    struct Case {
        int16_t slots[4];
        int32_t result;
    };
    // Up to a total of 260 the answer is 0, above it the total itself. Two U_OUT and one I_OUT in
    // the other pair need 65 + 65 + 180 = 310. Two I_OUT in one pair need 180 + 180 and a single
    // penalty of 260, which makes 620. U_OUT and I_OUT in different pairs need 245, so the answer
    // is 0.
    const Case cases[] = {
        {{U_OUT, U_OUT, I_OUT, none}, 310},
        {{TC_INP, DIDO, U_INP, R_INP}, 0}, // 92
        {{I_OUT, U_OUT, none, none}, 505}, // 180 + the pair's 260 + 65
        {{none, none, none, none}, 0},
        {{U_OUT, U_OUT, U_OUT, U_OUT}, 0}, // exactly 260
        {{I_OUT, DIDO, F_INP, U_INP}, 262},
        {{none, U_OUT, I_OUT, none}, 0},    // slots 2 and 3 are in different pairs
        {{I_OUT, I_OUT, none, none}, 620}, // one penalty for the pair
        {{none, none, U_OUT, I_OUT}, 505},
        {{TC_INP, 1, I_OUT, I_OUT}, -2},   // not a module kind, before the overload
        {{TC_INP, R_INP, U_INP, 4000}, -2},
    };
    // Every build with the option slots answers the same.
    for (const char* build : {"ZB84F02", "ZB84F01", "ZB84X09", "ZB84X08", "ZB84X07", "ZB84X06"}) {
        // No type is selected first; the four slots are the whole input of this call.
        const auto power = server(build).fn<zb84_calu_moc_power_fn>("dll_calu_moc_power");
        for (const Case& c : cases) {
            EXPECT_EQ(power(c.slots), c.result)
                << build << " " << c.slots[0] << "," << c.slots[1] << "," << c.slots[2] << "," << c.slots[3];
        }
    }
}

// Begins with a refused selection, so the -1 from range does not depend on what an earlier test
// left selected in the shared library. Type 1 then spans 100 to 250, and 250 is the last block
// number of this build.
TEST(OlderLines, OneRangeRowsAnswerThroughBlockRange) {
    const Server& s = server("ZB84X01");
    const auto range = s.fn<zb84_get_block_range_fn>("dll_get_block_range");
    int16_t from = -1, to = -1;
    EXPECT_EQ(s.select(129), -1);
    EXPECT_EQ(range(&from, &to), -1) << "no type selected";
    ASSERT_EQ(s.select(1), 0);
    ASSERT_EQ(range(&from, &to), 0);
    EXPECT_EQ(from, 100);
    EXPECT_EQ(to, 250);
}
