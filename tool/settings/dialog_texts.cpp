/*
 * Dialog templates are put together here by chained calls: the builder collects the controls in t,
 * in the order they are added, and the caller takes t when the layout is complete.
 */
#include "tool/settings/dialog_texts.h"

#include "platform/ui/strings.h"

namespace zm::settings {

const char* pick(int language, const char* german, const char* english, const char* french) {
    return language == 0 ? german : (language == 2 ? french : english);
}

std::string text(int language, int n) { return std::string(platform::load_string(language, n)); }

TemplateBuilder::TemplateBuilder(int id, std::string caption, int width, int height) {
    t.id = id;
    t.caption = std::move(caption);
    t.width = width;
    t.height = height;
}

TemplateBuilder& TemplateBuilder::add(ControlKind kind, int id, std::string text, int x, int y, int w, int h,
                                      bool tells_leave) {
    t.controls.push_back({kind, id, std::move(text), x, y, w, h, tells_leave});
    return *this;
}

// Cancel starts 56 units right of OK, which is the button width of 50 and a gap of 6.
TemplateBuilder& TemplateBuilder::ok_cancel(int language, int x, int y) {
    add(ControlKind::default_button, platform::kIdOk, "OK", x, y, 50, 14);
    return add(ControlKind::button, platform::kIdCancel, pick(language, "Abbrechen", "Cancel", "Abandonner"), x + 56,
               y, 50, 14);
}

// Clearing first lets a repeated call replace the entries; the selection comes last because its
// index counts the new ones.
void fill_list(platform::DialogControls& c, int id, const std::vector<std::string>& entries, int selection) {
    c.clear_list(id);
    for (const auto& e : entries) {
        c.add_list_item(id, e);
    }
    c.set_list_selection(id, selection);
}

} // namespace zm::settings
