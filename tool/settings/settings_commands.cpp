/*
 * Six editor commands are tied here to the settings dialogs and to the export of the variable
 * list. One shared object holds the services and the dialog objects, and the registered handlers
 * keep it alive. A command runs its dialog, marks the project modified where the result calls for
 * it, asks for a repaint where one is needed, and is then reported to the done callback.
 */
#include "tool/settings/settings_commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/os/output_file.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/file_reasons.h"
#include "tool/model/variable_list.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/settings/project_dialogs.h"

namespace zm::settings {

namespace {

namespace cmd = editor::cmd;
using editor::Command;

// The order of the members matters: s must come before the dialog objects, because their
// initialisers take the model and the dialogs from it.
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
            // OK may have changed the operating version, so the parameter library is told the
            // current one before the repaint.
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
        const auto chosen = s.files.choose(request, "*.txt");
        if (!chosen) {
            return;
        }
        // The extension is added before the write test, so that the test and the writing use the
        // same path.
        const std::string path = platform::with_default_extension(*chosen, "txt");
        const int language = s.model.language;
        // Refused and told as the other exports refuse a file: a write-protected one with
        // Save's box, any other with the file and why.
        if (platform::write_protected(path)) {
            s.model.prompt.ask(
                platform::string_box(language, 152, 159, platform::Buttons::ok, platform::Icon::warning));
            return;
        }
        platform::OsError error;
        // The result is kept outside the inner block. That block ends the wait cursor before a
        // message box can open.
        bool written = false;
        {
            const platform::WaitCursor wait(s.cursors);
            written = model::write_variable_list(s.model, path, &error);
        }
        if (!written) {
            std::fprintf(stderr, "ZMTOOL: %s\n", error.message.c_str());
            s.model.prompt.ask({std::string(platform::load_string(language, 63)),
                                model::unwritable_file_text(language, path, error), platform::Buttons::ok,
                                platform::Icon::error});
        }
    }
};

} // namespace

void register_settings_commands(editor::CommandRouter& router, SettingsServices services) {
    // The handlers share one state, so what a dialog object keeps between runs is seen by the next
    // command as well.
    auto state = std::make_shared<SettingsCommands>(std::move(services));
    // The command is given as a plain function pointer, so the functions passed in cannot capture
    // anything and must reach everything through the state.
    const auto add = [&](int id, void (*run)(SettingsCommands&)) {
        router.add(id, [state, run](const Command& c) {
            run(*state);
            // Also told after a cancelled dialog, since the handler does not look at the outcome.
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
