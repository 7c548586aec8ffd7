// The F line's menu lines, editor, operating-page loop and alarm list on its 160 x 80
// display, and key-script sessions through the device runtime of an F build that print the
// page lines and match golden pictures of the transfer image.
#include "tests/device/display/f_bench.h"

namespace zm::blockserver::fline {
namespace {

// Renders one line into a zeroed record whose attributes are preset to 0x5A. The formatter is
// expected to fill only the text and set changed to 1, so a marker byte that differs afterwards
// means it wrote past the text or touched the attributes.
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
    // This is a reference to the shared inputs the formatter reads, so the assignments below take
    // effect without being passed on.
    FStatusInputs& in = f_status_inputs();
    in.variant = {'1', '2'};
    in.options = {'A', 'B', 'C', 'D', 'E'};
    in.software_code = {'1', '2', '3', '4', '5', '6'};
    // Each row carries both status bytes, so a row never depends on what the one before it left
    // behind.
    struct Case {
        int16_t page;
        FItem item;
        uint8_t fieldbus, interbus;
        const char* want;
    };
    // The same item is repeated with different status bytes to pin down which bits decide. For
    // "Master connec", 0x04 alone gives "unknw.", 0x04 with 0x08 gives "error" and neither gives
    // "O.K.". For "Bus status", 0x02 gives "unknw.", and adding 0x08 turns it into "RDY".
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
    // "Plain" has 5 characters, so the answer is 6, while "OPvers = 02" has 11 and answers 11. A
    // caller that uses the result as a length has to know which sort of line it rendered.
    EXPECT_EQ(format_menu_line(kPageMain, FItem{0, 0, 0, "Plain"}, nullptr, l), 6);
    EXPECT_EQ(format_menu_line(kPageInfo, FItem{0, 4, 0, "OPvers"}, nullptr, l), 11);
}

TEST(FMenuLines, NeverRunPastTheirCells) {
    FBench b;
    const char* long_label = "A label far longer than the line has cells";
    f_status_inputs().interbus_status = 0x01;
    for (int16_t page : {kPageMain, kPageInterbus, kPageProfibus, kPageModules, kPageInfo}) {
        // The id selects what follows the label, or replaces it as on the module page, so two ids
        // take the long label through different formatting paths of a page.
        for (int16_t id : {1, 5}) {
            const LineRecord l = rendered(page, FItem{0, id, 0, long_label});
            // The record starts zeroed, so this holds for short lines as well as cut ones: the
            // byte behind the last cell must still be zero, which also keeps the text terminated.
            EXPECT_EQ(l.text[kLineCells], 0);
        }
    }
    const LineRecord l = rendered(kPageProfibus, FItem{0, 1, 0, long_label});
    // The label alone fills the line here. It is cut at the last cell and the status text that
    // would follow it gets no room at all.
    EXPECT_EQ(std::string(l.text), std::string(long_label).substr(0, kLineCells));
}

TEST(FMenuLines, CanNodeNamesTakeEightCharactersAtMost) {
    FBench b;
    // An eight-byte name without a terminator, with printable bytes right behind it.
    CanNode& node = can_node(5);
    // Everything behind the name becomes a printable 'A', so a copy that looks for a terminator
    // instead of stopping at eight characters would show up as a longer line.
    std::memset(static_cast<void*>(&node), 'A', sizeof node);
    // The fill also put 'A' into the status bytes. They go back to zero so that the node has a
    // defined state and its name is shown.
    node.communication = node.nmt = node.claim = 0;
    node.kind = 0;
    std::memcpy(node.name.data(), "NODENAME", 8);
    const std::string can = FBench::text(rendered(kPageCan, FItem{0, 5}));
    // The line is a 4-cell number prefix, 9 cells of status and the name, which therefore starts
    // at cell 4 + 9 = 13 and ends the line at 21.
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

// Drives the editor directly on a hand-made item, without a page or a block. A return of 0 means
// the editor is still running and 1 that it has ended; value and done show whether the edit was
// written.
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
    // The editor reports a write through this pointer, so done tells a session ended by Enter from
    // one that timed out.
    e.write_flag = &done;
    LineRecord l{};
    // The label takes cells 0 to 7, and the value is right-aligned in the ten cells 9 to 18. That
    // is why the editor is started at offset 9 with width 10, in the text and in the attributes
    // alike.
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
    // Each pass hands over a fresh key record with only the idle count set. The loop stops at the
    // first non-zero answer, so ended_at gives the exact tick: 599 must still keep the editor
    // open.
    for (int t = 1; t <= 600 && !ended_at; ++t) {
        k = {};
        k.idle_ticks = t;
        if (fline_editor_key(k)) ended_at = t;
    }
    EXPECT_EQ(ended_at, 600);
    // The Up step above changed only the editor's own copy. A timeout drops it, and the item's
    // value stays at 10.0.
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
    // Only the direction is checked, because the size of one step is the editor's business.
    EXPECT_GT(value, 10.0f);
    EXPECT_EQ(done, 1);
}

// Follows one edit from the menu line to the block: the list supplies the item and its descriptor,
// the editor works in the line's cells, Enter queues a parameter job, and the block takes the
// value over once the job is drained and the block calculated.
TEST(FEditor, MenuValueLineEditsItsBlockThroughAJob) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9)}), "");
    ASSERT_TRUE(b.rt.start());
    int16_t status = 0;
    build_item_list(kListParameters, 150, &status);
    ASSERT_EQ(status, 1);
    const ItemList& list = state().lists[kListParameters];
    int found = -1;
    // Takes the first float value line, whatever its place in the list, so that the test does not
    // depend on the order of the lines.
    for (int i = 0; i < list.count && found < 0; ++i) {
        // The flag is tested first, so the descriptor index is used only for lines that carry a
        // value.
        const MenuItem& mi = list.items[static_cast<size_t>(i)];
        if ((mi.flags & kItemValue) && list.descriptors[static_cast<size_t>(mi.descriptor)].kind == kDescFloat) found = i;
    }
    ASSERT_GE(found, 0);
    const MenuItem& mi = list.items[static_cast<size_t>(found)];
    // The menu line and the editor both work on an FItem, so the list entry is converted once and
    // the same item is given to both.
    const FItem item{kItemValue, mi.number, mi.text, nullptr, mi.descriptor};
    LineRecord l{};
    format_menu_line(kPageBlockParams, item, &list, l);
    const std::string before = FBench::text(l);
    // The label has the cells before the equals sign, which stands in cell 7. The editor must
    // leave that part alone.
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
    // Read after Enter but before the job is drained. If the editor wrote to the block directly,
    // old would already hold the new value and the last comparison would not pass.
    const float old = b.rt.unit(150).fp(1);
    // One Enter must leave exactly one job waiting.
    EXPECT_EQ(b.rt.drain_param_jobs(), 1);
    b.rt.calc(150); // online, a parameter acts at the block's next calc
    // Float parameter numbers count from 1000 while fp() counts from 1, so number 1000 becomes
    // index 1000 - 1000 + 1 = 1.
    EXPECT_GT(b.rt.unit(150).fp(mi.number - 1000 + 1), old);
}

// A page with a sub-page: field 1 opens it, field 2 edits; the sub-page has one field.
struct TestRecord {
    // The head has to stay the first member: the page is selected by the address of the head, and
    // the field offsets below count from the start of the record.
    display::OppageHead head{};
    uint8_t opener_state = 0;
    uint8_t pad = 0;
    float value = 1;
    // The order from value to done is a layout the page code relies on. With four-byte floats, min
    // is at +4, max at +8, decimals at +12 and state at +13, the state position of a kind 3 field
    // in the cursor test below.
    float min = 0, max = 10;
    uint8_t decimals = 0, state = 0, done = 0;
};
// Each entry is an offset into the record and a field kind. Entry 0 only fills the place of cursor
// 0, which means no field, so the real fields start at index 1.
const FField kBaseFields[] = {{0, 0}, {offsetof(TestRecord, opener_state), 0}, {offsetof(TestRecord, value), 3}};
const FField kSubFields[] = {{0, 1}, {offsetof(TestRecord, value), 3}};
// The count leaves out the placeholder entry: three entries, two fields. Counting it would let the
// cursor run one entry past the table.
const FPageKind kBase{7, kBaseFields, 2};
const FPageKind kSub{7, kSubFields, 1};

// Shows the test page of a record with these kinds.
void show_test_page(TestRecord& r) {
    // The type must be set, and the kinds registered for it, before the select, because that is
    // how the page finds its fields.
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
    // The keys are not cleared between these passes, so the same Enter acts again each time: first
    // from the sub-page to the base page, then out of the base page, which is the first pass to
    // return 1.
    EXPECT_EQ(fline_oppage_loop(), 0);
    EXPECT_EQ(f_oppage().kind, &kBase) << "Enter without a field goes back to the base page";
    EXPECT_EQ(fline_oppage_loop(), 1) << "and on the base page leaves it";
}

TEST(FOppageLoop, KeyOneFlipsTheToggleAndIdleTicksDropTheCursor) {
    FBench b;
    TestRecord r{};
    show_test_page(r);
    // Replaces the whole key record before the pass, so no key from an earlier step is still
    // pressed.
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
    // 599 and 600 bracket the limit: one tick short keeps the cursor on field 1, the next one puts
    // it back to no field.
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
    // Static, because the page keeps pointers to the registered kind and its fields rather than
    // copies.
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
    // Only a hidden field is left, in the direction of travel. With 3 and 4 hidden, going up from
    // 4 passes 3 and stops at 2; with 1 and 2 hidden, going down from 1 stops at 3. Running off
    // either end gives 0.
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
        // Clears the state bytes of the previous case but spares the head, whose type is needed to
        // find the page kind again.
        std::memset(rec + sizeof(display::OppageHead), 0, sizeof rec - sizeof(display::OppageHead));
        // The table is indexed by field number, so entry 0 is unused. Field 3, for example, starts
        // at 56 and has its state byte at 56 + 10 = 66; the highest one, 85, still lies inside the
        // 96 bytes.
        const int offsets[] = {0, 24 + 13, 40 + 6, 56 + 10, 72 + 13};
        for (int f : c.hidden) rec[offsets[f]] = 1;
        fline_oppage_select(121, head);
        // Set after the select, which opens the page afresh, so that the case starts from its own
        // field.
        f_oppage().cursor = static_cast<int16_t>(c.from);
        f_menu().keys = display::MenuKeys{};
        // The skip takes its direction from the hold count alone; the up flag itself stays false
        // here.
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
    // The front block is calculated first, because the one behind it takes its cascade input from
    // the front block's output.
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
    // Up from no field enters at the far end. Field 8, the link to the previous page, is absent
    // and the six value lines cannot be selected, so the cursor travels on to field 1, the link to
    // the next page.
    EXPECT_EQ(f_oppage().cursor, 1) << "the first page has no previous one";
    EXPECT_EQ(step('E'), 0);
    EXPECT_EQ(f_oppage().block, 102);
    EXPECT_EQ(f_oppage().cursor, 0);
    EXPECT_EQ(step('U'), 0);
    // Block 102 does have a previous page, so the same key now stops at once on field 8.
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
        // Runs a whole main loop pass instead of only the page loop, because handing the display
        // back to the menu, checked at the end through owns_display, happens outside the page
        // loop.
        f_main_loop_pass();
    };
    fline_oppage_select(150, display::oppage_head(150));
    pass('D');
    // Field 1 is the next-page link and is passed over here; the first value line is field 2.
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
    // The message text is a fixed field of 16 bytes padded with blanks, with no terminator copied.
    // The title shows it without the padding.
    std::memcpy(info->text[2], "Pump fault      ", 16);
    info->state[5] = 1;
    std::memcpy(info->text[5], "Low level       ", 16);
    fline_oppage_select(150, display::oppage_head(150));
    // The idle count restarts with each call and stays at 50 or below, far from the 600 that would
    // drop the cursor. The title's own timing carries on from one call to the next.
    auto run = [](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            f_menu().keys = display::MenuKeys{};
            f_menu().keys.idle_ticks = t + 1;
            fline_oppage_loop();
        }
    };
    // The title changes every 50 passes: the page name until pass 49, message 2 from pass 50,
    // message 5 from 100 and the name again from 150. Messages whose state is not set take no
    // turn.
    run(49);
    EXPECT_EQ(FBench::text(f_screen().title), "Tank");
    run(1);
    EXPECT_EQ(FBench::text(f_screen().title), "\xA0\xA0\xA0\xA0 Pump fault");
    run(50);
    EXPECT_EQ(FBench::text(f_screen().title), "\xA0\xA0\xA0\xA0 Low level");
    run(50);
    EXPECT_EQ(FBench::text(f_screen().title), "Tank");
}

// Both j and channel count from 0 while the list shows them from 1: block 1, channel 3 appears as
// "24". position is the line in the list, counted from 1. The record's count is not updated, so
// the caller sets it.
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
    // A channel without an alarm that still holds a position keeps its line as a dashed
    // placeholder, so the lines below do not move up.
    add_alarm(1, 3, kChannelNone, 3);
    f_alarm_record().count = 3;
    alarm_list_build();
    // A reference, so the later checks see the list as it is after each key and rebuild.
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
        if (c == 'd') { k.down_hold = 7; k.idle_ticks = 0; } // held past the repeat count
        if (c == 'r') { k.down_hold = 7; k.idle_ticks = 1; } // the same count after the release
        f_menu().keys = k;
        return alarm_list_keys();
    };
    press('r');
    EXPECT_EQ(l.cursor, 0) << "a key let go moves nothing";
    press('d');
    EXPECT_EQ(l.cursor, 1);
    press('U');
    press('D');
    EXPECT_EQ(l.cursor, 1);
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellBlink) << "the raised alarm off the cursor blinks";
    // Enter on a gone alarm does two things: it clears the channel's state in this record and sets
    // a clear request for it. The line stays in place as dashes.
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
    // An alarm that is still raised only becomes acknowledged and keeps its line, unlike the gone
    // one above.
    EXPECT_EQ(f_alarm_record().blocks[0].state[0], kChannelAcknowledged);
    press('U');
    EXPECT_EQ(press('E'), 1) << "Enter on the end line leaves the page";

    // A new alarm shows once key 1, held, is let go: the list is built again.
    add_alarm(2, 7, kChannelRaised, 3);
    // A refresh does not rebuild the list, so the new alarm at position 3 stays unseen behind the
    // old placeholder. Lines therefore do not change under the operator.
    alarm_list_refresh();
    EXPECT_EQ(std::string(l.lines[2].data()), "----24----");
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.key1 = 40;
    EXPECT_EQ(alarm_list_keys(), 0);
    ASSERT_NE(f_menu().deferred, nullptr);
    // The held key only leaves a function to run later. It is called by hand here, in place of the
    // release.
    f_menu().deferred();
    EXPECT_EQ(std::string(l.lines[2].data()), "38 : Alarm            ");
    EXPECT_EQ(f_alarm_record().first_shown, 1);
}

// The word that feeds digital input n of alarm block `block`, at the free end of the pool.
uint32_t alarm_input(int block, int n) { return static_cast<uint32_t>(kDataPoolWords - 64 + (block - 41) * 10 + n); }

// Connects the ten digital inputs of each block to pool words the test can write. The blocks must
// already be loaded, since their input slots are looked up here. A failing ASSERT leaves only this
// helper, not the calling test.
void feed_alarm_inputs(std::initializer_list<int> blocks) {
    for (int blk : blocks) {
        for (int n = 1; n <= 10; ++n) {
            uint32_t word = 0;
            ASSERT_EQ(digital_input_ptr(blk, n, &word), 1);
            // Stores the index of the source word, not a value. Each block gets ten words of the
            // last 64 in the pool, counted from block 41: input 1 of 41 is word 1 of them and
            // input 10 of 44 is word 40. Block 46 is the last that fits.
            set_pool_u32(word, alarm_input(blk, n));
        }
    }
}

device::BlockEntry alarm_block_entry(int number) {
    // The ten sources match the ten inputs wired by feed_alarm_inputs; a digital input added here
    // needs wiring there too.
    return {display::kTypeValarm, number, 1, 0, std::vector<device::InputSource>(1), std::vector<device::InputSource>(10)};
}

TEST(FAlarmList, FilledFromTheAlarmBlocks) {
    FBench b;
    ASSERT_EQ(b.rt.load({alarm_block_entry(41), alarm_block_entry(44)}), "");
    feed_alarm_inputs({41, 44});
    b.name(41, "Plant alarms");
    ASSERT_TRUE(b.rt.start());
    auto raise = [&](int blk, int alarm, int16_t v) {
        // Alarms count from 1 and start at input 3, so alarm 3 is input 5. Alarm 0 addresses input
        // 2, the lock.
        state().data_pool[alarm_input(blk, 2 + alarm)] = v;
        // Both blocks are calculated after each change, so the alarm is registered before the next
        // one is raised. This fixes the order in which the list numbers them.
        for (int n : {41, 44}) {
            state().device.current_instance = static_cast<int16_t>(n);
            zm::blocks::valarm_calc();
        }
    };
    raise(44, 3, 1); // numbered first
    raise(41, 1, 1);
    // The page of block 41, opened from its line: the list of both blocks' alarms.
    fline_open_block(41);
    alarm_list_refresh();
    alarm_list_refresh();
    EXPECT_EQ(FBench::text(f_screen().title), "Plant alarms");
    EXPECT_EQ(f_alarm_record().count, 2);
    EXPECT_EQ(FBench::text(f_screen().lines[0]), "43 : Alarm") << "block 44 is the fourth alarm block";
    // The list follows the order of raising, not the block number, so the alarm of block 44 stays
    // above that of 41.
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "11 : Alarm");
    EXPECT_EQ(FBench::text(f_screen().lines[2]), "End");
    // Enter acknowledges the alarm under the cursor in its block, unless the lock input of
    // the block whose page shows the list is set.
    const auto enter = [] {
        // The refresh brings the list up to date with the blocks before the key is evaluated, and
        // the cursor stays on the first line throughout.
        alarm_list_refresh();
        f_menu().keys = display::MenuKeys{};
        f_menu().keys.enter = 2;
        EXPECT_EQ(alarm_list_keys(), 0);
    };
    raise(41, 0, 1); // input 2: the lock
    enter();
    EXPECT_EQ(display::valarm_record(44)->alarms.state[2], display::kAlarmRaised) << "locked";
    raise(41, 0, 0);
    enter();
    EXPECT_EQ(display::valarm_record(44)->alarms.state[2], display::kAlarmAcknowledged);
    // Only the line under the cursor is acknowledged; the other block's alarm stays raised.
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
        // Set before the page is opened, because the "DH-Swi" line appears only while the device
        // is offline. It is put back to online before the next build is tried.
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
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVwert, 150, 7, 9), alarm_block_entry(41)}), "");
    feed_alarm_inputs({41});
    b.name(41, "Alarm list");
    b.name(150, "Tank");
    b.name(150, "Level", 2);
    b.name(150, "m", 3);
    b.name(150, "Temp", 4);
    b.name(150, "degC", 5);
    // Line 1 adjustable, line 2 shown, lines 3..6 empty.
    ASSERT_EQ(b.rt.write(display::single_write(150, 3000, 0)), 0);
    for (int code = 3002; code <= 3005; ++code) ASSERT_EQ(b.rt.write(display::single_write(150, code, 2)), 0);
    ASSERT_TRUE(b.rt.start());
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
    b.settle(2); // back online: the blocks start again
    // Alarm 1 raised, 2 gone before it was acknowledged, 3 acknowledged.
    for (int n : {3, 4, 5}) state().data_pool[alarm_input(41, n)] = 1;
    // The block has to see all three inputs set first. If input 4 were taken back before this
    // pass, alarm 2 would never have been raised and could not be listed as gone.
    b.settle(1);
    state().data_pool[alarm_input(41, 4)] = 0;
    // The index counts from 0, so 2 is alarm 3. It is acknowledged directly in the block's record,
    // before the list page is opened.
    display::alarm_acknowledge(display::valarm_record(41)->alarms, 2);

    // The main menu came back with the cursor still on "Device data", so one Up reaches "Operating
    // pages".
    b.keys("UE");
    b.print("operating pages");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Alarm list", "Tank", "End"})) << "the alarm block's line first";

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
    // The bench counts rows from 0 and gives -1 for no field, one less than the page's own cursor,
    // so field 2, the first value line, is row 1.
    EXPECT_EQ(b.cursor(), 1);
    b.keys("EUU");
    b.print("editor");
    EXPECT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.golden("f_editor.png"), "");
    // Read while the editor is still open: the two Up steps have not reached the block yet.
    const float before = b.rt.unit(150).fp(1);
    b.keys("E");
    EXPECT_FALSE(f_oppage().editing);
    // Enter only queues the change. These passes let the job run and the block calculate with it.
    b.settle(2);
    EXPECT_GT(b.rt.unit(150).fp(1), before) << "the edited start value reached the block";

    // Up to no field, Enter leaves the page for the list; the alarm block's line opens the
    // list of its alarms.
    b.keys("UE");
    EXPECT_EQ(b.title(), "Operating pages");
    b.keys("UE");
    b.print("alarm list");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"11 : Alarm", "12 : Alarm       \xFD \xFD \xFD", "13 : Alarm", "End"}));
    b.settle(4); // half a blink period on: the raised alarm under the cursor shows its text
    EXPECT_EQ(b.golden("f_alarm_list.png"), "");
    b.keys("DE");
    EXPECT_EQ(b.lines()[1], "----------------");
    // The acknowledged alarm on row 2 still holds the cursor, unlike the cleared row 1, so it
    // takes two presses to get to "End" on row 3.
    b.keys("DDE");
    EXPECT_EQ(b.title(), "Operating pages");
}

// ---- the block pages ----

// A controller 200 behind a source 100 on X1, its page shown.
} // namespace
} // namespace zm::blockserver::fline
