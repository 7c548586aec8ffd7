// The number dialogs: a block's new number with the terminal sections, the free numbers
// of the reorganisation, the search lists and moving all blocks, with their commands.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/ui/dialog.h"
#include "sheet_fixture.h"
#include "tool/sheet/dialogs/number_dialogs.h"
#include "tool/model/block_types.h"
#include "tool/model/clipboard.h"

using namespace zm::editor;
using namespace zm::editor::test;
namespace model = zm::model;
using zm::platform::DialogEvent;
using zm::platform::FakeDialogControls;
using zm::platform::ScriptedDialogs;
namespace number = zm::editor::number_ids;

namespace {

constexpr int kAinp = 1;   // numbers 1 to 99, one text
constexpr int kMath = 20;  // numbers 100 to 299, no text
constexpr int kVpara = 98; // numbers 400 to 499, block references

// The fake server's sheet with the editor, the search's clipboard and scripted dialogs.
struct Numbers : SheetOn {
    // Members are built in the order of their declaration: the editor needs the sheet of the base
    // class, and nd takes the editor and the scripted dialogs, so it has to come after both.
    SheetEditor ed{*sheet};
    model::EngineeringClipboard clip{m()};
    ScriptedDialogs dialogs;
    NumberDialogs nd{ed, dialogs};
    std::vector<int> sent;
    // The editor gets the address of clip, and the command hook captures this, so a Numbers object
    // has to stay where it was built. Commands the editor sends are only collected in sent, in
    // their order.
    Numbers() : SheetOn(7) {
        m().project.allocate_project_memory();
        ed.marks = &clip;
        ed.send_command = [this](int c) { sent.push_back(c); };
    }
    // Selects a block as the dialogs expect it: the row and the type index have to agree, and the
    // search command is tested below to leave the same pair behind.
    void current(int row) {
        t().current_block_row = row;
        sheet->view.insert_type = t().row(row).type_index;
    }
    // The fields are a copy, so the change counts only once set_device has written it back.
    void device_type(int gg) {
        auto d = m().device.get_device_fields();
        d.gg = gg;
        m().device.set_device(d);
    }
    // A dialog's procedure on fake controls, opened.
    template <class Proc> std::unique_ptr<FakeDialogControls> open(const zm::platform::DialogTemplate& t, Proc proc) {
        // The init event makes the procedure fill the controls from what nd and the model hold at
        // that moment. The current row, the device type and the number value must therefore be set
        // before a dialog is opened.
        auto c = std::make_unique<FakeDialogControls>(t);
        (nd.*proc)(*c, DialogEvent::init, 0);
        return c;
    }
    // The kind of search is kept in nd, not in the controls, so a second call opens with the kind
    // that was chosen last.
    std::unique_ptr<FakeDialogControls> open_search() {
        return open(nd.search_template(1), &NumberDialogs::search_dialog_proc);
    }
    // Sends only the command. A text or a list selection that the procedure should read has to be
    // put into the controls first.
    void press(FakeDialogControls& c, int id, int (NumberDialogs::*proc)(zm::platform::DialogControls&, DialogEvent, int)) {
        (nd.*proc)(c, DialogEvent::command, id);
    }
    // The radio buttons of the kinds have consecutive ids, so kind k is reached by adding it to
    // the first id.
    void kind(FakeDialogControls& c, int k) { press(c, number::kFirstKind + k, &NumberDialogs::search_dialog_proc); }
    std::vector<std::string> entries(FakeDialogControls& c) { return c.list(number::kSearchList); }
};

} // namespace

// ---- dialog 146 ----

TEST(BlockNumberDialog, IoBlockListsItsSectionsByNameWithItsOwnSelected) {
    // The three names run against the order of their numbers: 61 is in slot C, 70 in B and 95 in
    // a. A list left in number order would fail, and so would one sorted by character codes, where
    // the small "slot a" would come last.
    Numbers f;
    f.device_type(6);
    const int row = f.block(kAinp, 70, 100, 100);
    f.current(row);
    std::vector<int> asked;
    // Sections only for some numbers, named against their order.
    const std::map<int, std::string> names{{61, "Slot C, Section 2"}, {70, "Slot B, Section 1"}, {95, "slot a, Section 9"}};
    // An empty answer means that the number has no section. Such numbers are asked for but do not
    // appear in the list, so 99 questions lead to three entries.
    f.nd.io_function_name = [&](int n, int type) -> std::optional<std::string> {
        EXPECT_EQ(type, kAinp);
        asked.push_back(n);
        const auto it = names.find(n);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    f.nd.set_block_number_value(70);
    auto c = f.open(f.nd.block_number_template(), &NumberDialogs::block_number_dialog_proc);
    EXPECT_EQ(asked.size(), 99u) << "every number of the type's range 1 to 99";
    EXPECT_EQ(c->list(number::kSectionList),
              (std::vector<std::string>{"slot a, Section 9", "Slot B, Section 1", "Slot C, Section 2"}));
    // The block's own number 70 belongs to "Slot B, Section 1", which stands at index 1 after
    // sorting.
    EXPECT_EQ(c->list_selection(number::kSectionList), 1);
    EXPECT_TRUE(c->enabled(number::kSectionList));
    EXPECT_EQ(c->text(number::kNumberField), "70");

    // Choosing an entry writes its number into the field, so the sorted position 0 has to lead
    // back to 95. The dialog stays open until a button ends it.
    c->set_list_selection(number::kSectionList, 0);
    f.press(*c, number::kSectionList, &NumberDialogs::block_number_dialog_proc);
    EXPECT_EQ(c->text(number::kNumberField), "95");
    EXPECT_FALSE(c->ended());
}

// One condition fails in each case: 20 is no I/O number although device type 6 has sections, and
// 70 is one but device type 4 has none. The number field has to stay usable in both.
TEST(BlockNumberDialog, NoSectionsOutsideTheIoNumbersOrOnSmallDevices) {
    struct Case {
        int number, device_type;
    };
    for (const Case k : {Case{20, 6}, Case{70, 4}}) {
        Numbers f;
        f.device_type(k.device_type);
        f.current(f.block(kAinp, k.number, 100, 100));
        // Names any number it is asked for, so an empty list can only come from the check of the
        // number or of the device.
        f.nd.io_function_name = [](int, int) { return std::optional<std::string>("Slot"); };
        f.nd.set_block_number_value(k.number);
        auto c = f.open(f.nd.block_number_template(), &NumberDialogs::block_number_dialog_proc);
        EXPECT_TRUE(c->list(number::kSectionList).empty()) << k.number;
        EXPECT_FALSE(c->enabled(number::kSectionList)) << k.number;
        EXPECT_TRUE(c->enabled(number::kNumberField));
    }
}

TEST(BlockNumberDialog, NegativeNumbersAreRefusedAndTextReadsAsZero) {
    using Proc = int (NumberDialogs::*)(zm::platform::DialogControls&, DialogEvent, int);
    // The flag reorg picks the dialog. The field is the text after OK, and value is what nd has
    // stored, which can differ: "-5" resets the field to "0" and keeps the dialog open, but -5
    // stays stored. "abc" ends the dialog with its text untouched and the value 0.
    struct Case {
        bool reorg;
        const char* typed;
        bool ends;
        const char* field;
        int value;
    };
    const Case cases[] = {
        {false, "-5", false, "0", -5}, {false, "abc", true, "abc", 0}, {false, "150", true, "150", 150},
        {true, "-5", false, "0", -5},  {true, "7", true, "7", 7},
    };
    for (const Case& k : cases) {
        Numbers f;
        f.current(f.block(kMath, 120, 100, 100));
        // Both procedures have the same signature, so one pointer type serves for opening the
        // dialog and for pressing OK in it.
        const Proc proc = k.reorg ? &NumberDialogs::reorg_block_numbers_dialog_proc : &NumberDialogs::block_number_dialog_proc;
        const int field = k.reorg ? number::kFreeCount : number::kNumberField;
        auto c = f.open(k.reorg ? f.nd.reorg_template(0) : f.nd.block_number_template(), proc);
        c->set_text(field, k.typed);
        f.press(*c, zm::platform::kIdOk, proc);
        EXPECT_EQ(c->ended(), k.ends) << k.typed;
        EXPECT_EQ(c->text(field), k.field) << k.typed;
        EXPECT_EQ(f.nd.get_block_number_value(), k.value) << k.typed;
    }
}

TEST(BlockNumberDialog, OpensAtTheClickPointOnlyWhenBothCoordinatesAreSet) {
    Numbers f;
    // A coordinate of 0 counts as not set, so (0, 250) gives the template no position even though
    // y is given.
    f.nd.set_dialog_position(0, 250);
    EXPECT_FALSE(f.nd.block_number_template().screen_position);
    f.nd.set_dialog_position(30, 250);
    EXPECT_EQ(f.nd.block_number_template().screen_position, (std::pair<int, int>{30, 250}));
}

// ---- command 131 ----

TEST(ChangeBlockNumber, NewNumberIsStoredAndReferencesFollow) {
    Numbers f;
    const int a = f.block(kMath, 120, 100, 100), b = f.block(kMath, 130, 300, 100);
    const int refs = f.block(kVpara, 400, 500, 100);
    // Positions 0 and 2 refer to blocks and 1 and 3 hold plain values. The number 120 stands at
    // both kinds of position: changing the block from 120 to 150 must turn {120, 120, 130, 7} into
    // {150, 120, 130, 7}.
    const int values[] = {120, 120, 130, 7};
    for (int i = 0; i < 4; ++i) {
        f.t().int_value(refs, i) = values[i];
    }
    f.current(a);
    // A script entry with texts and no button fills in the fields and then confirms the dialog, as
    // the stored number below shows.
    f.dialogs.script({{{number::kNumberField, "150"}}});
    ASSERT_TRUE(f.nd.change_block_number());
    EXPECT_EQ(f.t().row(a).block_number, 150);
    EXPECT_EQ(f.t().row(b).block_number, 130);
    EXPECT_EQ(f.t().int_value(refs, 0), 150);
    EXPECT_EQ(f.t().int_value(refs, 1), 120) << "odd positions are no references";
    EXPECT_EQ(f.t().int_value(refs, 2), 130);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
    EXPECT_EQ(f.sent.back(), 142);
    // Number 150 was free, so nothing has to move and no question is asked.
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(ChangeBlockNumber, TakenNumbersMoveUpAfterTheQuestion) {
    for (const auto answer : {zm::platform::Answer::cancel, zm::platform::Answer::ok}) {
        Numbers f;
        // The wanted 150 starts a run of taken numbers, 150 and 151, which ends at the gap 152.
        // With OK the run moves up by one to 151 and 152, the block with 153 keeps its number, and
        // the freed 150 goes to the first block.
        const int a = f.block(kMath, 120, 100, 100), b = f.block(kMath, 150, 300, 100),
                  c = f.block(kMath, 151, 500, 100), d = f.block(kMath, 153, 700, 100);
        f.current(a);
        // The answer has to be ready before the command runs, because the question is asked while
        // it is running.
        f.prompt.answer(answer);
        f.dialogs.script({{{number::kNumberField, "150"}}});
        const bool done = f.nd.change_block_number();
        ASSERT_EQ(f.prompt.asked().size(), 1u);
        EXPECT_EQ(f.prompt.asked()[0].text, "Block numbers up to 151 can be moved");
        // After cancel the block keeps its old number too, so the change is made as a whole or not
        // at all.
        const std::vector<int> expected =
            answer == zm::platform::Answer::ok ? std::vector<int>{150, 151, 152, 153} : std::vector<int>{120, 150, 151, 153};
        EXPECT_EQ(done, answer == zm::platform::Answer::ok);
        EXPECT_EQ((std::vector<int>{f.t().row(a).block_number, f.t().row(b).block_number, f.t().row(c).block_number,
                                    f.t().row(d).block_number}),
                  expected);
    }
}

TEST(ChangeBlockNumber, NumbersOutsideTheRangesAreRefusedOrRaised) {
    struct Case {
        const char* typed;
        int number;        // the block's number afterwards
        const char* text;  // the box shown, empty for none
    };
    // MATH has 100 to 299; a free number below is raised, one above refused.
    const Case cases[] = {
        {"400", 120, "Max. block number =299"},
        {"50", 100, ""},
        {"120", 120, ""},
    };
    for (const Case& k : cases) {
        Numbers f;
        // The expected captions are those of language 1.
        f.m().language = 1;
        const int a = f.block(kMath, 120, 100, 100);
        f.current(a);
        f.dialogs.script({{{number::kNumberField, k.typed}}});
        f.nd.change_block_number();
        EXPECT_EQ(f.t().row(a).block_number, k.number) << k.typed;
        if (*k.text != 0) {
            ASSERT_EQ(f.prompt.asked().size(), 1u) << k.typed;
            EXPECT_EQ(f.prompt.asked()[0].caption, "Block number set to max.");
            EXPECT_EQ(f.prompt.asked()[0].text, k.text);
        } else {
            EXPECT_TRUE(f.prompt.asked().empty()) << k.typed;
        }
    }
}

TEST(ChangeBlockNumber, FullRangeRefusesTheMoveAndFixedFunctionsAreLeftAlone) {
    Numbers f;
    f.m().language = 1;
    // 299 is the last MATH number: the block there cannot move up.
    const int a = f.block(kMath, 120, 100, 100);
    // Making room at 299 would push this block to 300, outside the range of its type, so the whole
    // change is given up and the first block stays at 120.
    f.block(kMath, 299, 300, 100);
    f.current(a);
    f.dialogs.script({{{number::kNumberField, "299"}}});
    EXPECT_FALSE(f.nd.change_block_number());
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Block number changed back");
    EXPECT_EQ(f.t().row(a).block_number, 120);

    f.current(f.block(model::kTypeXDisp, 2000, 500, 100));
    EXPECT_FALSE(f.nd.change_block_number());
    // The single dialog is the one of the first attempt, so the second command returned before it
    // opened one.
    EXPECT_EQ(f.dialogs.shown().size(), 1u) << "no dialog for a fixed function";
}

// ---- command 548 ----

TEST(ReorganiseBlockNumbers, LeavesTheEnteredCountFreeAndCancelChangesNothing) {
    Numbers f;
    const int a = f.block(kMath, 100, 100, 100), b = f.block(kMath, 105, 300, 100), c = f.block(kMath, 130, 500, 100);
    // A value left over from an earlier dialog must not appear as the count; the field is expected
    // to show "0".
    f.nd.set_block_number_value(9);
    f.dialogs.script({{}, zm::platform::kIdCancel});
    EXPECT_FALSE(f.nd.reorganise_block_numbers());
    EXPECT_EQ(f.dialogs.shown().back().texts.at(number::kFreeCount), "0") << "the count starts at 0";
    EXPECT_EQ(f.t().row(b).block_number, 105);

    f.dialogs.script({{{number::kFreeCount, "3"}}});
    ASSERT_TRUE(f.nd.reorganise_block_numbers());
    // The range of the type begins at 100. With three numbers left free the first block gets 103,
    // and the others follow without gaps in their old order: 100, 105, 130 become 103, 104, 105.
    EXPECT_EQ((std::vector<int>{f.t().row(a).block_number, f.t().row(b).block_number, f.t().row(c).block_number}),
              (std::vector<int>{103, 104, 105}));
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
}

// ---- dialog 5019 and command 550 ----

TEST(SearchDialog, BlockNumbersArePaddedToLineUp) {
    Numbers f;
    f.name(f.block(kAinp, 5, 100, 100), "Feed");
    f.block(kMath, 1234, 300, 100);
    f.name(f.block(kAinp, 17, 500, 100), "Return");
    auto c = f.open_search();
    f.kind(*c, search_block_numbers);
    // Each missing digit is replaced by two spaces: next to the four digits of 1234, the 5 lacks
    // three and gets six spaces, the 17 lacks two and gets four. The order is by number, not by
    // row, and a block without a name keeps the separating space.
    EXPECT_EQ(f.entries(*c), (std::vector<std::string>{"      5 Feed", "    17 Return", "1234 "}));
    EXPECT_EQ(c->list_selection(number::kSearchList), 0);
}

TEST(SearchDialog, BlockNamesArePaddedToTheirWidthThenNumbered) {
    Numbers f;
    f.name(f.block(kAinp, 17, 100, 100), "AB");
    f.name(f.block(kAinp, 5, 300, 100), "Longer name 1234");
    // A fixed width for each character makes the padding predictable. "AB" measures 20 and has to
    // be filled up, while "Longer name 1234" measures 160, is already past the column and is not
    // cut.
    f.nd.text_width = [](std::string_view s) { return static_cast<int>(10 * s.size()); };
    auto c = f.open_search();
    f.kind(*c, search_block_names);
    // 10 pixels a character: 12 characters reach 120.
    EXPECT_EQ(f.entries(*c), (std::vector<std::string>{"AB           #  17", "Longer name 1234  #   5"}));
}

TEST(SearchDialog, FunctionTypesShowADifferingNameInBrackets) {
    // A type without texts has an empty name, which differs too.
    Numbers f;
    f.name(f.block(kAinp, 7, 100, 100), "AINP");
    f.name(f.block(kAinp, 3, 300, 100), "Feed");
    f.block(kMath, 120, 500, 100);
    auto c = f.open_search();
    f.kind(*c, search_function_types);
    // The name "AINP" equals the type's own name and is left out, while "Feed" differs and is
    // shown.
    EXPECT_EQ(f.entries(*c), (std::vector<std::string>{"      3 AINP (Feed)", "      7 AINP", "  120 MATH ()"}));
}

TEST(SearchDialog, VariablesListTheirNamesInOrder) {
    Numbers f;
    f.name(f.block(model::kTypeYVar, 2000, 100, 100), "Temp");
    f.name(f.block(model::kTypeYVar, 2001, 300, 100), "Flow");
    f.name(f.block(model::kTypeZVar, 2002, 500, 100), "Alarm");
    auto c = f.open_search();
    f.kind(*c, search_analog_variables);
    // Temp was added first, so Flow at the top shows that the names are sorted. Each list holds
    // only variables of its own type.
    EXPECT_EQ(f.entries(*c), (std::vector<std::string>{"Flow", "Temp"}));
    f.kind(*c, search_binary_variables);
    EXPECT_EQ(f.entries(*c), (std::vector<std::string>{"Alarm"}));
}

TEST(SearchDialog, TheCheckedKindDoesNotRebuildAndTheKindStays) {
    Numbers f;
    f.block(kAinp, 5, 100, 100);
    auto c = f.open_search();
    f.kind(*c, search_block_numbers);
    ASSERT_EQ(f.entries(*c).size(), 1u);
    // Added behind the open dialog's back: a list that still has one entry shows that it was not
    // rebuilt, and two entries show that it was.
    f.block(kAinp, 6, 300, 100);
    // Clears the selection, so that the index 0 checked further down can only come from the
    // rebuild.
    c->set_list_selection(number::kSearchList, -1);
    f.kind(*c, search_block_numbers);
    EXPECT_EQ(f.entries(*c).size(), 1u) << "clicking the checked kind again";
    EXPECT_TRUE(c->checked(number::kFirstKind + search_block_numbers));
    f.kind(*c, search_texts);
    f.kind(*c, search_block_numbers);
    EXPECT_EQ(f.entries(*c).size(), 2u);
    EXPECT_EQ(c->list_selection(number::kSearchList), 0);
    EXPECT_FALSE(c->checked(number::kFirstKind + search_texts));

    // Fresh controls on the same nd: the kind is remembered and its list is filled at init,
    // without a button being pressed.
    auto again = f.open_search();
    EXPECT_EQ(f.nd.get_search_kind(), search_block_numbers);
    EXPECT_TRUE(again->checked(number::kFirstKind + search_block_numbers));
    EXPECT_EQ(f.entries(*again).size(), 2u);
}

// The sheet has no blocks, so the list is empty and its selection is -1. OK then has no row to
// report and must leave the dialog open.
TEST(SearchDialog, OkWithoutASelectionIsIgnored) {
    Numbers f;
    auto c = f.open_search();
    f.kind(*c, search_block_numbers);
    ASSERT_TRUE(f.entries(*c).empty());
    EXPECT_EQ(c->list_selection(number::kSearchList), -1);
    f.press(*c, zm::platform::kIdOk, &NumberDialogs::search_dialog_proc);
    EXPECT_FALSE(c->ended());
}

TEST(SearchCommand, ReportsTheRowOrForTextsTheTextIndex) {
    Numbers f;
    f.block(kMath, 150, 100, 100);
    const int wanted = f.block(kAinp, 5, 300, 200);
    f.m().records.texts.add_text(10, 10, "first");
    f.m().records.texts.add_text(40, 40, "second");
    // Positions for the two texts as the hooks report them; the scroll target checked below is the
    // second of them.
    f.hooks.text_positions = {{10, 10}, {40, 40}};
    f.hooks.client_width = 800;
    f.hooks.client_height = 600;

    // Kind 3: the list is ordered by number, the report is the block's row.
    f.dialogs.script({{}, number::kFirstKind + search_block_numbers});
    // Each search takes two script entries, as the button of a kind does not end the dialog: the
    // first picks the kind, the second presses OK. The preselected entry is number 5, at list
    // index 0, yet the result has to be its row.
    f.dialogs.script({{}, zm::platform::kIdOk});
    ASSERT_TRUE(f.nd.search_command());
    EXPECT_EQ(f.nd.get_search_result(), wanted);
    EXPECT_EQ(f.t().current_block_row, wanted);
    EXPECT_EQ(f.sheet->view.insert_type, f.t().row(wanted).type_index);
    EXPECT_TRUE(f.ed.block_clicked);

    f.dialogs.script({{}, number::kFirstKind + search_texts});
    // The list selection 1 picks the second text. For texts the result is the index of the text,
    // and the current block plays no part in it.
    f.dialogs.script({{}, zm::platform::kIdOk, {{number::kSearchList, 1}}});
    ASSERT_TRUE(f.nd.search_command());
    EXPECT_EQ(f.nd.get_search_result(), 1);
    EXPECT_EQ(f.hooks.scrolls.back(), (std::pair<int, int>{40, 40}));

    // Cancel keeps the previous answer.
    f.dialogs.script({{}, zm::platform::kIdCancel});
    EXPECT_FALSE(f.nd.search_command());
    EXPECT_EQ(f.nd.get_search_result(), 1);
}

// ---- command 507 ----

TEST(MoveAllBlocks, DistancesGoOntoTheGridOneStepAboveTheCutOne) {
    // The distance is divided by 12 with the fraction cut towards zero, then one step is added: 25
    // gives 2, then 3, so 36; -1000 gives -83, then -82, so -984. Both -12 and -13 give -1 and end
    // at 0.
    const std::pair<int32_t, int32_t> cases[] = {{0, 12}, {24, 36}, {25, 36}, {-1000, -984}, {-12, 0}, {-13, 0}};
    for (const auto& [d, expected] : cases) {
        EXPECT_EQ(grid_move_distance(d), expected) << d;
    }
}

TEST(MoveAllBlocks, FieldsTakeWholeNumbersUpTo3000) {
    Numbers f;
    auto c = f.open(f.nd.move_all_template(), &NumberDialogs::move_all_blocks_dialog_proc);
    EXPECT_EQ(c->text(number::kDeltaX), "-1000");
    // A command from the field itself makes the procedure read and rewrite its text: 3001 is over
    // the limit and becomes "-32000", and a text that is no number becomes "0". The order matters,
    // as the last entry, -77, is the distance checked at the end.
    const std::pair<const char*, const char*> typed[] = {{"3000", "3000"}, {"3001", "-32000"}, {"x", "0"}, {"-77", "-77"}};
    for (const auto& [in, out] : typed) {
        c->set_text(number::kDeltaX, in);
        f.press(*c, number::kDeltaX, &NumberDialogs::move_all_blocks_dialog_proc);
        EXPECT_EQ(c->text(number::kDeltaX), out) << in;
    }
    // OK with an empty field only fills in "0" and stays open, so it takes a second OK to end the
    // dialog.
    c->set_text(number::kDeltaY, "");
    f.press(*c, zm::platform::kIdOk, &NumberDialogs::move_all_blocks_dialog_proc);
    EXPECT_FALSE(c->ended());
    EXPECT_EQ(c->text(number::kDeltaY), "0");
    f.press(*c, zm::platform::kIdOk, &NumberDialogs::move_all_blocks_dialog_proc);
    EXPECT_TRUE(c->ended());
    EXPECT_EQ(f.nd.move_distances().dx, -77);
}

TEST(MoveAllBlocks, MovesBlocksAndTextsAndKeepsThemOnTheSheet) {
    Numbers f;
    const int a = f.block(kMath, 120, 100, 100), b = f.block(kMath, 121, 400, 300);
    f.m().records.texts.add_text(50, 60, "note");

    // The entries 0 and 24 go onto the grid as 12 and 36. The block moves from (100, 100) to (112,
    // 136) and the text from (50, 60) to (62, 96).
    f.dialogs.script({{{number::kDeltaX, "0"}, {number::kDeltaY, "24"}}});
    ASSERT_TRUE(f.nd.move_all_blocks_command());
    EXPECT_EQ((std::pair{f.t().row(a).x, f.t().row(a).y}), (std::pair{112, 136}));
    EXPECT_EQ((std::pair{f.m().records.texts.object(0).x, f.m().records.texts.object(0).y}), (std::pair{62, 96}));

    // Far up and left: the top block comes to 10, the leftmost edge to 10 or right of it
    // on the grid; the texts take the exact correction.
    f.dialogs.script({});
    // The untouched defaults of -1000 become -984, which would put the top block at 136 - 984 =
    // -848. The move is cut so that it ends at 10, and both blocks keep their distances of 300 and
    // 200.
    ASSERT_TRUE(f.nd.move_all_blocks_command());
    const int32_t left = f.t().row(a).x + f.sheet->geometry.get_block_geometry_left(a);
    // The left edge may lie up to one grid step of 12 right of 10, since x is moved in whole steps
    // only. The vertical correction is exact.
    EXPECT_GE(left, 10);
    EXPECT_LT(left, 22);
    EXPECT_EQ((f.t().row(a).x - 112) % 12, 0);
    EXPECT_EQ(f.t().row(a).y, 10);
    EXPECT_EQ(f.t().row(b).y - f.t().row(a).y, 200);
    EXPECT_EQ(f.t().row(b).x - f.t().row(a).x, 300);

    f.dialogs.script({{{number::kDeltaX, "0"}, {number::kDeltaY, "0"}}});
    // Two zeros mean no move and are refused, although a single 0 next to another distance still
    // counts as one step of 12.
    EXPECT_FALSE(f.nd.move_all_blocks_command());
}

TEST(MoveAllBlocks, StopsAtTheBoundTheFileReaderTakes) {
    Numbers f;
    const int32_t bound = zm::model::kMaxSheetCoordinate;
    const int a = f.block(kMath, 120, 100, 100);
    // The text has room for 20 across and 600 down. Whole steps of 12 use 12 and 600 of that, so
    // it ends at (bound - 8, bound), and the block moves by the same amounts from (100, 100) to
    // (112, 700).
    f.m().records.texts.add_text(bound - 20, bound - 600, "far");

    // The farthest position (here the text) stops at the bound in whole grid steps; the
    // rest of the drawing moves with it.
    for (int i = 0; i < 3; ++i) {
        f.dialogs.script({{{number::kDeltaX, "3000"}, {number::kDeltaY, "3000"}}});
        f.nd.move_all_blocks_command();
    }
    EXPECT_EQ((std::pair{f.m().records.texts.object(0).x, f.m().records.texts.object(0).y}),
              (std::pair{bound - 8, bound}));
    EXPECT_EQ((std::pair{f.t().row(a).x, f.t().row(a).y}), (std::pair{112, 700}));
    f.dialogs.script({{{number::kDeltaX, "3000"}, {number::kDeltaY, "0"}}});
    // With 8 left across and none down, no whole step fits, and the command reports that nothing
    // moved.
    EXPECT_FALSE(f.nd.move_all_blocks_command());
}
