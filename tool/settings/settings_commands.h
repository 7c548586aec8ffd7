#pragma once
// The commands of the settings dialogs and the variable list: 15 CAN parameters, 523
// device selection, 533 project info, 536 basic settings, 539 device parameters and
// 549 the variable list.
#include <functional>

#include "platform/ui/cursor.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "tool/model/command_router.h"
#include "tool/model/model.h"

namespace zm::settings {

struct SettingsServices {
    model::Model& model;
    platform::Dialogs& dialogs;
    platform::FileDialogs& files;
    // The message window is hidden before the device selection opens.
    std::function<void()> hide_messages;
    // Sends a command through the dispatcher (the repaint after a dialog).
    std::function<void(int command)> send_command;
    // Told after each of these commands ran.
    std::function<void(int command)> done;
    // The wait cursor while the variable list is written; none: no cursor change.
    platform::Cursors* cursors = nullptr;
};

// Registers the six commands; their handlers keep the services.
void register_settings_commands(editor::CommandRouter& router, SettingsServices services);

} // namespace zm::settings
