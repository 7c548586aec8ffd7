// The operating-page loop through key scripts: the field cursor, editing a page field,
// sub-pages, the call and goto protocol with the operating-page list, and a session over an
// engineering with every block type that publishes a page, printing the page sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/rings.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/trend_page.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vuser.h"
#include "blockserver/display/vwert.h"
#include "tests/device/display/menu_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

using blocks::PageFloatField;

// A record of three float fields, drawn into the first three menu lines of layout 7.
struct [[gnu::packed]] ThreeFields {
    OppageHead head;
    PageFloatField f[3];
    uint8_t sub_page = 0; // the byte of a sub-page opener
    uint8_t sub_lock = 0;
};

constexpr uint32_t at(int n) { return static_cast<uint32_t>(sizeof(OppageHead) + n * sizeof(PageFloatField)); }

const OppageField kFields[] = {
    {},
    {37, -1, at(0), kEditFloat, 0, 9, FieldFormat::kFloat},
    {38, -1, at(1), kEditFloat, 0, 9, FieldFormat::kFloat},
    {39, -1, at(2), kEditFloat, 0, 9, FieldFormat::kFloat},
};
const OppageField kWithSubPage[] = {
    {},
    {37, -1, at(0), kEditFloat, 0, 9, FieldFormat::kFloat},
    {40, -1, offsetof(ThreeFields, sub_page), 0, 0, 9, FieldFormat::kByte},
};

struct LoopBench : MenuBench {
    explicit LoopBench(const BuildData& build = catalogue_ZB84N03()) : MenuBench(build) {
        for (int k = 0; k < static_cast<int>(PageKind::kCount); ++k) {
            saved[static_cast<size_t>(k)] = page_kind_entry(static_cast<PageKind>(k));
        }
    }
    ~LoopBench() {
        for (int k = 0; k < static_cast<int>(PageKind::kCount); ++k) {
            set_page_kind(static_cast<PageKind>(k), saved[static_cast<size_t>(k)]);
        }
    }
    // A block of `type` whose record is `r` (kept in the pool's free end by the bench).
    ThreeFields* record(int type, int number) {
        add(1, number, "Fields", 0, false);
        static_assert(sizeof(ThreeFields) <= 2 * 48);
        state().instances[number].page_record = kDataPoolWords - 600u - 48u * static_cast<uint32_t>(++own_records);
        auto* r = reinterpret_cast<ThreeFields*>(oppage_head(number));
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->head.type = static_cast<int16_t>(type);
        std::memcpy(r->head.title, "Three fields    ", 16);
        const float values[] = {12.34f, 5.0f, 7.5f};
        for (int n = 0; n < 3; ++n) {
            r->f[n] = PageFloatField{values[n], 0.0f, 100.0f, static_cast<uint8_t>(n == 0 ? 2 : 1), 0, 0};
        }
        return r;
    }
    int highlighted() const {
        int found = 0;
        for (int n = 1; n <= 3; ++n) {
            const ScreenLine& l = device_display().screen().table_line(7, 36 + n);
            if (l.attributes[0] == 5) {
                EXPECT_EQ(found, 0);
                found = n;
            }
        }
        return found;
    }
    std::array<PageKindEntry, static_cast<size_t>(PageKind::kCount)> saved{};
    int own_records = 0;
};

constexpr int kTypeAinp1 = 110; // output value page, layout 7
constexpr int kTypeContr = 90;

PageKindEntry fields_kind(const OppageField* f, int16_t count, int16_t layout = 7) {
    PageKindEntry e;
    e.layout = layout;
    e.fields = f;
    e.count = count;
    return e;
}

// The menu opens the only listed block.
void open_first(LoopBench& m) {
    m.start_menu();
    m.keys("EE");
}

TEST(PageLoop, TheCursorWrapsThroughNoFieldAndSkipsShownFields) {
    LoopBench m;
    set_page_kind(PageKind::kOutput, fields_kind(kFields, 3));
    ThreeFields* r = m.record(kTypeAinp1, 200);
    r->f[1].state = 1;
    open_first(m);
    ASSERT_EQ(oppage_state().kind, PageKind::kOutput);
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    EXPECT_EQ(MenuBench::trimmed(device_display().screen().table_line(7, 0).text), "Three fields");
    std::vector<int> seen;
    for (char c : std::string("DDDDUU")) {
        m.keys(std::string(1, c));
        seen.push_back(m.highlighted());
        EXPECT_EQ(oppage_state().cursor, seen.back());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 0, 1, 0, 3})) << "field 2 is only shown";

    // A page whose fields are all shown only never highlights one; nor does a locked one.
    for (auto& f : r->f) f.state = 1;
    m.keys("DDDU");
    EXPECT_EQ(m.highlighted(), 0);
    for (auto& f : r->f) f.state = 0;
    r->head.locked = 1;
    m.keys("DDE");
    EXPECT_EQ(m.highlighted(), 0);
    EXPECT_FALSE(oppage_state().editing);
}

TEST(PageLoop, AnEditedFieldShowsItsDecimalsAndKeepsItsValueForFifteenTicks) {
    LoopBench m;
    set_page_kind(PageKind::kOutput, fields_kind(kFields, 3));
    ThreeFields* r = m.record(kTypeAinp1, 200);
    open_first(m);
    m.keys("DE");
    ASSERT_TRUE(oppage_state().editing);
    EXPECT_EQ(std::string(oppage_field_text(1)), "    12.34") << "the field's two decimals";
    m.keys("U");
    EXPECT_EQ(std::string(oppage_field_text(1)), "    12.35");
    m.tick(MenuKeys{0, false, false, 0, 0, 2, 0, 0});
    EXPECT_FALSE(oppage_state().editing);
    EXPECT_FLOAT_EQ(r->f[0].value, 12.35f);
    EXPECT_EQ(r->f[0].done, 1) << "the block takes the value over";
    EXPECT_EQ(m.highlighted(), 1);
    EXPECT_EQ(oppage_state().edited, 1);
    m.settle(14);
    EXPECT_EQ(oppage_state().edited, 1) << "held for 15 ticks";
    m.settle(1);
    EXPECT_EQ(oppage_state().edited, -1);
    EXPECT_EQ(next_param_job(), nullptr) << "page fields go through the record";
}

TEST(PageLoop, EscapeOnASubPageReturnsToItsBasePageThenToTheList) {
    LoopBench m;
    set_page_kind(PageKind::kController, fields_kind(kWithSubPage, 2));
    PageKindEntry sub = fields_kind(kFields, 3);
    sub.sub_page = true;
    sub.sub_lock_at = offsetof(ThreeFields, sub_lock);
    set_page_kind(PageKind::kControllerTuning, sub);
    ThreeFields* r = m.record(kTypeContr, 200);
    open_first(m);
    ASSERT_EQ(oppage_state().kind, PageKind::kController);
    m.keys("DDE");
    EXPECT_EQ(oppage_state().kind, PageKind::kControllerTuning);
    EXPECT_EQ(oppage_state().current, nullptr);
    m.keys("X");
    EXPECT_EQ(oppage_state().kind, PageKind::kController) << "back on the controller page";
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    // The sub-page lock sends the page back too.
    m.keys("DDE");
    r->sub_lock = 1;
    m.settle(1);
    EXPECT_EQ(oppage_state().kind, PageKind::kController);
    m.keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
    EXPECT_EQ(menu().page_id, kPageOperatingList);
}

TEST(PageLoop, ACallWaitsForTenIdleTicksAndEscapeReturnsToTheCallingPage) {
    LoopBench m;
    set_page_kind(PageKind::kOutput, fields_kind(kFields, 3));
    m.record(kTypeAinp1, 200);
    m.record(kTypeAinp1, 300);
    open_first(m);
    ASSERT_EQ(oppage_state().block, 200);
    display_words().call_target = 300;
    m.settle(10);
    EXPECT_EQ(oppage_state().block, 200) << "not before 10 idle ticks";
    m.settle(20);
    EXPECT_EQ(oppage_state().block, 300);
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    EXPECT_EQ(menu().call_return, 200);
    m.keys("X");
    EXPECT_EQ(oppage_state().block, 200) << "Escape returns to the calling page";
    EXPECT_EQ(menu().jump_flags, 0);
    m.keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
}

TEST(PageLoop, ALineNamingABlockGoesToItsPageAndEscapeComesBack) {
    LoopBench m;
    static const OppageField kGoto[] = {{}, {37, -1, at(0), 7, 0, 9, FieldFormat::kFloat}};
    set_page_kind(PageKind::kOutput, fields_kind(kGoto, 1));
    ThreeFields* r = m.record(kTypeAinp1, 200);
    m.record(kTypeAinp1, 300);
    r->f[0].value = 300;
    open_first(m);
    m.keys("DE");
    EXPECT_EQ(oppage_state().block, 300);
    EXPECT_EQ(menu().goto_return, 200);
    EXPECT_EQ(menu().jump_flags, kJumpGone);
    m.keys("X");
    EXPECT_EQ(oppage_state().block, 200);
    EXPECT_EQ(menu().jump_flags, 0);
    r->f[0].value = 200; // itself: nothing to go to
    m.keys("DE");
    EXPECT_EQ(oppage_state().block, 200);
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    // No number, or past any block: no block to go to.
    for (const float v : {std::numeric_limits<float>::quiet_NaN(), 4294967596.0f, -4294967000.0f}) {
        r->f[0].value = v;
        m.keys("DE");
        EXPECT_EQ(oppage_state().block, 200) << v;
        EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage) << v;
    }
}

TEST(PageLoop, TheValueListPageMovesAlongItsCascadeFromItsFirstAndLastField) {
    LoopBench m;
    // Eight selectable fields on one zero byte of the record: the cursor reaches both ends.
    static const OppageField kList[] = {{},
                                        {37, 0, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {38, 1, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {39, 2, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {40, 3, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {41, 4, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {42, 5, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {43, -1, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte},
                                        {44, -1, offsetof(VwertRecord, modes), 6, 0, 9, FieldFormat::kByte}};
    set_page_kind(PageKind::kValueList, fields_kind(kList, 8, 7));
    auto front = DisplayBench::block(kTypeVwert, 101, 7, 9);
    auto behind = DisplayBench::block(kTypeVwert, 102, 7, 9);
    behind.predecessor = 101;
    behind.analog[6] = {101, 7}; // "Casc" from the front page's "Bl-no"
    ASSERT_EQ(m.b.rt.load({front, behind}), "");
    ASSERT_TRUE(m.b.rt.start());
    m.b.calc(101);
    m.b.calc(102);
    const VwertRecord* r = vwert_record(101);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->next_page, 102);
    m.start_menu();
    m.keys("EE");
    ASSERT_EQ(oppage_state().block, 101);
    m.keys("DU"); // Up on the first field: the next page
    EXPECT_EQ(oppage_state().block, 102);
    EXPECT_EQ(menu().selected_block, 102);
    EXPECT_EQ(oppage_state().cursor, 0);
    m.keys("UE"); // Enter on the last field: the previous page
    EXPECT_EQ(oppage_state().block, 101);
    m.keys("UD"); // the first page has no previous one
    EXPECT_EQ(oppage_state().block, 101);
    EXPECT_EQ(oppage_state().cursor, 8);
}

// VWERTs 101.. cascaded in a row, every line shown and adjustable, with the given line
// modes for the first; the menu is on the operating-page list.
void load_lists(LoopBench& m, int count, const std::vector<uint8_t>& modes) {
    std::vector<device::BlockEntry> list;
    for (int n = 0; n < count; ++n) {
        auto e = DisplayBench::block(kTypeVwert, 101 + n, 7, 9);
        e.predecessor = n == 0 ? 0 : 100 + n;
        list.push_back(e);
    }
    ASSERT_EQ(m.b.rt.load(list), "");
    for (int n = 0; n < count; ++n) {
        for (int line = 0; line < 6; ++line) {
            ASSERT_EQ(m.b.rt.write(single_write(101 + n, 3000 + line, 0)), 0); // "Disp+adj"
        }
    }
    for (size_t line = 0; line < modes.size(); ++line) {
        ASSERT_EQ(m.b.rt.write(single_write(101, static_cast<int>(3006 + line), modes[line])), 0);
    }
    ASSERT_TRUE(m.b.rt.start());
    for (int n = 0; n < count; ++n) {
        m.b.calc(101 + n);
    }
    m.start_menu();
}

// Key 1 pressed for `held` ticks, then released.
void key1(LoopBench& m, int held) {
    for (int n = 1; n <= held; ++n) {
        m.tick(MenuKeys{.key1_hold = n});
    }
    m.tick(MenuKeys{.key1 = held});
}

TEST(PageLoop, KeyOneDrivesTheValueListLinesItIsHeldOn) {
    LoopBench m;
    load_lists(m, 1, {kLineRadio, kLineRadio, kLinePushButton, kLineToggle});
    m.keys("EE");
    ASSERT_EQ(oppage_state().kind, PageKind::kValueList);
    VwertRecord& r = *vwert_record(101);
    r.digital[1] = 1;
    m.keys("D"); // line 1, a radio line
    ASSERT_EQ(oppage_state().cursor, 2);
    key1(m, 3);
    EXPECT_EQ(r.digital[0], 1);
    EXPECT_EQ(r.digital[1], 0) << "its neighbour in the group goes off";
    EXPECT_EQ(r.digital_edit[1].done, 1);

    m.keys("DD"); // the push button is 1 exactly while key 1 is held
    for (int n = 1; n <= 40; ++n) {
        m.tick(MenuKeys{.key1_hold = n});
        EXPECT_EQ(r.digital[2], 1) << n;
    }
    m.tick(MenuKeys{.key1 = 40});
    EXPECT_EQ(r.digital[2], 0);
    EXPECT_EQ(r.digital_edit[2].done, 1);

    m.keys("D"); // a toggle switches once however long the key is held
    key1(m, 40);
    EXPECT_EQ(r.digital[3], 1);
    key1(m, 1);
    EXPECT_EQ(r.digital[3], 0);

    // With no line selected key 1 only flips the page toggle, on its release.
    const uint8_t toggle = r.head.toggle;
    m.keys("UUUU");
    ASSERT_EQ(oppage_state().cursor, 0);
    key1(m, 2);
    EXPECT_EQ(r.digital[0], 1);
    EXPECT_EQ(r.head.toggle, toggle ^ 1);
}

TEST(PageLoop, AValueListLinkLineGoesToTheBlockItNames) {
    LoopBench m;
    load_lists(m, 2, {kLineMenu});
    VwertRecord& r = *vwert_record(101);
    r.digital[0] = 102;
    m.keys("EE");
    ASSERT_EQ(oppage_state().block, 101);
    m.keys("DE");
    EXPECT_EQ(oppage_state().block, 102);
    EXPECT_EQ(menu().goto_return, 101);
    m.keys("X");
    EXPECT_EQ(oppage_state().block, 101) << "Escape comes back";
    EXPECT_EQ(menu().jump_flags, 0);
    for (int16_t target : {101, 0, 999}) { // itself, nothing, a block that does not exist
        r.digital[0] = target;
        m.keys("DE");
        EXPECT_EQ(oppage_state().block, 101) << target;
        EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage) << target;
        m.keys("U");
    }
    r.digital[0] = 102;
    r.head.locked = 1;
    m.keys("DE");
    EXPECT_EQ(oppage_state().block, 101) << "a locked page stays";
}

// The trend page reached from the list: its keys scroll and zoom, Escape leaves it, and the
// picture is the one the page draws on its own.
TEST(PageLoop, TheTrendPageTakesItsKeysFromTheLoop) {
    LoopBench m;
    reset_device_display(); // into a framebuffer, for the picture
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeVtrend, 100, 1, 4)}), "");
    ASSERT_TRUE(m.b.rt.start());
    TrendRing* ring = vtrend_ring(100);
    for (int k = 0; k < 120; ++k) {
        ring->samples[k] = static_cast<float>(k);
        ring->positions[k] = static_cast<int16_t>(500 + 400 * ((k / 20) % 2 ? 1 : -1) * (k % 20) / 20);
    }
    ring->count = 120;
    ring->write_index = 120;
    device_display().screen().redraw_all();
    m.start_menu();
    m.keys("EE");
    ASSERT_EQ(oppage_state().kind, PageKind::kTrend);
    EXPECT_EQ(device_display().screen().layout(), 5);
    EXPECT_EQ(MenuBench::trimmed(device_display().screen().table_line(5, 3).text), "-250.0 S");
    m.keys("DEDEUU"); // zoom on, into the zoom control, two steps in
    EXPECT_EQ(trend_page_view().zoom, 3);
    EXPECT_EQ(MenuBench::trimmed(device_display().screen().table_line(5, 5).text), "  25.0");
    device_display().screen().refresh(0);
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "page_trend.png"), "");
    m.keys("EUUUEU"); // zoom control, switch, nothing, scroll control, scrolling, one sample back
    EXPECT_EQ(trend_page_view().offset, 1);
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    m.keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
    EXPECT_EQ(menu().page_id, kPageOperatingList);
}

int g_segment = 0; // what the fixture's segment editor answers
int g_segment_calls = 0;

TEST(PageLoop, AnActiveSegmentEditorTakesTheKeysAndItsLeaveRequestReopensThePage) {
    LoopBench m;
    PageKindEntry e = fields_kind(kFields, 3, 2);
    e.segment_step = [] {
        ++g_segment_calls;
        return g_segment;
    };
    set_page_kind(PageKind::kProfile, e);
    m.record(24, 200);
    open_first(m);
    ASSERT_EQ(oppage_state().kind, PageKind::kProfile);
    g_segment = 1;
    g_segment_calls = 0;
    m.keys("DX");
    EXPECT_GT(g_segment_calls, 0);
    EXPECT_EQ(oppage_state().cursor, 0) << "the keys went to the segment editor";
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    g_segment = 2;
    m.settle(1);
    g_segment = 0;
    EXPECT_EQ(oppage_state().kind, PageKind::kProfile);
    EXPECT_EQ(oppage_state().block, 200);
    m.keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
}

TEST(PageLoop, AChoiceFieldEditsWithItsWordsInABuildOfAShorterTextTable) {
    // The second ZM84-2 build keeps the menu texts at other entries than the largest one; the
    // cascade choice (value 1, "Casc-Open") lies in the first field's bytes.
    LoopBench m(catalogue_ZB84N02());
    const OppageField choice[] = {{}, {37, -1, at(0), kEditShort, 5350, 9, FieldFormat::kChoice}};
    set_page_kind(PageKind::kOutput, fields_kind(choice, 1));
    ThreeFields* r = m.record(kTypeAinp1, 200);
    std::memset(static_cast<void*>(&r->f[0]), 0, sizeof r->f[0]);
    const int16_t open = 1;
    std::memcpy(static_cast<void*>(&r->f[0]), &open, 2);
    open_first(m);
    m.keys("DE");
    ASSERT_TRUE(oppage_state().editing);
    EXPECT_EQ(MenuBench::trimmed(oppage_field_text(1)), "Casc-Open");
}

TEST(PageLoop, ATypeWithoutPageChangesNothing) {
    LoopBench m;
    m.add(1, 200, "Plain");
    open_first(m);
    EXPECT_EQ(oppage_state().kind, PageKind::kNone);
    EXPECT_EQ(oppage_state().entry, nullptr);
    m.keys("DX");
    EXPECT_EQ(oppage_state().kind, PageKind::kNone);
}

// Every block type that publishes a page, loaded through the device runtime: the list shows
// them in its order (100 up, then the alarm blocks) and each opens the page kind of its type.
TEST(PageLoopSession, EveryPagePublishingBlockInListOrder) {
    LoopBench m;
    const std::vector<std::pair<int, int>> blocks = {
        {180, 100}, {kTypeContr, 110}, {93, 120}, {91, 130}, {24, 140}, {27, 150}, {96, 160}, {97, 170},
        {99, 180}, {98, 190}, {110, 200}, {115, 210}, {129, 220}, {77, 230}, {19, 240}, {109, 41}};
    std::vector<device::BlockEntry> entries;
    int previous = 0;
    for (const auto& [type, number] : blocks) {
        const CatalogueRow& row = catalogue_row(static_cast<int16_t>(type));
        device::BlockEntry e = DisplayBench::block(type, number, row.analog_inputs, row.digital_inputs);
        e.predecessor = previous;
        previous = number;
        entries.push_back(e);
    }
    ASSERT_EQ(m.b.rt.load(entries), "");
    ASSERT_TRUE(m.b.rt.start());
    const char* kinds[] = {"none", "user", "alarm", "output", "trend", "profile", "controller", "tuning",
                           "parameters", "value list", "bargraph", "bargraph 2"};
    m.start_menu();
    m.keys("E");
    ASSERT_EQ(menu().page_id, kPageOperatingList);
    std::vector<std::string> sequence;
    for (int row = 0; row < 11; ++row) {
        const int16_t block = menu().current->id;
        m.keys("E");
        char line[64];
        if (menu().owner == DisplayOwner::kMenu) {
            std::snprintf(line, sizeof line, "%d menu page %d", block, menu().page_id);
        } else {
            std::snprintf(line, sizeof line, "%d %s layout %d", block,
                          kinds[static_cast<int>(oppage_state().kind)], oppage_state().layout);
        }
        sequence.push_back(line);
        m.keys("X");
        EXPECT_EQ(menu().owner, DisplayOwner::kMenu) << line;
        EXPECT_EQ(menu().page_id, kPageOperatingList) << line;
        m.keys("D");
    }
    for (const std::string& s : sequence) {
        std::printf("%s\n", s.c_str());
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            "100 user layout 10", "110 controller layout 1", "120 controller layout 1",
                            "130 controller layout 1", "140 profile layout 2", "150 profile layout 2",
                            "160 value list layout 8", "170 bargraph layout 4", "180 trend layout 5",
                            "190 menu page 20", "41 alarm layout 9"}));
    EXPECT_EQ(menu().current->id, 100) << "the list wraps from the alarm block to its start";
}

// Each page kind opened from the operating-page list by keys, over blocks run through the
// device runtime, settled and drawn: its lines are printed and its picture is the golden one.
// The programmer's page goes on into its segment editor, the controller's into its sub-page.
TEST(PageLoopSession, EachPageKindOpenedByKeysDrawsItsPicture) {
    LoopBench m;
    reset_device_display(); // into a framebuffer, for the pictures
    struct Kind {
        int type, number;
        const char* picture;
        const char* then = ""; // keys on the page before its second picture
        const char* second = nullptr;
    };
    const std::vector<Kind> kinds = {
        {kTypeContr, 110, "session_controller.png", "DE", "session_controller_sub.png"},
        {24, 140, "session_profile.png", "1", "session_segment_editor.png"},
        {kTypeVwert, 160, "session_value_list.png"},
        {97, 170, "session_bargraph.png"},
        {kTypeAinp1, 200, "session_output.png"},
        {109, 41, "session_alarm.png"},
        {kTypeVtrend, 180, "session_trend.png"},
        {kTypeVuser, 190, "session_user.png"},
    };
    std::vector<device::BlockEntry> entries;
    int previous = 0;
    for (const Kind& k : kinds) {
        const CatalogueRow& row = catalogue_row(static_cast<int16_t>(k.type));
        device::BlockEntry e = DisplayBench::block(k.type, k.number, row.analog_inputs, row.digital_inputs);
        e.predecessor = previous;
        previous = k.number;
        entries.push_back(e);
    }
    ASSERT_EQ(m.b.rt.load(entries), "");
    ASSERT_EQ(m.b.rt.write(single_write(200, 3000, 40)), 0); // an input type with a page
    ASSERT_TRUE(m.b.rt.start());
    for (const Kind& k : kinds) {
        m.b.calc(k.number);
    }
    const auto print = [](const char* name) {
        Screen& s = device_display().screen();
        std::printf("%s (layout %d)\n", name, s.layout());
        for (int slot = 0; slot < s.slot_count(); ++slot) {
            const ScreenLine& l = s.table_line(s.layout(), slot);
            const std::string text = l.size > 0 && l.text != nullptr ? MenuBench::trimmed(l.text) : "";
            if (!text.empty()) {
                std::printf("  %2d |%s|\n", slot, text.c_str());
            }
        }
        s.refresh(0);
        EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), name), "");
    };
    m.start_menu();
    m.keys("E");
    for (const Kind& k : kinds) {
        while (menu().current->id != k.number) {
            ASSERT_NE(menu().current->text, kTextEnd) << k.number << " is not listed";
            m.keys("D");
        }
        device_display().screen().redraw_all();
        m.keys("E");
        ASSERT_EQ(menu().owner, DisplayOwner::kOperatingPage) << k.number;
        m.settle(20);
        print(k.picture);
        if (k.second != nullptr) {
            if (std::string(k.then) == "1") {
                for (int n = 1; n <= kSegmentEditorHold; ++n) {
                    m.tick(MenuKeys{.key1_hold = n});
                }
                m.tick(MenuKeys{.key1 = kSegmentEditorHold});
                ASSERT_TRUE(segment_editor_active());
            } else {
                m.keys(k.then);
            }
            m.settle(20);
            print(k.second);
            m.keys("X");
        }
        m.keys("X");
        ASSERT_EQ(menu().page_id, kPageOperatingList) << k.number;
    }
}

} // namespace
} // namespace zm::blockserver::display
