/*
 * Converts control texts to numbers and runs dialog procedures without a screen. The fake controls
 * keep one state per control id: setters create it on demand, while readers look it up without
 * creating it and fall back to a default. The scripted runner builds such controls from a
 * template, sends the init event, then feeds its queued steps to the procedure until that ends the
 * dialog. What the dialog showed and returned is kept as a record.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <charconv>

namespace zm::platform {

// The whole text between leading and trailing blanks must be a number: " 42 " gives 42, while
// "42x", "+5", an empty text or one too large for an int gives 0 with *ok false. Callers that must
// tell a typed 0 from a bad entry need ok.
int DialogControls::value(int id, bool* ok) const {
    const std::string t = text(id);
    std::size_t b = t.find_first_not_of(' ');
    std::size_t e = t.find_last_not_of(' ');
    int v = 0;
    bool good = false;
    if (b != std::string::npos) {
        const char* first = t.data() + b;
        const char* last = t.data() + e + 1;
        auto [ptr, ec] = std::from_chars(first, last, v);
        good = ec == std::errc() && ptr == last;
    }
    if (ok) {
        *ok = good;
    }
    return good ? v : 0;
}

void DialogControls::set_value(int id, int value) { set_text(id, std::to_string(value)); }

std::vector<int> DialogControls::list_selections(int id) const {
    const int i = list_selection(id);
    return i >= 0 ? std::vector<int>{i} : std::vector<int>{};
}

FakeDialogControls::FakeDialogControls(const DialogTemplate& dialog) {
    for (const auto& c : dialog.controls) {
        // Controls that share an id share one state, so the last one's text stays.
        controls_[c.id].text = c.text;
    }
}

FakeDialogControls::State& FakeDialogControls::at(int id) { return controls_[id]; }

std::string FakeDialogControls::text(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? std::string() : it->second.text;
}
void FakeDialogControls::set_text(int id, const std::string& text) { at(id).text = text; }
bool FakeDialogControls::checked(int id) const {
    auto it = controls_.find(id);
    return it != controls_.end() && it->second.checked;
}
void FakeDialogControls::set_checked(int id, bool checked) { at(id).checked = checked; }
void FakeDialogControls::add_list_item(int id, const std::string& text) { at(id).list.push_back(text); }
void FakeDialogControls::clear_list(int id) {
    at(id).list.clear();
    // Selections are indices into the list and would point at nothing once it is empty.
    at(id).selections.clear();
}
int FakeDialogControls::list_selection(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() || it->second.selections.empty() ? -1 : it->second.selections.front();
}
std::vector<int> FakeDialogControls::list_selections(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? std::vector<int>{} : it->second.selections;
}
void FakeDialogControls::set_list_selection(int id, int index) {
    at(id).selections = index >= 0 ? std::vector<int>{index} : std::vector<int>{};
}
void FakeDialogControls::select_entries(int id, std::vector<int> entries) {
    // Sorted so that list_selection, which takes the front, returns the lowest index: entries 4, 1
    // give 1.
    std::sort(entries.begin(), entries.end());
    at(id).selections = std::move(entries);
}
void FakeDialogControls::enable(int id, bool enabled) { at(id).enabled = enabled; }
bool FakeDialogControls::enabled(int id) const {
    auto it = controls_.find(id);
    // An id without a state counts as enabled, and likewise as shown.
    return it == controls_.end() || it->second.enabled;
}
bool FakeDialogControls::shown(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() || it->second.shown;
}
bool FakeDialogControls::paint(int id, DrawingContext& dc, int width, int height) const {
    auto it = controls_.find(id);
    if (it == controls_.end() || !it->second.paint) {
        return false;
    }
    it->second.paint(dc, width, height);
    return true;
}
std::pair<int, int> FakeDialogControls::selected_text(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? std::pair{-1, 0} : it->second.selection_range;
}
std::pair<std::optional<Rgb>, std::optional<Rgb>> FakeDialogControls::colours(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? std::pair<std::optional<Rgb>, std::optional<Rgb>>{} : it->second.colours;
}
int FakeDialogControls::repaints(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? 0 : it->second.repaints;
}
const std::vector<std::string>& FakeDialogControls::list(int id) const {
    // The function returns a reference, so the empty list must outlive the call.
    static const std::vector<std::string> empty;
    auto it = controls_.find(id);
    return it == controls_.end() ? empty : it->second.list;
}

int ScriptedDialogs::run(const DialogTemplate& dialog, const DialogProc& proc) {
    FakeDialogControls controls(dialog);
    proc(controls, DialogEvent::init, 0);
    // Taken after init, so it holds the texts the procedure filled in, not just those of the
    // template.
    std::map<int, std::string> opened;
    for (const auto& c : dialog.controls) {
        opened[c.id] = controls.text(c.id);
    }
    // A procedure that never ends its dialog would loop forever in a test: cap the presses.
    for (int guard = 0; !controls.ended() && guard < 100; ++guard) {
        Step step;
        if (!steps_.empty()) {
            // The step leaves the queue before the procedure runs: a dialog opened from within on
            // the same object takes the next step, and its record is stored before the outer one.
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        // Texts and selections are in place before while_open looks at the dialog and before the
        // procedure gets the event that reads them.
        for (const auto& [id, text] : step.texts) {
            controls.set_text(id, text);
        }
        for (const auto& [id, index] : step.selections) {
            controls.set_list_selection(id, index);
        }
        if (step.while_open) {
            step.while_open();
        }
        proc(controls, step.event, step.press);
    }
    Record record{dialog.id, {}, controls.result(), dialog, std::move(opened)};
    for (const auto& c : dialog.controls) {
        record.texts[c.id] = controls.text(c.id);
    }
    shown_.push_back(std::move(record));
    return controls.result();
}

} // namespace zm::platform
