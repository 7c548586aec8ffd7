#pragma once
// Start-up of the engineering tool once the Qt application exists, in the documented
// order: dialog library, settings, block server, main window with the model set up under
// the start-up picture, menus, and the first command from the command line.
#include <memory>
#include <string>

#include "tool/app/main_window.h"
#include "tool/shell/shell.h"

namespace zm::editor {

// The main window shown, or nullptr when start-up failed (the reason was shown).
// splash false leaves the start-up picture out (tests, benchmarks).
std::unique_ptr<MainWindow> start_zmtool(Shell& shell, const std::string& command_line, bool splash);

// The start-up picture with its texts, as the splash window shows it.
QPixmap splash_with_texts(int language, qreal device_pixel_ratio);

} // namespace zm::editor
