// The project info and title-block dialogs: what they take, and their texts written to
// the engineering file and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/ui/dialog.h"
#include "tests/model/model_fixture.h"
#include "tool/model/edg_file.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/settings/project_dialogs.h"

namespace zm::settings {
namespace {

using model::test::ModelOn;
using platform::ScriptedDialogs;

TEST(ProjectDialogs, EditedTextsSurviveTheFile) {
    ModelOn on(7);
    on.add_block(1, 10);
    ScriptedDialogs dialogs;
    ProjectDialogs project(on.m(), dialogs);
    // The frame header from the project info, then OK in both.
    const std::string long_name(60, 'n');
    dialogs.script({{{project_ids::kName, long_name},
                     {project_ids::kVersion, "2.1"},
                     {project_ids::kOperator, "Berta"},
                     // A table's tabs and another control character stay; a zero byte,
                     // which would end the file's line, is a blank.
                     {project_ids::kDescription, std::string("First\tline\x01\r\n\r\nThird\0line", 25)}},
                    project_ids::kFrameHeader});
    dialogs.script({{{project_ids::kFirstTitleField + 0, "Boiler house"},
                     {project_ids::kFirstTitleField + 8, "D-0815"},
                     {project_ids::kFirstTitleField + 22, "a standard of twenty-five"}},
                    platform::kIdOk});
    dialogs.script({{}, platform::kIdOk});
    ASSERT_EQ(project.project_info(), 1);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].id, 5010);
    // Opening stamped the empty change date and showed the operating version.
    EXPECT_FALSE(dialogs.shown()[1].texts.at(project_ids::kChangeDate).empty());
    EXPECT_EQ(dialogs.shown()[1].texts.at(project_ids::kOperatingVersion), "7");

    const auto bytes = model::format_engineering_file(on.m());
    ASSERT_TRUE(bytes);
    ModelOn back(7);
    ASSERT_TRUE(model::read_engineering_bytes(back.m(), *bytes).ok());
    const auto& info = back.m().records.project_info.info;
    EXPECT_EQ(info.name, std::string(48, 'n'));
    EXPECT_EQ(info.version, "2.1");
    EXPECT_EQ(info.operator_name, "Berta");
    EXPECT_EQ(info.description, "First\tline\x01\r\n\r\nThird line\r\n");
    const auto& title = back.m().records.title_block;
    EXPECT_EQ(title.field(0), "Boiler house");
    EXPECT_EQ(title.field(1), "Text 2");
    EXPECT_EQ(title.field(8), "D-0815");
    EXPECT_EQ(title.field(22), "a standard of twent"); // 19 characters
}

TEST(ProjectDialogs, CancelChangesNothingAndTheFrameModeFollowsItsBox) {
    ModelOn on(7);
    ScriptedDialogs dialogs;
    ProjectDialogs project(on.m(), dialogs);
    const auto before = on.m().records.project_info.info.name;
    dialogs.script({{{project_ids::kName, "changed"}}, platform::kIdCancel});
    EXPECT_EQ(project.project_info(), 0);
    EXPECT_EQ(on.m().records.project_info.info.name, before);

    dialogs.script({{{project_ids::kFirstTitleField, "changed"}}, platform::kIdCancel});
    EXPECT_EQ(project.title_block(), 0);
    EXPECT_EQ(on.m().records.title_block.field(0), "Text 1");

    // The frame mode is the check box's state at OK.
    struct Checking : platform::Dialogs {
        int run(const platform::DialogTemplate& t, const platform::DialogProc& proc) override {
            platform::FakeDialogControls c(t);
            proc(c, platform::DialogEvent::init, 0);
            c.set_checked(project_ids::kFrameMode, !c.checked(project_ids::kFrameMode));
            proc(c, platform::DialogEvent::command, platform::kIdOk);
            return c.result();
        }
    } checking;
    ProjectDialogs toggling(on.m(), checking);
    EXPECT_EQ(toggling.title_block(), 1);
    EXPECT_EQ(on.m().settings.values().frame_mode, 1);
}

// Every template of the settings dialogs, in each language: no id twice (a second
// control of an id could never be reached), every control inside the dialog, and the
// buttons in the language.
TEST(SettingsTemplates, IdsUniqueAndControlsInside) {
    ModelOn on(7);
    ScriptedDialogs dialogs;
    DeviceSelection selection(on.m());
    DeviceParameterDialogs parameters(on.m());
    ProjectDialogs project(on.m(), dialogs);
    const char* const cancel[3] = {"Abbrechen", "Cancel", "Abandonner"};
    for (int lang = 0; lang < 3; ++lang) {
        on.m().language = lang;
        for (const auto& t : {selection.device_selection_template(), parameters.basic_settings_template(),
                              parameters.can_parameter_template(), parameters.device_parameter_template(),
                              parameters.device_parameter_n_template(), project.project_info_template(),
                              project.title_block_template()}) {
            std::set<int> ids;
            for (const auto& c : t.controls) {
                if (c.id != 0) {
                    EXPECT_TRUE(ids.insert(c.id).second) << t.id << " id " << c.id;
                }
                EXPECT_LE(c.x + c.width, t.width) << t.id << " id " << c.id;
                EXPECT_LE(c.kind == platform::ControlKind::combo ? c.y + 14 : c.y + c.height, t.height)
                    << t.id << " id " << c.id;
            }
            EXPECT_TRUE(ids.count(platform::kIdOk)) << t.id;
            const auto it = std::find_if(t.controls.begin(), t.controls.end(),
                                         [](const auto& c) { return c.id == platform::kIdCancel; });
            ASSERT_NE(it, t.controls.end()) << t.id;
            EXPECT_EQ(it->text, cancel[lang]) << t.id;
        }
    }
}

} // namespace
} // namespace zm::settings
