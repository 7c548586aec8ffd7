// The catalogue together with the block units that are built: every enumerated value
// accepts exactly what its choice walk lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"
#include "include/zb84_blockserver.h"

namespace zm::blockserver {
namespace {

// Every enumerated value whose callbacks are built accepts exactly what its choice walk lists.
TEST(CatalogueUnits, EnumeratedRecordsAcceptTheirWalk) {
    for (int t = 1; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr || dll_set_function(t) != 0) {
            continue;
        }
        for (int n = 0; n < r.short_params + r.short_configs; ++n) {
            const ShortLimitRecord& rec = r.limits.shorts[n];
            if (!rec.enumerated() || rec.first_fn == nullptr || rec.next_fn == nullptr) {
                continue;
            }
            const bool param = n < r.short_params;
            const int kind = param ? ZB84_SHORT_PARAM : ZB84_SHORT_CONFIG;
            const int index = param ? n : n - r.short_params;
            std::vector<int> walk;
            int16_t v = 0;
            char s[ZB84_TEXT_BUFFER];
            char l[ZB84_TEXT_BUFFER];
            ASSERT_EQ(dll_get_value_first(kind, index, &v, s, l), 0) << "type " << t;
            do {
                walk.push_back(v);
            } while (dll_get_value_next(&v, s, l) == 0 && walk.size() < 1000);
            for (int x = -50; x <= walk.back() + 50; ++x) {
                const bool listed = std::find(walk.begin(), walk.end(), x) != walk.end();
                EXPECT_EQ(check_short_limits(static_cast<int16_t>(x), &rec, kScratchInstance) == 1, listed)
                    << "type " << t << " value " << n << " choice " << x;
            }
        }
    }
}


// The sensor, output and function lists of the I/O blocks: the walk lists exactly the
// allowed codes, each with a text in every language, and the default is one of them.
TEST(CatalogueUnits, InputTypeListsOfferTheAllowedCodes) {
    const std::vector<int> thermocouples = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto with = [](std::vector<int> a, std::initializer_list<int> b) {
        a.insert(a.end(), b);
        return a;
    };
    struct Case {
        int type;
        int index; // short configuration value, from 0
        std::vector<int> codes;
        int default_code;
    };
    const std::vector<Case> cases = {
        {110, 0, with(thermocouples, {20, 21, 25, 26, 30, 31, 32, 33, 34, 40, 45, 46}), 30}, // AINP1
        {129, 0, with(thermocouples, {20, 21, 25, 26, 30, 31, 32, 33, 34, 40, 45, 46}), 30}, // UNI_IN
        {111, 0, with(thermocouples, {10, 27, 28, 29, 30, 31}), 2},                          // TPS_IN
        {112, 0, {30, 31, 50}, 30},                                                          // AINP3
        {113, 0, {30, 31}, 30},                                                              // AINP4
        {114, 0, {30, 31, 32, 33}, 30},                                                      // AINP5
        {115, 0, {30, 31, 40}, 30},                                                          // AINP6
        {46, 0, with(thermocouples, {10, 27, 28, 29, 30, 31}), 2},                           // TC_IN a
        {46, 5, with(thermocouples, {10, 27, 28, 29, 30, 31}), 2},                           // TC_IN b
        {76, 1, {0, 1, 5}, 1},                                                               // F_INP Func_b
        {77, 8, {0, 1, 2}, 0},                                                               // R_IN Mode
    };
    for (const Case& c : cases) {
        ASSERT_EQ(dll_set_function(c.type), 0) << c.type;
        std::vector<int> walk;
        int16_t v = 0;
        char s[ZB84_TEXT_BUFFER];
        char l[ZB84_TEXT_BUFFER];
        ASSERT_EQ(dll_get_value_first(ZB84_SHORT_CONFIG, c.index, &v, s, l), 0) << c.type;
        do {
            walk.push_back(v);
        } while (dll_get_value_next(&v, s, l) == 0 && walk.size() < 100);
        EXPECT_EQ(walk, c.codes) << "type " << c.type << " value " << c.index;
        int16_t def = -1;
        int16_t decimals = 0;
        ASSERT_EQ(dll_get_value_default(ZB84_SHORT_CONFIG, c.index, &def, &decimals), 0);
        EXPECT_EQ(def, c.default_code) << c.type;
        EXPECT_NE(std::find(walk.begin(), walk.end(), def), walk.end()) << "type " << c.type << " default " << def;
        for (int lang : {0, 1, 2}) {
            dll_set_language(lang);
            for (int code : c.codes) {
                const int idx = config_choice_text_index(c.type, c.index, code);
                EXPECT_STRNE(get_text(idx), "") << "type " << c.type << " code " << code << " language " << lang;
            }
        }
        dll_set_language(1);
    }
}

// Operator blocks whose choices and limits follow another value the user entered: a text
// object that is adjustable skips "Digital", a trend sampled in hours may sample faster.
// Builds without the user page have no text objects.
TEST(CatalogueUnits, OperatorBlockCallbacksReadThePendingValues) {
    char s[ZB84_TEXT_BUFFER];
    char l[ZB84_TEXT_BUFFER];
    for (int16_t func : {0, 1}) {
        if (dll_set_function(181) != 0) { // TXTOBJ
            break;
        }
        ASSERT_EQ(dll_set_value(ZB84_SHORT_CONFIG, 0, &func), 0);
        std::vector<int> walk;
        int16_t v = 0;
        ASSERT_EQ(dll_get_value_first(ZB84_SHORT_CONFIG, 1, &v, s, l), 0);
        do {
            walk.push_back(v);
        } while (dll_get_value_next(&v, s, l) == 0 && walk.size() < 10);
        EXPECT_EQ(walk, func == 1 ? std::vector<int>({0, 2, 3}) : std::vector<int>({0, 1, 2, 3})) << func;
    }
    for (int16_t unit : {0, 2}) {
        ASSERT_EQ(dll_set_function(99), 0); // VTREND
        ASSERT_EQ(dll_set_value(ZB84_SHORT_CONFIG, 0, &unit), 0);
        float min = 0;
        int16_t off = 0, choice = 0;
        ASSERT_EQ(dll_get_value_min(ZB84_FLOAT_CONFIG, 0, &min, &off, &choice), 0);
        EXPECT_FLOAT_EQ(min, unit == 2 ? 0.01f : 0.2f) << unit;
    }
}

// The sensor types of the remote analog inputs and the output types of the remote analog
// outputs follow the pending module type: each walk lists the module's codes, each code
// with a text in every language.
TEST(CatalogueUnits, RemoteIoTypeListsFollowTheModule) {
    const std::vector<int> ma{51, 52}, v{40, 41}, tc{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, none{0};
    const std::vector<int> tc_pt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30};
    const std::vector<int> uni{10, 20, 21}, bi{11, 20, 21};
    struct Case {
        int type;
        std::vector<int> values; // short configuration indexes, from 0
        std::vector<std::vector<int>> by_module;
    };
    const std::vector<Case> cases = {
        {17, {1, 4}, {ma, v, ma, ma, v, ma, tc_pt, tc}},                  // QM_AI inputs 1, 2
        {17, {7, 10}, {ma, v, v, ma, v, v, tc_pt, none}},                 // QM_AI inputs 3, 4
        {19, {1}, {ma, v, ma, ma, v, ma, tc_pt, tc, {42}}},               // QM_AI+ input 1
        {19, {4}, {ma, v, ma, ma, v, ma, tc_pt, tc, tc}},                 // QM_AI+ input 2
        {19, {7, 10}, {ma, v, v, ma, v, v, tc_pt, none, none}},           // QM_AI+ inputs 3, 4
        {18, {1, 3}, {uni, uni, bi}},                                     // QM_AO outputs 1, 2
        {18, {5, 7}, {uni, bi, bi}},                                      // QM_AO outputs 3, 4
    };
    for (const Case& c : cases) {
        if (dll_set_function(c.type) != 0) {
            continue; // not in this build
        }
        for (std::size_t m = 0; m < c.by_module.size(); ++m) {
            const auto mtyp = static_cast<int16_t>(m);
            ASSERT_EQ(dll_set_value(ZB84_SHORT_CONFIG, 0, &mtyp), 0) << c.type << " MTyp " << m;
            for (int index : c.values) {
                std::vector<int> walk;
                int16_t val = 0;
                char s[ZB84_TEXT_BUFFER];
                char l[ZB84_TEXT_BUFFER];
                ASSERT_EQ(dll_get_value_first(ZB84_SHORT_CONFIG, index, &val, s, l), 0);
                do {
                    walk.push_back(val);
                } while (dll_get_value_next(&val, s, l) == 0 && walk.size() < 100);
                EXPECT_EQ(walk, c.by_module[m]) << "type " << c.type << " value " << index << " MTyp " << m;
                for (int lang : {0, 1, 2}) {
                    dll_set_language(lang);
                    for (int code : walk) {
                        const char* text = get_text(config_choice_text_index(c.type, index, code));
                        EXPECT_STRNE(text, "") << "type " << c.type << " code " << code << " language " << lang;
                    }
                }
                dll_set_language(1);
            }
        }
    }
}

} // namespace
} // namespace zm::blockserver
