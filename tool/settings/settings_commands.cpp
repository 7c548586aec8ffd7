#include "tool/settings/settings_commands.h"

#include <memory>

#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/variable_list.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/settings/project_dialogs.h"

namespace zm::settings {

namespace {

namespace cmd = editor::cmd;
using editor::Command;

struct SettingsCommands {
    explicit SettingsCommands(SettingsServices s) : s(std::move(s)) {}
    SettingsServices s;
    DeviceSelection selection{s.model};
    DeviceParameterDialogs parameters{s.model};
    ProjectDialogs project{s.model, s.dialogs};

    void repaint() {
        if (s.send_command) {
            s.send_command(cmd::kRepaint);
        }
    }
    void modified() { s.model.project.set_project_modified(1); }

    void device_selection() {
        if (s.hide_messages) {
            s.hide_messages();
        }
        if (selection.run(s.dialogs) == 1) {
            s.model.param_library.version_changed(s.model.versions.get_operating_version());
            modified();
        }
        repaint();
    }
    void can_parameters() {
        if (parameters.can_parameters(s.dialogs) == 1) {
            modified();
        }
        repaint();
    }
    void variable_list() {
        platform::FileDialogRequest request;
        request.save = true;
        request.filters = {{"Text(*.txt)", "*.txt"}};
        request.default_extension = "txt";
        request.overwrite_prompt = true;
        const auto path = s.files.choose(request, "*.txt");
        if (path) {
            const platform::WaitCursor wait(s.cursors);
            // Nothing is reported, as for the other exports of this kind.
            model::write_variable_list(s.model, platform::with_default_extension(*path, "txt"));
        }
    }
};

} // namespace

void register_settings_commands(editor::CommandRouter& router, SettingsServices services) {
    auto state = std::make_shared<SettingsCommands>(std::move(services));
    const auto add = [&](int id, void (*run)(SettingsCommands&)) {
        router.add(id, [state, run](const Command& c) {
            run(*state);
            if (state->s.done) {
                state->s.done(c.id);
            }
        });
    };
    add(cmd::kCanParameters, [](SettingsCommands& c) { c.can_parameters(); });
    add(cmd::kDeviceSelection, [](SettingsCommands& c) { c.device_selection(); });
    add(cmd::kProjectInfo, [](SettingsCommands& c) {
        if (c.project.project_info() == 1) {
            c.modified();
        }
    });
    add(cmd::kBasicSettings, [](SettingsCommands& c) {
        c.parameters.basic_settings(c.s.dialogs);
        c.repaint();
    });
    add(cmd::kDeviceParameter, [](SettingsCommands& c) {
        c.parameters.device_parameters(c.s.dialogs);
        c.repaint();
    });
    add(cmd::kVariablesList, [](SettingsCommands& c) { c.variable_list(); });
}

} // namespace zm::settings
