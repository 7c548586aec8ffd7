// The layout of the tool's own parameter dialog for types of the real block server.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model_fixture.h"
#include "tool/model/param_template.h"
#include "tests/support/build_paths.h"

namespace zm::model::test {
namespace {

namespace ids = param_ids;
using platform::ControlTemplate;

// Gives the first control with the id, or null when the dialog has none, which the tests also use
// to show that a field is absent. The pointer leads into the template's own list, so the template
// has to outlive it.
const ControlTemplate* control(const ParamTemplate& t, int id) {
    const auto& c = t.dialog.controls;
    const auto it = std::find_if(c.begin(), c.end(), [&](const ControlTemplate& x) { return x.id == id; });
    return it == c.end() ? nullptr : &*it;
}

// Selects the type before building. The selection stays in the model afterwards, and the online
// test relies on it when it asks for the value counts without naming a type. The result is empty
// when no template could be built, so callers test it before use.
std::optional<ParamTemplate> built(ModelOn& f, int type, bool online) {
    f.m().types.select_block_type(type);
    return build_parameter_dialog_template(f.m(), f.index_of(type), online);
}

TEST(ParamTemplate, SizeGrowsByWholeColumns) {
    struct Case {
        int type;
        int width, height, symbol_width;
    };
    // From 9 to 18 fields the dialog grows in both directions, by 71 in width and 99 in height,
    // and the symbol area widens from 114 to 182. From 18 to 85 the width alone grows, while
    // height and symbol area stay.
    const Case cases[] = {
        {38, 166, 198, 114},  // 2OF3: one float, one text, the sample-time code: n = 9
        {112, 237, 297, 182}, // AINP3: n = 18, the second column
        {91, 419, 297, 182},  // CONTR+, the largest type: n = 85, three more columns
    };
    for (const auto& c : cases) {
        ModelOn f(33, zm::test::bin_dir());
        const auto t = built(f, c.type, false);
        ASSERT_TRUE(t) << c.type;
        EXPECT_EQ(t->dialog.width, c.width) << c.type;
        EXPECT_EQ(t->dialog.height, c.height) << c.type;
        EXPECT_EQ(t->symbol_area_width, c.symbol_width) << c.type;
        EXPECT_EQ(t->symbol_area_height, 88);
        // Cancel, Test and OK come first, at the right edge.
        ASSERT_GE(t->dialog.controls.size(), 3u);
        EXPECT_EQ(t->dialog.controls[0].id, platform::kIdCancel);
        EXPECT_EQ(t->dialog.controls[1].id, ids::kTest);
        EXPECT_EQ(t->dialog.controls[2].id, platform::kIdOk);
        EXPECT_EQ(t->dialog.controls[2].kind, platform::ControlKind::default_button);
        // The button keeps a fixed distance from the right edge, so in the dialog of width 166 it
        // starts at 114.
        EXPECT_EQ(t->dialog.controls[2].x, c.width - 52);
        // No control leaves the dialog.
        for (const auto& k : t->dialog.controls) {
            // Touching the edge is allowed. In the 2OF3 dialog the help line ends at 3 + 161 = 164
            // of 166, and at 178 + 18 = 196 of 198 in height.
            EXPECT_LE(k.x + k.width, t->dialog.width) << c.type << " control " << k.id;
            EXPECT_LE(k.y + k.height, t->dialog.height) << c.type << " control " << k.id;
        }
    }
}

TEST(ParamTemplate, LinesAndClosingFieldsOfAOneColumnDialog) {
    ModelOn f(33, zm::test::bin_dir());
    const auto t = built(f, 38, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dialog.caption, "Parameter Dialog 2OF3 (F1 = Help)");
    struct Place {
        int id, x, y, width, height;
    };
    // The fields share a right edge: 38 + 93 and 83 + 48 both give 131. Lines are 11 high, so the
    // sample code at 145 follows directly below the block number at 134, while one line stays free
    // between the float at 90 and the text at 112.
    const Place places[] = {
        {ids::kFirstFloat, 38, 90, 48, 11},  {ids::kFirstText, 38, 112, 93, 11},
        {ids::kBlockNumber, 83, 134, 48, 11}, {ids::kSampleCode, 83, 145, 48, 11},
        {ids::kHelpLine, 3, 178, 161, 18},
    };
    for (const auto& p : places) {
        const auto* c = control(*t, p.id);
        ASSERT_NE(c, nullptr) << p.id;
        EXPECT_EQ((std::vector<int>{c->x, c->y, c->width, c->height}), (std::vector<int>{p.x, p.y, p.width, p.height}))
            << p.id;
    }
    ASSERT_EQ(t->help_b.size(), 1u);
    ASSERT_EQ(t->help_c.size(), 1u);
    EXPECT_FALSE(t->help_b[0].empty());
}

TEST(ParamTemplate, OnlineControllerShowsParametersAndSlotOnly) {
    ModelOn f(33, zm::test::bin_dir());
    const auto t = built(f, 90, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(control(*t, ids::kBlockNumber), nullptr);
    EXPECT_EQ(control(*t, ids::kSampleCode), nullptr);
    // Without texts the slot's A/H and W fields take ids 1100 and 1101.
    ASSERT_NE(control(*t, ids::kFirstText), nullptr);
    ASSERT_NE(control(*t, ids::kFirstText + 1), nullptr);
    // The ids run against the order on screen: the field with the higher id stands one line of 11
    // above the other.
    EXPECT_EQ(control(*t, ids::kFirstText + 1)->y + 11, control(*t, ids::kFirstText)->y);
    value_counts c;
    f.m().types.get_type_value_count(c);
    // Short values have consecutive ids, so the last parameter is at sp - 1, and the id after it
    // must be unused online.
    EXPECT_NE(control(*t, ids::kFirstInt + c.sp - 1), nullptr);
    EXPECT_EQ(control(*t, ids::kFirstInt + c.sp), nullptr) << "no configuration value online";
}

TEST(ParamTemplate, ThirteenTextsStandInOneColumn) {
    ModelOn f(33, zm::test::bin_dir());
    const auto t = built(f, kTypeVpara, false);
    ASSERT_TRUE(t);
    // A set keeps equal positions once, so a single entry at the end means that the 13 fields
    // share one left edge.
    std::set<int> columns;
    for (int i = 0; i < 13; ++i) {
        const auto* c = control(*t, ids::kFirstText + i);
        ASSERT_NE(c, nullptr) << i;
        columns.insert(c->x);
        EXPECT_EQ(c->width, 93);
    }
    EXPECT_EQ(columns.size(), 1u);
}

TEST(ParamTemplate, PinBlockReferenceHasTheWideField) {
    ModelOn f(33, zm::test::bin_dir());
    const auto t = built(f, kTypeXPin, false);
    ASSERT_TRUE(t);
    const auto* c = control(*t, ids::kFirstInt);
    ASSERT_NE(c, nullptr);
    // For comparison, the block number field in the 2OF3 dialog is 48 wide.
    EXPECT_EQ(c->width, 78);
}

} // namespace
} // namespace zm::model::test
