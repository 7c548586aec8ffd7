#pragma once
// What the settings dialogs share: a template being laid out, and a text in the
// language of the user interface.
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace zm::settings {

// The names every settings dialog uses.
using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;
using platform::kIdCancel;
using platform::kIdOk;

// German, English and French; a language outside 0 to 2 reads as English.
const char* pick(int language, const char* german, const char* english, const char* french);
// String n of the table in the language, as bytes.
std::string text(int language, int n);

struct TemplateBuilder {
    platform::DialogTemplate t;
    TemplateBuilder(int id, std::string caption, int width, int height);
    TemplateBuilder& add(platform::ControlKind kind, int id, std::string text, int x, int y, int w, int h,
                         bool tells_leave = false);
    // OK and Cancel in the language, side by side from (x, y).
    TemplateBuilder& ok_cancel(int language, int x, int y);
};

// Fills a list control and selects an entry (-1: none).
void fill_list(platform::DialogControls& c, int id, const std::vector<std::string>& entries, int selection);

} // namespace zm::settings
