#pragma once
// The shell's resource tables: the main menu of each language, accelerator table 125 and
// the toolbar's button table.
#include <array>

#include "platform/ui/menu.h"

namespace zm::editor {

// The main menu of the language as its template holds it (0 German, 1 English, 2 French;
// any other value counts as German).
platform::MenuBar main_menu_template(int language);

// Top-level positions of the menu bar.
inline constexpr int kFilePopup = 0;
inline constexpr int kEditPopup = 1;
inline constexpr int kFunctionsPopup = 2;
inline constexpr int kFixedFunctionsPopup = 3;

// A key of the accelerator table: a letter 'A'..'Z', or one of the keys below.
enum class AccelKey { letter, del, f2, f3, f4, f5, f6, f7, f9, f11, f12 };
struct Accelerator {
    AccelKey key;
    char letter; // for AccelKey::letter
    bool ctrl;
    int command;
};
inline constexpr int kAcceleratorCount = 38;
extern const std::array<Accelerator, kAcceleratorCount> kMainAccelerators;

enum class ButtonStyle { button, separator, check };
struct ToolbarButton {
    int command;
    bool enabled;
    bool hidden;
    ButtonStyle style;
    int image;
};
inline constexpr int kToolbarButtons = 24;
inline constexpr int kToolbarImages = 24;
// The pictures two check buttons swap with their state.
inline constexpr int kEditOnImage = 7;
inline constexpr int kEditOffImage = 8;
inline constexpr int kSurveyOnImage = 20;
inline constexpr int kSurveyImage = 21;
extern const std::array<ToolbarButton, kToolbarButtons> kToolbarTable;

} // namespace zm::editor
