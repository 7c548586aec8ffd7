#pragma once
// Qt's own texts (the buttons of boxes, the file and print dialogs) in the program's
// language: 0 German, 1 English, 2 French.
namespace zm::platform {

// Replaces the Qt translation loaded before; English and an unknown language load none.
// False when the language's translation is not installed: Qt's texts stay English.
bool use_qt_language(int language);

} // namespace zm::platform
