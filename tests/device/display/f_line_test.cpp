// The F line's menu lines, editor, operating-page loop and alarm list on its 160 x 80
// display, and key-script sessions through the device runtime of an F build that print the
// page lines and match golden pictures of the transfer image.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/valarm.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/f_alarms.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"
#include "blockserver/lines/mono_png.h"
#include "device/device_runtime.h"
#include "tests/device/display/display_bench.h"
#include "tests/device/programmers/programmer_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::fline {
namespace {

struct FBench {
    device::DeviceRuntime rt;

    explicit FBench(const BuildData& build = catalogue_ZB84F02()) : rt(build) {
        reset_f_menu();
        reset_f_pages();
        reset_f_alarms();
        state().language = 1; // English
    }
    ~FBench() {
        reset_f_menu();
        reset_f_pages();
        reset_f_alarms();
    }

    void name(int block, const char* text, int field = 1) {
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(block, field, &word), 1);
        char t[16] = {};
        std::memcpy(t, text, std::strlen(text));
        std::memcpy(&state().data_pool[word], t, sizeof t);
    }

    void tick(const display::MenuKeys& k) {
        f_menu().keys = k;
        rt.tick();
    }
    void settle(int ticks = 3) {
        for (int n = 0; n < ticks; ++n) {
            display::MenuKeys k;
            k.idle_ticks = n + 1;
            tick(k);
        }
    }
    // D down, U up (fresh presses), E enter, K key 1 released after a hold.
    void keys(const std::string& script) {
        for (char c : script) {
            display::MenuKeys k;
            switch (c) {
            case 'D': k.down = true; k.down_hold = 1; break;
            case 'U': k.up = true; k.up_hold = 1; break;
            case 'E': k.enter = 2; break;
            case 'K': k.key1 = 40; break;
            default: FAIL() << c;
            }
            tick(k);
            settle();
        }
    }

    static std::string text(const LineRecord& l) {
        std::string t(l.text, strnlen(l.text, kLineCells));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    std::string title() const { return text(f_screen().title); }
    // The page as the device shows it: title, then the lines down to the last non-empty one.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const LineRecord& l : f_screen().lines) out.push_back(text(l));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    int cursor() const {
        for (int n = 0; n < kShownLines; ++n)
            if (f_screen().lines[static_cast<size_t>(n)].attributes[0] != 0) return n;
        return -1;
    }
    void print(const char* what) const {
        std::cout << "-- " << what << ": " << title() << "\n";
        for (const std::string& l : lines()) std::cout << "   |" << l << "\n";
    }
    std::string golden(const char* file) const {
        return zm::test::compare_with_golden(mono_picture(f_screen().display, 2), file);
    }
};

LineRecord rendered(int16_t page, const FItem& item, const ItemList* list = nullptr) {
    LineRecord l{};
    std::memset(l.attributes, 0x5A, sizeof l.attributes);
    format_menu_line(page, item, list, l);
    EXPECT_LE(strnlen(l.text, sizeof l.text), static_cast<size_t>(kLineCells));
    for (uint8_t a : l.attributes) EXPECT_EQ(a, 0x5A) << "the text ran into the attributes";
    EXPECT_EQ(l.changed, 1);
    return l;
}

TEST(FMenuLines, StatusAndValueLines) {
    FBench b;
    FStatusInputs& in = f_status_inputs();
    in.variant = {'1', '2'};
    in.options = {'A', 'B', 'C', 'D', 'E'};
    in.software_code = {'1', '2', '3', '4', '5', '6'};
    struct Case {
        int16_t page;
        FItem item;
        uint8_t fieldbus, interbus;
        const char* want;
    };
    const Case cases[] = {
        {kPageInfo, {0, 1, 0, "HWcode"}, 0, 0, "HWcode = ZM84-112-ABCDE"},
        {kPageInfo, {0, 2, 0, "SWcode"}, 0, 0, "SWcode = 615893123456"},
        {kPageInfo, {0, 3, 0, "SWvers"}, 0, 0, "SWvers = 2.4.100"},
        {kPageInfo, {0, 4, 0, "OPvers"}, 0, 0, "OPvers = 02"},
        {kPageProfibus, {0, 1, 0, "Bus access"}, 0x01, 0, "Bus access   = error"},
        {kPageProfibus, {0, 2, 0, "Parameter"}, 0x01, 0, "Parameter    = O.K."},
        {kPageProfibus, {0, 4, 0, "Data exchnge"}, 0x08, 0, "Data exchnge = error"},
        {kPageInterbus, {0, 1, 0, "Interface mod"}, 0, 0x01, "Interface mod= unknw."},
        {kPageInterbus, {0, 2, 0, "Master connec"}, 0, 0x0c, "Master connec= error"},
        {kPageInterbus, {0, 2, 0, "Master connec"}, 0, 0x04, "Master connec= unknw."},
        {kPageInterbus, {0, 2, 0, "Master connec"}, 0, 0x00, "Master connec= O.K."},
        {kPageInterbus, {0, 3, 0, "Bus status"}, 0, 0x0a, "Bus status   = RDY"},
        {kPageInterbus, {0, 3, 0, "Bus status"}, 0, 0x02, "Bus status   = unknw."},
        {kPageInterbus, {0, 3, 0, "Bus status"}, 0, 0x10, "Bus status   = RUN"},
        {kPageInterbus, {0, 4, 0, "PCP activat."}, 0, 0x10, "PCP activat. = on"},
        // No module recognised in the slot and nothing running there.
        {kPageModules, {0, 1}, 0, 0, "--- ----"},
        {kPageModules, {0, 5, 0, "Power"}, 0, 0, "    Power  = O.K."},
        // A value line whose descriptor has no value.
        {kPageDeviceData, {kItemValue, 1000, 0, "Gain"}, 0, 0, "Gain   =            ??????"},
        {kPageSignals, {kItemValue, 3, 0, "Input"}, 0, 0, "o: Input  =         ??????"},
        {kPageBlockParams, {0, 0, 0, "Section"}, 0, 0, "Section"},
        {kPageMain, {0, 0, 0, "Plain label"}, 0, 0, "Plain label"},
    };
    for (const Case& c : cases) {
        in.fieldbus_status = c.fieldbus;
        in.interbus_status = c.interbus;
        EXPECT_EQ(FBench::text(rendered(c.page, c.item)), c.want) << c.want;
    }
    // A plain label answers its length + 1, a rendered line its length.
    LineRecord l{};
    EXPECT_EQ(format_menu_line(kPageMain, FItem{0, 0, 0, "Plain"}, nullptr, l), 6);
    EXPECT_EQ(format_menu_line(kPageInfo, FItem{0, 4, 0, "OPvers"}, nullptr, l), 11);
}

TEST(FMenuLines, NeverRunPastTheirCells) {
    FBench b;
    const char* long_label = "A label far longer than the line has cells";
    f_status_inputs().interbus_status = 0x01;
    for (int16_t page : {kPageMain, kPageInterbus, kPageProfibus, kPageModules, kPageInfo}) {
        for (int16_t id : {1, 5}) {
            const LineRecord l = rendered(page, FItem{0, id, 0, long_label});
            EXPECT_EQ(l.text[kLineCells], 0);
        }
    }
    const LineRecord l = rendered(kPageProfibus, FItem{0, 1, 0, long_label});
    EXPECT_EQ(std::string(l.text), std::string(long_label).substr(0, kLineCells));
}

TEST(FMenuLines, CanNodeNamesTakeEightCharactersAtMost) {
    FBench b;
    // An eight-byte name without a terminator, with printable bytes right behind it.
    CanNode& node = can_node(5);
    std::memset(static_cast<void*>(&node), 'A', sizeof node);
    node.communication = node.nmt = node.claim = 0;
    node.kind = 0;
    std::memcpy(node.name.data(), "NODENAME", 8);
    const std::string can = FBench::text(rendered(kPageCan, FItem{0, 5}));
    ASSERT_EQ(can.size(), 4u + 9u + 8u) << can;
    EXPECT_EQ(can.substr(0, 4), " 5: ");
    EXPECT_EQ(can.substr(13), "NODENAME");
    EXPECT_EQ(FBench::text(rendered(kPageNodeReset, FItem{0, 5})), "Reset  5: NODENAME");
    node.kind = 8;
    EXPECT_EQ(FBench::text(rendered(kPageNodeReset, FItem{0, 5})), "Reset  5: ???");
    f_status_inputs().own_can_node = 5;
    EXPECT_EQ(FBench::text(rendered(kPageCan, FItem{0, 5})).substr(13), "it's me");
    // The reset page's action line shows its label.
    EXPECT_EQ(FBench::text(rendered(kPageNodeReset, FItem{kItemHandler, 1, 0, "execute Reset", -1, [] {}})),
              "execute Reset");
}

TEST(FEditor, EndsOnlyOnEnterOrTimeOut) {
    FBench b;
    float value = 10.0f;
    uint8_t done = 0;
    display::EditItem e{};
    e.kind = display::kEditFloat;
    e.value = &value;
    e.float_min = 0;
    e.float_max = 100;
    e.decimals = 1;
    e.write_flag = &done;
    LineRecord l{};
    std::snprintf(l.text, sizeof l.text, "Value  =       10.0");
    fline_editor_start(e, 0, l.text + 9, reinterpret_cast<uint8_t*>(l.attributes) + 9, 10, &l.changed);
    display::MenuKeys k;
    k.up = true;
    k.up_hold = 1;
    EXPECT_EQ(fline_editor_key(k), 0);
    k = {};
    k.escape = 2; // a latched count where other lines have Escape: nothing here
    EXPECT_EQ(fline_editor_key(k), 0);
    int ended_at = 0;
    for (int t = 1; t <= 600 && !ended_at; ++t) {
        k = {};
        k.idle_ticks = t;
        if (fline_editor_key(k)) ended_at = t;
    }
    EXPECT_EQ(ended_at, 600);
    EXPECT_EQ(value, 10.0f) << "no Enter, nothing written";
    EXPECT_EQ(done, 0);

    // With Enter the stepped value is written.
    fline_editor_start(e, 0, l.text + 9, reinterpret_cast<uint8_t*>(l.attributes) + 9, 10, &l.changed);
    k = {};
    k.up = true;
    k.up_hold = 1;
    fline_editor_key(k);
    k = {};
    k.enter = 2;
    EXPECT_EQ(fline_editor_key(k), 1);
    EXPECT_GT(value, 10.0f);
    EXPECT_EQ(done, 1);
}

TEST(FEditor, MenuValueLineEditsItsBlockThroughAJob) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9)}), "");
    ASSERT_TRUE(b.rt.start());
    int16_t status = 0;
    build_item_list(kListParameters, 150, &status);
    ASSERT_EQ(status, 1);
    const ItemList& list = state().lists[kListParameters];
    int found = -1;
    for (int i = 0; i < list.count && found < 0; ++i) {
        const MenuItem& mi = list.items[static_cast<size_t>(i)];
        if ((mi.flags & kItemValue) && list.descriptors[static_cast<size_t>(mi.descriptor)].kind == kDescFloat) found = i;
    }
    ASSERT_GE(found, 0);
    const MenuItem& mi = list.items[static_cast<size_t>(found)];
    const FItem item{kItemValue, mi.number, mi.text, nullptr, mi.descriptor};
    LineRecord l{};
    format_menu_line(kPageBlockParams, item, &list, l);
    const std::string before = FBench::text(l);
    EXPECT_EQ(before.substr(6, 2), " =") << before;
    std::cout << "   |" << before << "\n";
    ASSERT_TRUE(fline_editor_begin(item, &list, l, kPageBlockParams));
    display::MenuKeys k;
    k.up = true;
    k.up_hold = 1;
    EXPECT_EQ(fline_editor_key(k), 0);
    EXPECT_NE(FBench::text(l), before) << "the value cells show the stepped value";
    EXPECT_EQ(l.attributes[0], 0) << "the label keeps its cells";
    k = {};
    k.enter = 2;
    EXPECT_EQ(fline_editor_key(k), 1);
    const float old = b.rt.unit(150).fp(1);
    EXPECT_EQ(b.rt.drain_param_jobs(), 1);
    b.rt.calc(150); // online, a parameter acts at the block's next calc
    EXPECT_GT(b.rt.unit(150).fp(mi.number - 1000 + 1), old);
}

// A page with a sub-page: field 1 opens it, field 2 edits; the sub-page has one field.
struct TestRecord {
    display::OppageHead head{};
    uint8_t opener_state = 0;
    uint8_t pad = 0;
    float value = 1;
    float min = 0, max = 10;
    uint8_t decimals = 0, state = 0, done = 0;
};
const FField kBaseFields[] = {{0, 0}, {offsetof(TestRecord, opener_state), 0}, {offsetof(TestRecord, value), 3}};
const FField kSubFields[] = {{0, 1}, {offsetof(TestRecord, value), 3}};
const FPageKind kBase{7, kBaseFields, 2};
const FPageKind kSub{7, kSubFields, 1};

// Shows the test page of a record with these kinds.
void show_test_page(TestRecord& r) {
    r.head.type = 999;
    fline_set_page_kind(999, &kBase, &kSub);
    fline_oppage_select(120, &r.head);
}

TEST(FOppageLoop, EnterWithoutFieldLeavesTheSubPageOrThePage) {
    FBench b;
    TestRecord r{};
    show_test_page(r);
    ASSERT_EQ(f_oppage().kind, &kBase);
    display::MenuKeys k;
    k.down = true;
    k.down_hold = 1;
    f_menu().keys = k;
    EXPECT_EQ(fline_oppage_loop(), 0);
    EXPECT_EQ(f_oppage().cursor, 1);
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.enter = 2;
    EXPECT_EQ(fline_oppage_loop(), 0);
    EXPECT_EQ(f_oppage().kind, &kSub) << "field 1 opens the sub-page";
    EXPECT_EQ(f_oppage().cursor, 0);
    EXPECT_EQ(fline_oppage_loop(), 0);
    EXPECT_EQ(f_oppage().kind, &kBase) << "Enter without a field goes back to the base page";
    EXPECT_EQ(fline_oppage_loop(), 1) << "and on the base page leaves it";
}

TEST(FOppageLoop, KeyOneFlipsTheToggleAndIdleTicksDropTheCursor) {
    FBench b;
    TestRecord r{};
    show_test_page(r);
    auto step = [](const display::MenuKeys& k) {
        f_menu().keys = k;
        return fline_oppage_loop();
    };
    display::MenuKeys key1;
    key1.key1 = 3;
    step(key1);
    EXPECT_EQ(r.head.toggle, 1);
    r.head.locked = 1;
    step(key1);
    EXPECT_EQ(r.head.toggle, 1) << "a locked record keeps its toggle";
    r.head.locked = 0;
    display::MenuKeys down;
    down.down = true;
    down.down_hold = 1;
    down.idle_ticks = 700; // the keys act whatever the idle count
    step(down);
    EXPECT_EQ(f_oppage().cursor, 1);
    display::MenuKeys idle;
    idle.idle_ticks = 599;
    step(idle);
    EXPECT_EQ(f_oppage().cursor, 1);
    idle.idle_ticks = 600;
    step(idle);
    EXPECT_EQ(f_oppage().cursor, 0);
}

TEST(FOppageLoop, CursorSkipsFieldsWithTheirStateByteSet) {
    FBench b;
    // Fields of kinds 3, 6, 2 and 3 with their state bytes at +13, +6, +10 and +13.
    static uint8_t rec[96] = {};
    static const FField fields[] = {{0, 0}, {24, 3}, {40, 6}, {56, 2}, {72, 3}};
    static const FPageKind kind{7, fields, 4};
    auto* head = reinterpret_cast<display::OppageHead*>(rec);
    head->type = 998;
    fline_set_page_kind(998, &kind);
    struct Case {
        std::vector<int> hidden; // fields whose state byte is set
        int from;
        bool up;
        int want;
    };
    const Case cases[] = {
        {{}, 1, false, 1},
        {{1}, 1, false, 2},
        {{1, 2}, 1, false, 3},
        {{1, 2, 3, 4}, 1, false, 0},
        {{4}, 4, false, 0}, // past the last field to no field
        {{3, 4}, 4, true, 2},
        {{1}, 1, true, 0},
    };
    for (const Case& c : cases) {
        std::memset(rec + sizeof(display::OppageHead), 0, sizeof rec - sizeof(display::OppageHead));
        const int offsets[] = {0, 24 + 13, 40 + 6, 56 + 10, 72 + 13};
        for (int f : c.hidden) rec[offsets[f]] = 1;
        fline_oppage_select(121, head);
        f_oppage().cursor = static_cast<int16_t>(c.from);
        f_menu().keys = display::MenuKeys{};
        f_menu().keys.up_hold = c.up ? 1 : 0;
        fline_cursor_skip();
        EXPECT_EQ(f_oppage().cursor, c.want) << c.from << (c.up ? " up" : " down");
    }
}

TEST(FOppageLoop, ValueListLinksOpenTheCascadedPages) {
    FBench b;
    auto front = display::DisplayBench::block(display::kTypeVwert, 101, 7, 9);
    auto behind = display::DisplayBench::block(display::kTypeVwert, 102, 7, 9);
    behind.predecessor = 101;
    behind.analog[6] = {101, 7}; // "Casc" from the front page's "Bl-no"
    ASSERT_EQ(b.rt.load({front, behind}), "");
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(101);
    b.rt.calc(102);
    auto step = [](char c) {
        display::MenuKeys k;
        if (c == 'U') { k.up = true; k.up_hold = 1; }
        if (c == 'E') k.enter = 2;
        f_menu().keys = k;
        return fline_oppage_loop();
    };
    fline_oppage_select(101, display::oppage_head(101));
    // Only the link lines can hold the cursor: every value line is display-only.
    EXPECT_EQ(step('U'), 0);
    EXPECT_EQ(f_oppage().cursor, 1) << "the first page has no previous one";
    EXPECT_EQ(step('E'), 0);
    EXPECT_EQ(f_oppage().block, 102);
    EXPECT_EQ(f_oppage().cursor, 0);
    EXPECT_EQ(step('U'), 0);
    EXPECT_EQ(f_oppage().cursor, 8);
    EXPECT_EQ(step('E'), 0);
    EXPECT_EQ(f_oppage().block, 101);
    EXPECT_EQ(step('E'), 1) << "no field selected: the page is left";
}

TEST(FOppageLoop, MenuLineGoesToItsBlockAndBack) {
    FBench b;
    auto target = display::DisplayBench::block(display::kTypeVwert, 151, 7, 9);
    target.predecessor = 150;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9), target}), "");
    ASSERT_EQ(b.rt.write(display::single_write(150, 3000, 0)), 0);                 // line 1 selectable
    ASSERT_EQ(b.rt.write(display::single_write(150, 3006, display::kLineMenu)), 0); // and a goto line
    ASSERT_TRUE(b.rt.start());
    display::vwert_record(150)->digital[0] = 151; // the block the line names
    auto pass = [](char c) {
        display::MenuKeys k;
        if (c == 'D') { k.down = true; k.down_hold = 1; }
        if (c == 'E') k.enter = 2;
        f_menu().keys = k;
        f_main_loop_pass();
    };
    fline_oppage_select(150, display::oppage_head(150));
    pass('D');
    ASSERT_EQ(f_oppage().cursor, 2);
    pass('E');
    EXPECT_EQ(f_oppage().block, 151) << "the goto opens the named block's page";
    EXPECT_FALSE(f_menu().owns_display);
    pass('E'); // no field selected: leave the goto page
    EXPECT_EQ(f_oppage().block, 150) << "back where the goto came from";
    EXPECT_EQ(f_oppage().jump_flags, 0);
    pass('E');
    EXPECT_TRUE(f_menu().owns_display);
}

TEST(FOppageLoop, TitleShowsTheInfoMessagesInTurn) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9),
                         display::DisplayBench::block(display::kTypeInfo, 97, 0, 13)}),
              "");
    b.name(150, "Tank");
    ASSERT_TRUE(b.rt.start());
    display::InfoRecord* info = display::info_record(97);
    ASSERT_NE(info, nullptr);
    info->state[2] = 1;
    std::memcpy(info->text[2], "Pump fault      ", 16);
    info->state[5] = 1;
    std::memcpy(info->text[5], "Low level       ", 16);
    fline_oppage_select(150, display::oppage_head(150));
    auto run = [](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            f_menu().keys = display::MenuKeys{};
            f_menu().keys.idle_ticks = t + 1;
            fline_oppage_loop();
        }
    };
    run(49);
    EXPECT_EQ(FBench::text(f_screen().title), "Tank");
    run(1);
    EXPECT_EQ(FBench::text(f_screen().title), "\xA0\xA0\xA0\xA0 Pump fault");
    run(50);
    EXPECT_EQ(FBench::text(f_screen().title), "\xA0\xA0\xA0\xA0 Low level");
    run(50);
    EXPECT_EQ(FBench::text(f_screen().title), "Tank");
}

void add_alarm(int j, int channel, uint8_t st, uint8_t position) {
    FAlarmBlock& blk = f_alarm_record().blocks[static_cast<size_t>(j)];
    blk.present = 1;
    blk.state[static_cast<size_t>(channel)] = st;
    blk.position[static_cast<size_t>(channel)] = position;
}

TEST(FAlarmList, GoneAlarmIsMarkedAndAcknowledgedAway) {
    FBench b;
    add_alarm(0, 0, kChannelRaised, 1);
    add_alarm(0, 1, kChannelGone, 2);
    add_alarm(1, 3, kChannelNone, 3);
    f_alarm_record().count = 3;
    alarm_list_build();
    const FAlarmList& l = f_alarm_list();
    EXPECT_EQ(std::string(l.lines[0].data()), "11 : Alarm            ");
    EXPECT_EQ(std::string(l.lines[1].data()), "12 : Alarm       \xFD \xFD \xFD");
    EXPECT_EQ(std::string(l.lines[2].data()), "----24----");
    EXPECT_EQ(std::string(l.lines[3].data()), "End");
    fline_alarm_page_open();
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellCursorBlink) << "cursor on a raised alarm";

    auto press = [&](char c) {
        display::MenuKeys k;
        if (c == 'D') { k.down = true; k.down_hold = 1; }
        if (c == 'U') { k.up = true; k.up_hold = 1; }
        if (c == 'E') k.enter = 2;
        f_menu().keys = k;
        return alarm_list_keys();
    };
    press('D');
    EXPECT_EQ(l.cursor, 1);
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellBlink) << "the raised alarm off the cursor blinks";
    EXPECT_EQ(press('E'), 0);
    EXPECT_EQ(f_alarm_record().blocks[0].state[1], kChannelNone);
    EXPECT_EQ(f_alarm_record().blocks[0].clear_request[1], 1);
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "----------------");
    press('D');
    EXPECT_EQ(l.cursor, 3) << "the empty lines are passed over to the end line";
    press('D');
    EXPECT_EQ(l.cursor, 0) << "a press past the end wraps to the top";
    press('U');
    EXPECT_EQ(l.cursor, 3) << "a press at the top wraps to the end line";
    press('U');
    EXPECT_EQ(l.cursor, 0);
    EXPECT_EQ(press('E'), 0);
    EXPECT_EQ(f_alarm_record().blocks[0].state[0], kChannelAcknowledged);
    press('U');
    EXPECT_EQ(press('E'), 1) << "Enter on the end line leaves the page";

    // A new alarm shows once key 1, held, is let go: the list is built again.
    add_alarm(2, 7, kChannelRaised, 3);
    alarm_list_refresh();
    EXPECT_EQ(std::string(l.lines[2].data()), "----24----");
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.key1 = 40;
    EXPECT_EQ(alarm_list_keys(), 0);
    ASSERT_NE(f_menu().deferred, nullptr);
    f_menu().deferred();
    EXPECT_EQ(std::string(l.lines[2].data()), "38 : Alarm            ");
    EXPECT_EQ(f_alarm_record().first_shown, 1);
}

TEST(FAlarmList, FilledFromTheAlarmBlocks) {
    // Alarm blocks 41 and 44, their alarm inputs fed from words at the free end of the pool.
    FBench b;
    const std::vector<device::InputSource> analog(1), digital(10);
    ASSERT_EQ(b.rt.load({{display::kTypeValarm, 41, 1, 0, analog, digital}, {display::kTypeValarm, 44, 1, 0, analog, digital}}),
              "");
    auto input = [](int block, int n) { return static_cast<uint32_t>(kDataPoolWords - 64 + (block == 41 ? 0 : 16) + n); };
    for (int blk : {41, 44}) {
        for (int n = 1; n <= 10; ++n) {
            uint32_t word = 0;
            ASSERT_EQ(digital_input_ptr(blk, n, &word), 1);
            set_pool_u32(word, input(blk, n));
        }
    }
    ASSERT_TRUE(b.rt.start());
    auto raise = [&](int blk, int alarm, int16_t v) {
        state().data_pool[input(blk, 2 + alarm)] = v;
        for (int n : {41, 44}) {
            state().device.current_instance = static_cast<int16_t>(n);
            zm::blocks::valarm_calc();
        }
    };
    raise(44, 3, 1); // numbered first
    raise(41, 1, 1);
    fline_alarm_page_open();
    alarm_list_refresh();
    alarm_list_refresh();
    EXPECT_EQ(f_alarm_record().count, 2);
    EXPECT_EQ(FBench::text(f_screen().lines[0]), "43 : Alarm") << "block 44 is the fourth alarm block";
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "11 : Alarm");
    EXPECT_EQ(FBench::text(f_screen().lines[2]), "End");
    // Enter acknowledges the alarm under the cursor in its block.
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.enter = 2;
    EXPECT_EQ(alarm_list_keys(), 0);
    EXPECT_EQ(display::valarm_record(44)->alarms.state[2], display::kAlarmAcknowledged);
    EXPECT_EQ(display::valarm_record(41)->alarms.state[0], display::kAlarmRaised);
}

TEST(FSession, BothBuildsShowTheMenuAndTheDeviceData) {
    for (const BuildData* build : {&catalogue_ZB84F02(), &catalogue_ZB84F01()}) {
        SCOPED_TRACE(build->name);
        FBench b(*build);
        ASSERT_EQ(b.rt.load({}), "");
        ASSERT_TRUE(b.rt.start());
        f_menu_start();
        b.settle();
        EXPECT_EQ(b.title(), "Main menu");
        EXPECT_EQ(b.lines(), (std::vector<std::string>{"Operating pages", "Device data", "Info", "Status PROFIBUS",
                                                       "Status INTERBUS", "Status CAN-Bus", "Status Mod-C",
                                                       "CAN Node Reset"}));
        state().device.run_state = kRunOffline;
        b.keys("DE");
        EXPECT_EQ(b.title(), "Device data");
        EXPECT_EQ(b.lines(), (std::vector<std::string>{"Protoc =          ISO 1745", "Langu. =           deutsch",
                                                       "CAN-Id =          (NMT)  1", "Delay  =                 0",
                                                       "DH-Swi =               off", "End"}));
        state().device.run_state = kRunOnline;
    }
}

TEST(FSession, MenuDeviceDataOperatingPageEditorAndAlarmList) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9)}), "");
    b.name(150, "Tank");
    b.name(150, "Level", 2);
    b.name(150, "m", 3);
    b.name(150, "Temp", 4);
    b.name(150, "degC", 5);
    // Line 1 adjustable, line 2 shown, lines 3..6 empty.
    ASSERT_EQ(b.rt.write(display::single_write(150, 3000, 0)), 0);
    for (int code = 3002; code <= 3005; ++code) ASSERT_EQ(b.rt.write(display::single_write(150, code, 2)), 0);
    ASSERT_TRUE(b.rt.start());
    add_alarm(0, 0, kChannelRaised, 1);
    add_alarm(0, 1, kChannelGone, 2);
    add_alarm(0, 2, kChannelAcknowledged, 3);
    f_alarm_record().count = 3;
    b.settle(2);
    f_menu_start();
    b.settle();
    b.print("main menu");
    EXPECT_EQ(b.title(), "Main menu");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Operating pages", "Device data", "Info", "Status PROFIBUS",
                                                   "Status INTERBUS", "Status CAN-Bus", "Status Mod-C",
                                                   "CAN Node Reset"}));
    EXPECT_EQ(b.cursor(), 0);
    b.keys("D");
    EXPECT_EQ(b.cursor(), 1);
    EXPECT_EQ(b.golden("f_menu.png"), "");

    // The device data page: the device block's own settings, and offline its "DH-Switch".
    state().device.run_state = kRunOffline;
    b.keys("E");
    b.print("device data");
    EXPECT_EQ(b.title(), "Device data");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Protoc =          ISO 1745", "Langu. =           deutsch",
                                                   "CAN-Id =          (NMT)  1", "Delay  =                 0",
                                                   "DH-Swi =               off", "End"}));
    EXPECT_EQ(b.golden("f_device_data.png"), "");
    // Enter on "End" is the way back.
    for (int n = 0; n < f_page().count - 1; ++n) b.keys("D");
    EXPECT_EQ(b.lines()[static_cast<size_t>(b.cursor())], "End");
    b.keys("E");
    EXPECT_EQ(b.title(), "Main menu");
    state().device.run_state = kRunOnline;

    b.keys("UE");
    b.print("operating pages");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Alarm list", "Tank", "End"}));

    // The VWERT's value list page.
    b.keys("DE");
    b.print("operating page");
    EXPECT_EQ(b.title(), "Tank");
    EXPECT_EQ(b.lines()[1], "Level          0.0 m");
    EXPECT_EQ(b.lines()[2], "Temp           0.0 degC");
    EXPECT_EQ(b.cursor(), -1) << "no field selected";
    EXPECT_EQ(b.golden("f_operating_page.png"), "");

    // Down passes over the missing next-page link to the first line; Enter edits it.
    b.keys("D");
    EXPECT_EQ(b.cursor(), 1);
    b.keys("EUU");
    b.print("editor");
    EXPECT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.golden("f_editor.png"), "");
    const float before = b.rt.unit(150).fp(1);
    b.keys("E");
    EXPECT_FALSE(f_oppage().editing);
    b.settle(2);
    EXPECT_GT(b.rt.unit(150).fp(1), before) << "the edited start value reached the block";

    // Up to no field, Enter leaves the page for the list.
    b.keys("UE");
    EXPECT_EQ(b.title(), "Operating pages");
    b.keys("UE");
    b.print("alarm list");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"11 : Alarm", "12 : Alarm       \xFD \xFD \xFD", "13 : Alarm", "End"}));
    b.settle(4); // half a blink period on: the raised alarm under the cursor shows its text
    EXPECT_EQ(b.golden("f_alarm_list.png"), "");
    b.keys("DE");
    EXPECT_EQ(b.lines()[1], "----------------");
    b.keys("DDE");
    EXPECT_EQ(b.title(), "Operating pages");
}

// ---- the block pages ----

// A controller 200 behind a source 100 on X1, its page shown.
struct FControllerBench : FBench {
    explicit FControllerBench(int16_t type = display::kTypeContr) {
        std::vector<device::InputSource> analog(type == display::kTypeContrPlus ? 11 : 10);
        analog[0] = {100, 1};
        EXPECT_EQ(rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                           {type, 200, 1, 100, analog, std::vector<device::InputSource>(22)}}),
                  "");
        EXPECT_TRUE(rt.start());
        rt.unit(100).set_aout(1, 42.5f);
        rt.calc(200);
    }
    static blocks::ControllerPage page() {
        blocks::ControllerPage p;
        std::memcpy(static_cast<void*>(&p), display::oppage_head(200), sizeof p);
        return p;
    }
    static void edit(void (*f)(blocks::ControllerPage&)) {
        blocks::ControllerPage p = page();
        f(p);
        std::memcpy(static_cast<void*>(display::oppage_head(200)), &p, sizeof p);
    }
    void open() {
        fline_oppage_select(200, display::oppage_head(200));
        settle();
    }
};

TEST(FBlockPages, ControllerPageEditsTheSetpointAndOpensItsSubPage) {
    FControllerBench b;
    b.edit([](blocks::ControllerPage& p) {
        p.bar_low = 0;
        p.bar_high = 100;
        p.bar_value = 42.5f;
    });
    b.open();
    b.print("controller page");
    ASSERT_EQ(f_oppage().kind->layout, 1);
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5], "W     =       100");
    EXPECT_EQ(lines[6], "Y     =       100");
    EXPECT_EQ(lines[2], "Opt.  =        ->");
    for (const std::string& l : lines) EXPECT_LE(l.size(), 22u) << l << ": the line keeps clear of the bar";
    EXPECT_EQ(b.golden("f_page_controller.png"), "");

    // To the setpoint (field 4; the setpoint switch is locked), one step down, Enter: the record
    // carries it to the block.
    b.keys("DDD");
    EXPECT_EQ(f_oppage().cursor, 4);
    EXPECT_EQ(b.cursor(), 5);
    b.keys("ED");
    EXPECT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.lines()[5], "W     =        99") << "the value edits in place";
    b.keys("E");
    EXPECT_FALSE(f_oppage().editing);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 99.0f);
    EXPECT_EQ(b.page().w_entry.done, 0) << "the block's calc took the setpoint";
    b.rt.calc(200);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 99.0f);

    // Field 1 opens the sub-page; Enter without a field goes back to the controller page.
    b.keys("UU");
    EXPECT_EQ(f_oppage().cursor, 1);
    b.keys("E");
    ASSERT_EQ(f_oppage().kind->layout, 7);
    b.print("controller sub-page");
    EXPECT_EQ(b.lines()[0].substr(0, 7), "W     =");
    b.keys("E");
    EXPECT_EQ(f_oppage().kind->layout, 1);
    EXPECT_EQ(f_oppage().cursor, 0);
}

TEST(FBlockPages, BarsOfEmptyOrReversedRangesStayInTheirBox) {
    // A record of its own, so no calc resets the range: equal ends, a range turned round,
    // values far outside. No division by an empty range, and the bar keeps to its box
    // (outline in column 138, the bar in columns 140..155, rows 11..76).
    FBench b;
    enum Fill { kEmpty, kHalf, kFull };
    struct Case {
        float value, low, high;
        Fill fill;
    };
    const Case cases[] = {
        {5, 0, 0, kFull}, {0, 0, 0, kEmpty}, {-5, 7, 7, kEmpty}, {1e9f, 0, 100, kFull},
        {-1e9f, 0, 100, kEmpty}, {50, 100, 0, kHalf}, {50, 0, 100, kHalf},
    };
    static blocks::ControllerPage rec;
    for (const Case& c : cases) {
        rec = blocks::ControllerPage{};
        rec.type = display::kTypeContr;
        std::memcpy(rec.title, "PI", 2);
        rec.bar_value = c.value;
        rec.bar_low = c.low;
        rec.bar_high = c.high;
        fline_oppage_select(200, reinterpret_cast<display::OppageHead*>(&rec));
        for (int n = 0; n < 3; ++n) {
            f_menu().keys = display::MenuKeys{};
            fline_oppage_loop();
            f_display_tick();
        }
        const FDisplay& d = f_screen().display;
        int set = 0;
        for (int y = 11; y <= 76; ++y) set += d.pixel(147, y) ? 1 : 0;
        const std::string what = std::to_string(c.value) + " on " + std::to_string(c.low) + ".." + std::to_string(c.high);
        const int low[] = {0, 26, 60}, high[] = {0, 39, 66};
        EXPECT_GE(set, low[c.fill]) << what;
        EXPECT_LE(set, high[c.fill]) << what;
        for (int y = 9; y < 79; ++y) {
            EXPECT_FALSE(d.pixel(137, y)) << what;
            EXPECT_TRUE(d.pixel(138, y)) << what;
        }
    }
}

TEST(FBlockPages, OutputPageOfAnInput) {
    FBench b;
    // The F line fits its own analog inputs by the hardware flags: fit them all.
    ASSERT_EQ(blockserver::set_hardware(1, 0, 0), 0);
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeAinp1, 61, 1, 2)}), "");
    ASSERT_EQ(b.rt.write(display::single_write(61, 3000, 40)), 0); // a type with a page
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(61);
    ASSERT_NE(display::oppage_head(61), nullptr);
    fline_oppage_select(61, display::oppage_head(61));
    b.settle();
    b.print("output page");
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "x0    =       0.0");
    EXPECT_EQ(lines[2], "x100  =     100.0");
    EXPECT_EQ(lines[3], "fail  =       off");
    EXPECT_EQ(lines[4].substr(0, 7), "Y     =");
    EXPECT_EQ(b.golden("f_page_output.png"), "");
    b.keys("D");
    EXPECT_EQ(b.cursor(), 4) << "the output value is the first field";
}

// A VBAR block 100 across (position 0) or upright, its bars at 50 and 25 on 0..100, its
// limit marks at 80 and 50 (one on each bar; the others off the scale), the second value
// shown only.
display::VbarRecord* open_vbar(FBench& b, int16_t position) {
    EXPECT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVbar, 100, 8, 3)}), "");
    EXPECT_EQ(b.rt.write(display::single_write(100, 3000 + 4, position)), 0);
    b.name(100, "Tanks");
    b.name(100, "Flow", 2);
    b.name(100, "m3/h", 3);
    b.name(100, "Level", 4);
    b.name(100, "m", 5);
    EXPECT_TRUE(b.rt.start());
    b.rt.calc(100);
    display::VbarRecord* r = display::vbar_record(100);
    r->edit[0].display = r->edit[1].display = 0;
    r->bars[0].value = 50;
    r->bars[1].value = 25;
    r->edit[1].display = 1;
    r->marks[0] = 80;
    r->marks[1] = display::kNoMark;
    r->marks[2] = -5;
    r->marks[3] = 50;
    fline_oppage_select(100, display::oppage_head(100));
    b.settle();
    return r;
}

TEST(FBlockPages, BargraphPagesAcrossAndUpright) {
    for (int16_t position : {0, 1}) {
        FBench b;
        open_vbar(b, position);
        b.print(position ? "bargraph upright" : "bargraph across");
        EXPECT_EQ(b.lines()[0], position ? "Flow  =       0.0" : "Flow  =       0.0 m3/h");
        EXPECT_EQ(b.lines()[position ? 1 : 3], position ? "m3/h 0.0   ..   100.0" : "0.0                  100.0");
        EXPECT_EQ(f_screen().display.page.page_type, position ? 3 : 4);
        EXPECT_EQ(b.golden(position ? "f_page_bargraph_upright.png" : "f_page_bargraph.png"), "");
        b.keys("D");
        EXPECT_EQ(f_oppage().cursor, 1);
        b.keys("D");
        EXPECT_EQ(f_oppage().cursor, 0) << "a locked second value is passed over";
        b.keys("DEU");
        EXPECT_TRUE(f_oppage().editing);
        b.keys("E");
        EXPECT_FLOAT_EQ(b.rt.unit(100).fp(1), 0.1f) << "the edited start value reached the block";
    }
}

TEST(FBlockPages, BargraphLimitMarksFollowTheirValues) {
    // Each bar's strip shows only its marks on the scale, one pixel line where the bar would
    // end at the mark; a moved mark leaves nothing behind.
    struct Strip {
        int x, y, width, height;
    };
    struct Case {
        int16_t position;
        Strip strips[2];
        int at[2];    // column (across) or row (upright) of marks 80 and 50
        int moved;    // where mark 80 stands once moved to 20
    };
    const Case cases[] = {
        {0, {{4, 32, 152, 3}, {4, 68, 152, 3}}, {126, 80}, 35},
        {1, {{114, 11, 3, 66}, {137, 11, 3, 66}}, {23, 43}, 63},
    };
    for (const Case& c : cases) {
        FBench b;
        display::VbarRecord* r = open_vbar(b, c.position);
        const FDisplay& d = f_screen().display;
        // The places of set pixels in a strip, along the bar's direction; every pixel across
        // the strip is set there.
        auto marks = [&](const Strip& s) {
            std::vector<int> at;
            const bool across = s.width > s.height;
            for (int i = 0; i < (across ? s.width : s.height); ++i) {
                int set = 0;
                for (int j = 0; j < (across ? s.height : s.width); ++j)
                    set += d.pixel(across ? s.x + i : s.x + j, across ? s.y + j : s.y + i) ? 1 : 0;
                if (set != 0) {
                    EXPECT_EQ(set, across ? s.height : s.width) << "a mark crosses its strip";
                    at.push_back(across ? s.x + i : s.y + i);
                }
            }
            return at;
        };
        const std::string what = c.position ? "upright" : "across";
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{c.at[0]}) << what;
        EXPECT_EQ(marks(c.strips[1]), std::vector<int>{c.at[1]}) << what;
        r->marks[0] = 20;
        b.settle();
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{c.moved}) << what;
        r->marks[0] = 150; // above the scale
        b.settle();
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{}) << what;
        EXPECT_EQ(marks(c.strips[1]), std::vector<int>{c.at[1]}) << what;
    }
}

TEST(FBlockPages, ProfilePageOfAProgrammer) {
    FBench b;
    ASSERT_EQ(b.rt.load({{blocks::kTypeAprogd, 300, 1, 0, {{0, 0}}, {}},
                         {blocks::kTypeAprog, 200, 1, 300, {{0, 0}, {300, 1}, {0, 0}, {0, 0}, {0, 0}},
                          std::vector<device::InputSource>(9)}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(300, 1000, 10.0f), &bad), 0);
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(300);
    b.rt.calc(200);
    fline_oppage_select(200, display::oppage_head(200));
    b.settle();
    b.print("profile page");
    EXPECT_EQ(f_screen().display.page.page_type, 2);
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "ProgNo=         1");
    EXPECT_EQ(lines[3], "Segm  =         1");
    EXPECT_EQ(lines[5], "Mode  =      Auto");
    EXPECT_EQ(b.golden("f_page_profile.png"), "");
    // Enter on the first field asks the block for the next programmer of its chain.
    b.keys("D");
    ASSERT_EQ(f_oppage().cursor, 1);
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.enter = 2;
    fline_oppage_loop();
    blocks::ProgrammerPage p;
    std::memcpy(static_cast<void*>(&p), display::oppage_head(200), sizeof p);
    EXPECT_EQ(p.reresolve_request, 1);
    EXPECT_FALSE(f_oppage().editing);
}

// A VTREND's ring as the block leaves it after 250 samples: the newest (index 249) last,
// `point(i)` the per-mille position and the sample of index i.
void fill_ring(int block, int16_t (*point)(int)) {
    display::TrendRing* ring = display::vtrend_ring(block);
    ASSERT_NE(ring, nullptr);
    auto* at = reinterpret_cast<uint8_t*>(ring);
    for (int i = 0; i < display::kTrendPoints; ++i) {
        const int16_t p = point(i);
        const float x = static_cast<float>(p) / 10;
        std::memcpy(at + offsetof(display::TrendRing, positions) + 2 * i, &p, 2);
        std::memcpy(at + offsetof(display::TrendRing, samples) + 4 * i, &x, 4);
    }
    const int16_t count = display::kTrendPoints, write = 0, last = 249;
    std::memcpy(at + offsetof(display::TrendRing, count), &count, 2);
    std::memcpy(at + offsetof(display::TrendRing, write_index), &write, 2);
    std::memcpy(at + offsetof(display::TrendRing, last_written), &last, 2);
}

// One tick of the shown page alone (no calc) with a key (D, U, E; anything else none) and
// its refresh.
int page_step(char c, int hold = 1) {
    display::MenuKeys k;
    if (c == 'D') { k.down = true; k.down_hold = static_cast<int16_t>(hold); }
    if (c == 'U') { k.up = true; k.up_hold = static_cast<int16_t>(hold); }
    if (c == 'E') k.enter = 2;
    f_menu().keys = k;
    const int r = fline_oppage_loop();
    f_display_tick();
    return r;
}

std::vector<int> graph_column(int x) {
    const FDisplay& d = f_screen().display;
    std::vector<int> rows;
    for (int y = 9; y <= 68; ++y)
        if (d.pixel(x, y)) rows.push_back(y);
    return rows;
}

TEST(FBlockPages, TrendPageScrollsAndZoomsWithItsKeys) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVtrend, 100, 1, 4)}), "");
    b.name(100, "Temp");
    ASSERT_TRUE(b.rt.start());
    // Samples alternating between 80 % and 0 %, the newest (249) at 80 %. The page runs
    // without the block's calc, so the ring stays as set.
    fill_ring(100, [](int i) -> int16_t { return i % 2 ? 800 : 0; });
    auto step = [](char c) { return page_step(c); };
    auto column = graph_column;
    fline_oppage_select(100, display::oppage_head(100));
    step('-');
    const FDisplay& d = f_screen().display;
    EXPECT_EQ(d.page.page_type, 5);
    // 80 % of 240 is 192: row 68 - 48 = 20; 0 % is row 68. Column 125 is the newest sample;
    // column 124 also joins the two points.
    EXPECT_EQ(column(125), (std::vector<int>{20}));
    EXPECT_EQ(column(124).size(), 49u);
    EXPECT_TRUE(d.pixel(60, 8) && d.pixel(60, 69)) << "the frame rows";
    EXPECT_EQ(b.golden("f_page_trend.png"), "");

    // Up selects the scroll control, Enter takes it into use, Up goes one sample back.
    EXPECT_EQ(step('U'), 0);
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellCursor);
    step('E');
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellCursorBlink);
    step('U');
    EXPECT_EQ(column(125), (std::vector<int>{68})) << "the edge stands one sample back";
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "-1.0 S") << "the block samples once a second";
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-127.0 S");
    step('D');
    EXPECT_EQ(column(125), (std::vector<int>{20}));
    step('D');
    EXPECT_EQ(column(125), (std::vector<int>{20})) << "never ahead of the newest sample";
    // Enter ends the scrolling, Down twice reaches the zoom switch, Enter turns the zoom on:
    // a window of 60 units puts 192 above the plot (row 8) and 0 below it (row 69).
    step('E');
    step('D');
    step('D');
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "Z off");
    step('E');
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "Z on");
    EXPECT_EQ(FBench::text(f_screen().lines[2]), "Z 1");
    EXPECT_EQ(column(125), (std::vector<int>{})) << "the newest point lies on the frame row";
    // Down: zoom switch, zoom control, scroll control, none; Enter there leaves the page.
    step('D');
    EXPECT_EQ(f_screen().lines[2].attributes[0], kCellCursor);
    step('D');
    step('D');
    EXPECT_EQ(step('E'), 1);
}

TEST(FBlockPages, TrendPageScrollsBackThroughTheCascadeAndKeepsItsViewWhileScrolled) {
    // VTREND 100 at 80 %, the one cascaded behind it (101) with the older samples at 20 %.
    FBench b;
    device::BlockEntry behind = display::DisplayBench::block(display::kTypeVtrend, 101, 1, 4);
    behind.predecessor = 100;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVtrend, 100, 1, 4), behind}), "");
    ASSERT_TRUE(b.rt.start());
    fill_ring(100, [](int) -> int16_t { return 800; });
    fill_ring(101, [](int) -> int16_t { return 200; });
    display::VtrendRecord* r = display::vtrend_record(100);
    r->next_page = 101;
    r->unit_code = 1;
    r->sample = 2.0f;
    r->decimals = 1;
    auto offset = [&] { return display::vtrend_record(100)->page_fields[1]; };
    fline_oppage_select(100, display::oppage_head(100));
    page_step('-');
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-252.0 S");
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "0.0 S");
    // Into the scroll control, then held Up: 25 samples a tick, past the block's own 250.
    page_step('U');
    page_step('E');
    for (int n = 0; n < 8; ++n) page_step('U', 10);
    ASSERT_EQ(offset(), 200);
    EXPECT_EQ(graph_column(125), (std::vector<int>{20})) << "200 back: still the block's own ring";
    EXPECT_EQ(graph_column(76), (std::vector<int>{20})) << "249 back: the block's oldest";
    EXPECT_EQ(graph_column(74), (std::vector<int>{56})) << "251 back: the cascaded ring's 20 %";
    for (int n = 0; n < 4; ++n) page_step('U', 10);
    ASSERT_EQ(offset(), 300);
    EXPECT_EQ(graph_column(125), (std::vector<int>{56}));
    EXPECT_EQ(FBench::text(f_screen().lines[6]), "[   20.0]") << "the value at the right edge";
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-852.0 S");
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "-600.0 S");
    // The two rings hold 500 samples: the view ends with the last one at the right edge.
    for (int n = 0; n < 20; ++n) page_step('U', 10);
    EXPECT_EQ(offset(), 499);
    EXPECT_EQ(graph_column(125), (std::vector<int>{56}));
    EXPECT_EQ(graph_column(124), (std::vector<int>{})) << "nothing older than the last ring";

    // Scrolled back, a new sample of the block leaves the graph as it is: the offset grows
    // with it (up to the limit, here one back again first).
    page_step('D');
    ASSERT_EQ(offset(), 498);
    display::TrendRing* ring = display::vtrend_ring(100);
    ring->write_index = 1;
    page_step('-');
    EXPECT_EQ(offset(), 499);

    // Back at the newest, each new sample scrolls the graph by one column.
    for (int n = 0; n < 25; ++n) page_step('D', 10);
    ASSERT_EQ(offset(), 0);
    EXPECT_EQ(graph_column(125), (std::vector<int>{20}));
    ring->positions[1] = 0;
    ring->write_index = 2;
    page_step('-');
    EXPECT_EQ(graph_column(125), (std::vector<int>{68})) << "the new 0 % stands at the right edge";
    EXPECT_EQ(graph_column(123), (std::vector<int>{20}));
}

blocks::ControllerPage page_of(int block) {
    blocks::ControllerPage p;
    std::memcpy(static_cast<void*>(&p), display::oppage_head(block), sizeof p);
    return p;
}

TEST(FBlockPages, CascadeSlaveShowsItsMastersValuesAndChoicesShowTheirWords) {
    // Controller 201 is the cascade slave of 200: its Casc input on the master's Bl-no, its
    // external setpoint the master's Y.
    FBench b;
    std::vector<device::InputSource> master(10), slave(10);
    master[0] = {100, 1};
    slave[0] = {101, 1};
    slave[3] = {200, 3};
    slave[9] = {200, 8};
    ASSERT_EQ(b.rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                         {1, 101, 1, 100, {{0, 0}}, {}},
                         {display::kTypeContr, 200, 1, 101, master, std::vector<device::InputSource>(22)},
                         {display::kTypeContr, 201, 1, 200, slave, std::vector<device::InputSource>(22)}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(201, 3002, 1), &bad), 0); // SP/Casc
    ASSERT_TRUE(b.rt.start());
    for (int n = 0; n < 5; ++n) b.rt.tick();
    ASSERT_NE(page_of(201).link & blocks::kLinkClosed, 0) << "the slave runs on the master's setpoint";
    // The page alone runs from here, over process values set in the records.
    auto set_x = [](int block, float x) {
        blocks::ControllerPage p = page_of(block);
        p.x_view.value = x;
        p.x_view.decimals = 1;
        std::memcpy(static_cast<void*>(display::oppage_head(block)), &p, sizeof p);
    };
    set_x(200, 40.0f);
    set_x(201, 12.5f);
    blocks::ControllerPage m = page_of(200);
    m.w_entry.value = 55.0f;
    std::memcpy(static_cast<void*>(display::oppage_head(200)), &m, sizeof m);
    fline_oppage_select(201, display::oppage_head(201));
    page_step('-');
    b.print("cascade slave");
    std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "X =    40.0 (    12.5)") << "the master's X, its own in brackets";
    EXPECT_EQ(lines[3], "Casc  =   Cascade");
    EXPECT_EQ(lines[4], "W-sel =      exit") << "the setpoint switch's word";
    EXPECT_EQ(lines[5], "W     =        55") << "the closed cascade's setpoint is the master's";

    // A controller of its own shows its X alone and no cascade word.
    fline_oppage_select(200, display::oppage_head(200));
    page_step('-');
    lines = b.lines();
    EXPECT_EQ(lines[0].substr(0, 7), "X     =");
    EXPECT_EQ(lines[3], "Casc  =");

    // The sub-page's tuning command steps through its words in the editor.
    fline_oppage_select(200, display::oppage_head(200), true);
    b.settle();
    b.keys("DD");
    ASSERT_EQ(f_oppage().cursor, 2);
    b.keys("EU");
    ASSERT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.lines()[1], "Opt.  =     Opti.");
}

TEST(FBlockPages, KeyOneHeldOnTheProfileOpensTheSegmentEditor) {
    // An APROG of an F02 device with two segments in a typed data block.
    device::ProgBench b(blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegTime}}, {}, {}, 0,
                        false, {}, {0, 0}, catalogue_ZB84F02);
    reset_f_menu();
    reset_f_pages();
    b.write_short(device::kProg, 1253, 1); // setpoints with one decimal
    state().language = 1;
    b.start();
    auto tick = [](display::MenuKeys k) {
        f_menu().keys = k;
        fline_oppage_loop();
        f_display_tick();
    };
    auto keys = [&](const std::string& script) {
        for (char c : script) {
            display::MenuKeys k;
            k.down = c == 'D';
            k.up = c == 'U';
            k.down_hold = c == 'D' ? 1 : 0;
            k.up_hold = c == 'U' ? 1 : 0;
            k.enter = c == 'E' ? 2 : 0;
            tick(k);
            for (int n = 1; n <= 3; ++n) tick(display::MenuKeys{.idle_ticks = n});
        }
    };
    auto line = [](int n) { return FBench::text(f_screen().lines[static_cast<size_t>(n)]); };
    display::OppageHead* head = display::oppage_head(device::kProg);
    fline_oppage_select(device::kProg, head);
    keys("");
    ASSERT_EQ(f_oppage().kind->layout, 2);
    const uint8_t toggle = head->toggle;
    for (int n = 1; n <= display::kSegmentEditorHold; ++n) tick(display::MenuKeys{.key1_hold = n});
    tick(display::MenuKeys{.key1 = display::kSegmentEditorHold});
    keys("");
    ASSERT_TRUE(display::segment_editor_active());
    EXPECT_EQ(head->toggle, toggle) << "the release went to the editor";
    EXPECT_EQ(f_screen().display.page.page_type, 7);
    EXPECT_EQ(line(0), "RecEdt =                 1");
    EXPECT_EQ(line(1), "Wp 0   =               0.0");
    EXPECT_EQ(line(2), "Typ 1  =              Time");
    EXPECT_EQ(zm::test::compare_with_golden(mono_picture(f_screen().display, 2), "f_segment_editor.png"), "");

    // The first segment's setpoint (line 4) one step up: a job for the data block.
    keys("DDDDE");
    ASSERT_EQ(line(4).substr(0, 6), "Wp 1  ");
    keys("UE");
    EXPECT_EQ(b.rt.drain_param_jobs(), 1);
    b.cycle();
    EXPECT_FLOAT_EQ(b.rt.unit(device::kFirstData).fp(2), 50.1f);

    // Down to "End" (the window moves on line 7); Enter there leaves for the profile page.
    keys("DDDD");
    EXPECT_EQ(line(7), "End");
    keys("E");
    EXPECT_FALSE(display::segment_editor_active());
    EXPECT_EQ(f_oppage().kind->layout, 2);
    EXPECT_EQ(f_screen().display.page.page_type, 2);
    reset_f_pages();
    reset_f_menu();
}

} // namespace
} // namespace zm::blockserver::fline
