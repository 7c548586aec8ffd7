// The text tables of every build, with all catalogues linked in and switched between.
#include <gtest/gtest.h>

#include <string>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"

namespace zm::blockserver {
namespace {
const BuildData* g_build = nullptr;
} // namespace

const BuildData& build_data() { return *g_build; }

namespace {

struct TableFacts {
    const BuildData& (*catalogue)();
    int text_count;
    int languages;
};

// Sizes per language; the smallest X builds carry German and English only.
const TableFacts kTables[] = {
    {catalogue_ZB84N03, 5527, 3}, {catalogue_ZB84N02, 5305, 3}, {catalogue_ZB84N01, 5017, 3},
    {catalogue_ZB84F02, 4660, 3}, {catalogue_ZB84F01, 4609, 3}, {catalogue_ZB84X09, 4256, 3},
    {catalogue_ZB84X08, 4085, 3}, {catalogue_ZB84X07, 3476, 3}, {catalogue_ZB84X06, 3475, 3},
    {catalogue_ZB84X05, 3064, 3}, {catalogue_ZB84X04, 2362, 3}, {catalogue_ZB84X03, 2362, 2},
    {catalogue_ZB84X02, 2362, 2}, {catalogue_ZB84X01, 2257, 2},
};

TEST(LineTextTables, AnswerTheirOwnSizeAndLanguages) {
    for (const TableFacts& t : kTables) {
        g_build = &t.catalogue();
        SCOPED_TRACE(g_build->name);
        reset_state();
        EXPECT_EQ(g_build->text_count, t.text_count);
        EXPECT_EQ(g_build->languages, t.languages);
        for (uint8_t lang : {0, 1, 2, 9}) {
            state().language = lang;
            const std::string null_entry = get_text(0);
            // "End" closes the type texts in every build; past the table is entry 0.
            EXPECT_NE(std::string(get_text(g_build->end_text_index)), null_entry);
            EXPECT_EQ(get_text(t.text_count), get_text(0));
            EXPECT_EQ(get_text(-1), get_text(0));
        }
        state().language = 2;
        EXPECT_EQ(std::string(get_text(g_build->end_text_index)), t.languages == 2 ? "Ende" : "Fin");
        state().language = 1;
        EXPECT_EQ(std::string(get_text(g_build->end_text_index)), "End");
        EXPECT_LT(g_build->end_text_index, t.text_count);
    }
}

} // namespace
} // namespace zm::blockserver
