// The block parameter dialog on scripted controls: the fields of a table of types as the
// layout builder placed them, Test, OK and Cancel, the selection dialog of a choice value,
// and the pin blocks' variable choice.
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/strings.h"
#include "sheet_fixture.h"
#include "tool/model/param_template.h"
#include "tool/sheet/dialogs/param_dialog.h"
#include "tool/sheet/dialogs/timing_dialogs.h"
#include "tests/support/build_paths.h"

using namespace zm::editor;
using namespace zm::editor::test;
namespace model = zm::model;
namespace param = zm::model::param_ids;
using zm::platform::Answer;
using zm::platform::DialogEvent;
using zm::platform::FakeDialogControls;
using zm::platform::ScriptedDialogs;

namespace {

constexpr int kGap = 20;
constexpr int kTimer = 67;
constexpr int kContr = 90;

struct Params : SheetOn {
    SheetEditor ed{*sheet};
    ScriptedDialogs dialogs;
    ParamDialogs pd{ed, dialogs};
    std::vector<int> sent;
    Params() : SheetOn(33, zm::test::bin_dir()) {
        m().project.allocate_project_memory();
        ed.send_command = [this](int c) { sent.push_back(c); };
    }
    int current(int type, int number) {
        const int row = block(type, number, 120, 120);
        t().row(row).value_slot = model::uses_value_slot(type) ? m().records.value_slots.allocate_value_slot() : -2;
        t().current_block_row = row;
        return row;
    }
    // The dialog of the current block opened on fake controls.
    std::unique_ptr<FakeDialogControls> open() {
        m().params.prepare_block_values_at(t().current_block_row, false);
        const auto tpl = pd.parameter_template(false);
        EXPECT_TRUE(tpl);
        auto c = std::make_unique<FakeDialogControls>(tpl->dialog);
        pd.param_dialog_proc(*c, DialogEvent::init, 0);
        return c;
    }
};

} // namespace

TEST(ParamDialog, FieldsOfEveryValueShowTheBlocksValues) {
    struct Case {
        int type;
        std::vector<std::pair<int, const char*>> fields; // control id, text shown
    };
    const Case cases[] = {
        // A text without the blanks that fill it to its length.
        {kGap, {{param::kFirstFloat, "0.000"}, {param::kFirstFloat + 1, "0.000"}, {param::kFirstText, "GAP"},
                {param::kBlockNumber, "100"}, {param::kSampleCode, "0"}}},
        // Choices show their names.
        {kTimer, {{param::kFirstInt, "0"}, {param::kFirstInt + 7, "Cyclical"}, {param::kFirstInt + 8, "Daily"}}},
        // The off value in the language; the slot's A/H and W behind the texts.
        {kContr, {{param::kFirstFloat + 3, "OFF"}, {param::kFirstFloat + 1, "100.000"}, {param::kFirstText + 2, "0"},
                  {param::kFirstText + 3, "0.000"}}},
    };
    for (const auto& k : cases) {
        Params f;
        f.current(k.type, 100);
        auto c = f.open();
        for (const auto& [id, text] : k.fields) {
            ASSERT_TRUE(c->has_control(id)) << k.type << " control " << id;
            EXPECT_EQ(c->text(id), text) << k.type << " control " << id;
        }
        EXPECT_EQ(c->focused(), zm::platform::kIdCancel);
        EXPECT_EQ(f.pd.help_context(), 0);
    }
}

TEST(ParamDialog, OkWritesTheTypedValuesBack) {
    Params f;
    const int row = f.current(kContr, 100);
    f.dialogs.script({{{param::kFirstFloat + 3, "aus"}, {param::kFirstFloat + 2, "3,5"}, {param::kFirstText, "Boiler"},
                       {param::kFirstText + 3, "50"}, {param::kSampleCode, "21"}}});
    ASSERT_TRUE(f.pd.parameter_command());
    EXPECT_EQ(f.t().float_value(row, 3), -32000.0f);
    EXPECT_EQ(f.t().float_value(row, 2), 3.5f);
    EXPECT_STREQ(f.t().text(row, 0).data(), "Boiler");
    EXPECT_EQ(f.t().row(row).sample_code, 21);
    EXPECT_EQ(f.m().records.value_slots.get_slot_float(f.t().row(row).value_slot), 50.0f);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
    EXPECT_EQ(f.sent.back(), 142);
    EXPECT_EQ(f.dialogs.shown().back().texts.at(param::kFirstFloat + 2), "3.500") << "the field shows what is stored";
    EXPECT_EQ(f.pd.help_context(), -1);
    EXPECT_TRUE(f.prompt.asked().empty());
}

// A text longer than the 16 characters the table keeps is told at OK, in the tool's
// language, with the part that is kept; OK on that box keeps that part.
TEST(ParamDialog, OkTellsWhichPartOfALongTextIsKept) {
    for (const int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        Params f;
        f.m().language = language;
        const int row = f.current(kGap, 100);
        const std::string name = f.m().types.format_block_label(f.t().row(row).type_index, 0, 5);
        f.dialogs.script({{{param::kFirstText, "Temperatur Kessel 1"}}, zm::platform::kIdOk});
        ASSERT_TRUE(f.pd.parameter_command());
        ASSERT_EQ(f.prompt.asked().size(), 1u);
        EXPECT_EQ(f.prompt.asked()[0].caption, zm::platform::load_string(language, 152));
        EXPECT_EQ(f.prompt.asked()[0].text,
                  zm::platform::format_string(language, 241, name.c_str(), "Temperatur Kesse") + "\n");
        EXPECT_EQ(std::string(f.t().text(row, 0).data(), 16), "Temperatur Kesse");
    }
}

TEST(ParamDialog, TestReportsWrongValuesAndOkWaitsUntilTheyAreRight) {
    Params f;
    const int row = f.current(kTimer, 100);
    // Test: the finding, then the result; OK is refused; Cancel leaves the block as it was.
    f.dialogs.script({{{param::kFirstInt, "13"}}, param::kTest});
    f.dialogs.script({{}, zm::platform::kIdOk});
    f.dialogs.script({{}, zm::platform::kIdCancel});
    EXPECT_FALSE(f.pd.parameter_command());
    ASSERT_EQ(f.prompt.asked().size(), 4u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Maximum exceeded");
    EXPECT_EQ(f.prompt.asked()[1].caption, "Parameter range test");
    EXPECT_EQ(f.prompt.asked()[1].text, "Terminated with one error");
    EXPECT_EQ(f.prompt.asked()[3].text, "Parameter block not OK");
    EXPECT_EQ(f.t().int_value(row, 0), 0);

    // A corrected value passes Test with the OK text and is stored with OK.
    f.prompt.clear();
    f.dialogs.script({{{param::kFirstInt, "12"}}, param::kTest});
    ASSERT_TRUE(f.pd.parameter_command());
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].text, "        --- OK ---        ");
    EXPECT_EQ(f.t().int_value(row, 0), 12);
}

// "nan" reads as a number to the C library; no device takes it, so it is refused as "inf" is.
TEST(ParamDialog, FloatsThatAreNoNumbersAreRefusedAsInfinityIs) {
    for (const char* typed : {"inf", "nan", "-nan", "NAN"}) {
        Params f;
        const int row = f.current(kContr, 100);
        const float before = f.t().float_value(row, 2);
        f.dialogs.script({{{param::kFirstFloat + 2, typed}}, zm::platform::kIdOk});
        f.dialogs.script({{}, zm::platform::kIdCancel});
        EXPECT_FALSE(f.pd.parameter_command()) << typed;
        ASSERT_FALSE(f.prompt.asked().empty()) << typed;
        EXPECT_EQ(f.prompt.asked()[0].caption, "Maximum exceeded") << typed;
        EXPECT_EQ(f.t().float_value(row, 2), before) << typed;
    }
}

TEST(ParamDialog, FocusGoesToTheFirstWrongField) {
    Params f;
    f.current(kContr, 100);
    auto c = f.open();
    c->set_text(param::kFirstFloat + 3, "0");     // Grw+ below 0.001
    c->set_text(param::kFirstText + 3, "500");    // W int above W100
    f.pd.param_dialog_proc(*c, DialogEvent::command, param::kTest);
    EXPECT_EQ(c->focused(), param::kFirstFloat + 3);
    EXPECT_EQ(c->selected_text(param::kFirstFloat + 3), std::pair(0, 5)) << "the whole text";
    c->set_text(param::kFirstFloat + 3, "off");
    f.pd.param_dialog_proc(*c, DialogEvent::command, param::kTest);
    EXPECT_EQ(c->focused(), param::kFirstText + 3);
    EXPECT_EQ(c->text(param::kFirstFloat + 3), "OFF");
}

TEST(ParamDialog, HelpLineShowsTheLongTextOfTheFocusedValue) {
    Params f;
    f.current(kTimer, 100);
    auto c = f.open();
    const auto tpl = f.pd.parameter_template(false);
    ASSERT_TRUE(tpl);
    ASSERT_GE(tpl->help_a.size(), 9u);
    // Every value field tells its focus, and the sample-time field, which opens its dialog
    // when entered; the others do not.
    for (const auto& control : tpl->dialog.controls) {
        const bool value = (control.id >= param::kFirstFloat && control.id < param::kBlockNumber) ||
                           control.id == param::kSampleCode;
        if (control.kind == zm::platform::ControlKind::edit) {
            EXPECT_EQ(control.tells_focus, value) << control.id;
        }
    }
    EXPECT_EQ(c->text(param::kHelpLine), "   ");
    // A plain int and a choice: each its own text.
    for (const int i : {0, 8}) {
        f.pd.param_dialog_proc(*c, DialogEvent::focus, param::kFirstInt + i);
        EXPECT_EQ(c->text(param::kHelpLine), tpl->help_a[static_cast<std::size_t>(i)]) << i;
        EXPECT_FALSE(tpl->help_a[static_cast<std::size_t>(i)].empty()) << i;
        // Gaining the focus opens no selection dialog.
        EXPECT_TRUE(f.dialogs.shown().empty());
        f.pd.param_dialog_proc(*c, DialogEvent::leave, param::kFirstInt + i);
        EXPECT_EQ(c->text(param::kHelpLine), " ");
    }
    EXPECT_NE(tpl->help_a[0], tpl->help_a[8]);

    // Floats and texts take theirs from their own lists.
    Params g;
    g.current(kContr, 100);
    auto d = g.open();
    const auto contr = g.pd.parameter_template(false);
    ASSERT_TRUE(contr);
    ASSERT_FALSE(contr->help_b.empty());
    ASSERT_FALSE(contr->help_c.empty());
    g.pd.param_dialog_proc(*d, DialogEvent::focus, param::kFirstFloat + 1);
    EXPECT_EQ(d->text(param::kHelpLine), contr->help_b[1]);
    g.pd.param_dialog_proc(*d, DialogEvent::focus, param::kFirstText);
    EXPECT_EQ(d->text(param::kHelpLine), contr->help_c[0]);
    EXPECT_EQ(g.pd.help_context(), 0);
}

TEST(ParamDialog, TextFieldsAreCheckedWhileTyped) {
    struct Case {
        const char* typed;
        std::pair<int, int> selected; // (-1, 0): nothing
    };
    const Case cases[] = {
        {"Boiler", {-1, 0}},
        {"Temp \xB0" "C \xC4\xD6\xDC\xDF", {-1, 0}}, // degree sign and umlauts may stand
        {"Boiler~2", {6, 1}},                           // a tilde at character 7
        {"Set`point", {3, 1}},                          // the grave accent
        {"ABCDEFGHIJKLMNOPQR~", {18, 1}},                // also past the 16 that are saved
    };
    for (const auto& k : cases) {
        Params f;
        f.current(kContr, 100);
        auto c = f.open();
        c->set_text(param::kFirstText, k.typed);
        f.pd.param_dialog_proc(*c, DialogEvent::command, param::kFirstText);
        const bool bad = k.selected.first >= 0;
        EXPECT_EQ(c->beeps(), bad ? 1 : 0) << k.typed;
        EXPECT_EQ(c->selected_text(param::kFirstText), k.selected) << k.typed;
        EXPECT_EQ(c->text(param::kFirstText), k.typed) << "the text stays as typed";
    }
    // Test on a wrong text: its field gets the focus with the character selected.
    Params f;
    f.current(kContr, 100);
    auto c = f.open();
    c->set_text(param::kFirstText, "Boiler~2");
    f.pd.param_dialog_proc(*c, DialogEvent::command, param::kTest);
    EXPECT_EQ(c->focused(), param::kFirstText);
    EXPECT_EQ(c->selected_text(param::kFirstText), std::pair(6, 1));
}

TEST(ParamDialog, ChoiceFieldsOpenTheSelectionDialogOrTakeARawNumber) {
    Params f;
    const int row = f.current(kTimer, 100);
    auto c = f.open();
    const int func2 = param::kFirstInt + 8;
    // Typing into a choice field opens the selection dialog at the current value.
    f.dialogs.script({{}, choice_ids::kList, {{choice_ids::kList, 3}}});
    f.dialogs.script({{}, zm::platform::kIdOk});
    c->set_text(func2, "x");
    f.pd.param_dialog_proc(*c, DialogEvent::command, func2);
    ASSERT_EQ(f.dialogs.shown().size(), 1u);
    EXPECT_EQ(f.dialogs.shown()[0].id, 1 * 1000 + 5014);
    EXPECT_EQ(f.dialogs.shown()[0].texts.at(choice_ids::kText), "Value=3 : Function runs weekly");
    EXPECT_EQ(c->text(func2), "Weekly");
    EXPECT_EQ(f.m().params.int_values()[8], 3);
    // "<2<" takes 2 without the dialog; a number the list lacks shows as ?>n<?.
    c->set_text(func2, "<2<");
    f.pd.param_dialog_proc(*c, DialogEvent::command, func2);
    EXPECT_EQ(c->text(func2), "Mo...Sa");
    c->set_text(func2, "<17<");
    f.pd.param_dialog_proc(*c, DialogEvent::command, func2);
    EXPECT_EQ(c->text(func2), "?>17<?");
    EXPECT_EQ(f.dialogs.shown().size(), 1u);
    // Cancel in the selection dialog keeps the value.
    f.dialogs.script({{}, zm::platform::kIdCancel});
    f.pd.param_dialog_proc(*c, DialogEvent::command, func2);
    EXPECT_EQ(c->text(func2), "?>17<?");
    (void)row;
}

TEST(ParamDialog, SampleCodeFieldOpensTheSampleTimeDialog) {
    // The code chosen there is shown and stored with OK; Cancel there keeps the code.
    struct Case {
        std::vector<int> presses; // in the sample-time dialog
        int stored;
    };
    const Case cases[] = {
        {{timing_ids::kFirstGroupRadio + 3, timing_ids::kFirstPhaseRadio + 2, zm::platform::kIdOk}, 43},
        {{zm::platform::kIdCancel}, 21},
    };
    for (const auto& k : cases) {
        Params f;
        TimingDialogs td{f.ed, f.dialogs};
        int help_inside = -1;
        f.pd.sample_time_dialog = [&](int code) {
            help_inside = f.pd.help_context();
            return td.choose_sample_code(code);
        };
        const int row = f.current(kContr, 100);
        f.t().row(row).sample_code = 21;
        f.dialogs.script({{}, param::kSampleCode});
        for (const int press : k.presses) {
            f.dialogs.script({{}, press});
        }
        ASSERT_TRUE(f.pd.parameter_command());
        const auto& shown = f.dialogs.shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].id, 5015);
        EXPECT_EQ(shown[1].texts.at(param::kSampleCode), std::to_string(k.stored));
        EXPECT_EQ(f.t().row(row).sample_code, k.stored);
        EXPECT_EQ(help_inside, 120);
        EXPECT_EQ(f.pd.help_context(), -1);
    }
}

TEST(ParamDialog, PinBlocksChooseTheirVariableAndOtherFixedFunctionsAreRenamed) {
    Params f;
    const int var = f.block(model::kTypeYVar, 2300, 100, 100);
    f.name(var, "Flow");
    const int pin = f.block(model::kTypeXPin, 2301, 300, 100);
    f.t().current_block_row = pin;
    f.dialogs.script({{}, zm::platform::kIdOk, {{choice_ids::kList, 1}}});
    ASSERT_TRUE(f.pd.parameter_command());
    EXPECT_EQ(f.m().params.choice_list()[1].short_name, "Flow");
    EXPECT_EQ(f.t().int_value(pin, 0), var + 1);
    EXPECT_EQ(f.sent.back(), 142);

    f.t().current_block_row = var;
    EXPECT_FALSE(f.pd.parameter_command());
    EXPECT_EQ(f.sent.back(), 130);
}
