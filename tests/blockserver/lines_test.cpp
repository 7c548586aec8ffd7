// The text tables of every build, with all catalogues linked in and switched between.
#include <gtest/gtest.h>

#include <string>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/item_lists.h"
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
    int stated;     // the size the line's documentation gives
    int menu_texts; // the device's menu texts behind "End"
};

// Sizes per language; the smallest X builds carry German and English only. Each table holds
// the device texts, the texts of the build's types as the N03 rows give them, "End" and as
// many of the device's 260 menu texts as the stated size leaves room for. From X06 down the
// N03 rows alone exceed the stated size: those tables end at "End", one entry past the types.
const TableFacts kTables[] = {
    {catalogue_ZB84N03, 5527, 3, 5527, 260}, {catalogue_ZB84N02, 5305, 3, 5305, 260},
    {catalogue_ZB84N01, 5017, 3, 5017, 260}, {catalogue_ZB84F02, 4660, 3, 4660, 260},
    {catalogue_ZB84F01, 4609, 3, 4609, 260}, {catalogue_ZB84X09, 4256, 3, 4256, 142},
    {catalogue_ZB84X08, 4085, 3, 4085, 129}, {catalogue_ZB84X07, 3476, 3, 3476, 1},
    {catalogue_ZB84X06, 3475, 3, 3452, 0},   {catalogue_ZB84X05, 3064, 3, 3023, 0},
    {catalogue_ZB84X04, 2362, 3, 2272, 0},   {catalogue_ZB84X03, 2362, 2, 2257, 0},
    {catalogue_ZB84X02, 2362, 2, 2251, 0},   {catalogue_ZB84X01, 2257, 2, 2062, 0},
};

// The stated size holds wherever the type texts leave room for it; a table is never cut
// into its type texts, and the menu texts are what is left behind "End".
TEST(LineTextTables, StatedSizeUnlessTheTypeTextsNeedMore) {
    for (const TableFacts& t : kTables) {
        const BuildData& b = t.catalogue();
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.text_count - b.end_text_index - 1, t.menu_texts);
        if (t.menu_texts > 0) {
            EXPECT_EQ(b.text_count, t.stated);
        } else {
            EXPECT_GE(b.text_count, t.stated);
            // Nothing but the types before "End": the entry before it is a type text.
            g_build = &b;
            reset_state();
            state().language = 1;
            EXPECT_NE(std::string(get_text(b.end_text_index - 1)), "");
        }
    }
}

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

// The device data's network settings item belongs to the ZM84-2 line: the F and X lines'
// devices have no such page, so their lists end as before, whatever the hardware.
TEST(LineDeviceData, NetworkSettingsItemOnlyOnTheLineWithThePage) {
    for (const TableFacts& t : kTables) {
        g_build = &t.catalogue();
        SCOPED_TRACE(g_build->name);
        reset_state();
        state().hardware.variant = 2;
        state().device.run_state = kRunOffline;
        int16_t status = 0;
        ASSERT_EQ(build_item_list(kListConfiguration, 0, &status), 1);
        const ItemList& l = state().lists[kListConfiguration];
        const MenuItem& last = l.items[static_cast<size_t>(l.count - 1)];
        if (g_build->line == 'N') {
            EXPECT_EQ(last.number, kNetworkSettingsItem);
            state().language = 1;
            EXPECT_STREQ(get_text(last.text), "Ethernet");
        } else {
            EXPECT_EQ(last.number, 3009) << "the DH-Switch stays last";
        }
    }
}

} // namespace
} // namespace zm::blockserver
