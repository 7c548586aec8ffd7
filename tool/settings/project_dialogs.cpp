/*
 * Two dialogs edit the project record, the title block and the frame mode directly in the model.
 * On init a dialog procedure copies the model into the controls; OK copies the controls back and
 * ends the dialog with 1, while Cancel ends it with 0 and copies nothing. The project info dialog
 * can open the title-block dialog from its button, and the inner one then runs through its own
 * init and OK before the outer one goes on.
 */
#include "tool/settings/project_dialogs.h"

#include "tool/model/project_info.h"
#include "tool/model/title_block.h"
#include "tool/settings/dialog_texts.h"

namespace zm::settings {

namespace {

namespace ids = project_ids;

} // namespace

platform::DialogTemplate ProjectDialogs::project_info_template() const {
    const int lang = m_.language;
    TemplateBuilder b(5001, pick(lang, "Projektinfo", "Project info", "Info projet"), 300, 210);
    // Places one label and its edit field as a row. The label sits 2 units lower, so that its 9
    // units of height stand roughly centred beside the 12 of the field.
    const auto field = [&](const char* de, const char* en, const char* fr, int id, int y) {
        b.add(ControlKind::label, 0, pick(lang, de, en, fr), 6, y + 2, 80, 9);
        b.add(ControlKind::edit, id, "", 90, y, 204, 12);
    };
    field("Projektname", "Project name", "Nom du projet", ids::kName, 6);
    field("Version", "Version", "Version", ids::kVersion, 22);
    field("Letzte \xC4nderung", "Last change", "Derni\xE8re modification", ids::kChangeDate, 38);
    field("Bearbeiter", "Operator", "Op\xE9rateur", ids::kOperator, 54);
    field("Bedienversion", "Operating version", "Version d'exploitation", ids::kOperatingVersion, 70);
    b.add(ControlKind::label, 0, pick(lang, "Beschreibung", "Description", "Description"), 6, 88, 80, 9)
        .add(ControlKind::text_box, ids::kDescription, "", 6, 98, 288, 86)
        .add(ControlKind::button, ids::kFrameHeader, pick(lang, "Zeichnungskopf", "Frame header", "Cartouche"), 6,
             190, 70, 14)
        .ok_cancel(lang, 188, 190);
    return b.t;
}

int ProjectDialogs::project_info_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& p = m_.records.project_info;
    if (e == DialogEvent::init) {
        // A date that is already there is kept. An empty one is set in the model before the fields
        // are filled, so Cancel does not take it back.
        if (p.info.change_date.empty()) {
            p.set_change_date_now(m_.language);
        }
        c.set_text(ids::kName, p.info.name);
        c.set_text(ids::kVersion, p.info.version);
        c.set_text(ids::kChangeDate, p.info.change_date);
        c.enable(ids::kChangeDate, false);
        c.set_text(ids::kDescription, p.info.description);
        c.set_text(ids::kOperator, p.info.operator_name);
        c.set_value(ids::kOperatingVersion, m_.versions.get_operating_version());
        c.enable(ids::kOperatingVersion, false);
        return 1;
    }
    // Returning 0 tells the caller that the event was not handled here; the handled cases return
    // 1.
    if (e != DialogEvent::command) {
        return 0;
    }
    switch (id) {
    case kIdOk:
        // The change date and the operating version are not read back, because their fields are
        // disabled and merely show the model's values.
        p.info.name = model::project_field_text(c.text(ids::kName));
        p.info.version = model::project_field_text(c.text(ids::kVersion));
        p.info.operator_name = model::project_field_text(c.text(ids::kOperator));
        p.info.description = model::description_text(c.text(ids::kDescription));
        c.end(1);
        return 1;
    case kIdCancel:
        c.end(0);
        return 1;
    case ids::kFrameHeader:
        title_block();
        return 1;
    default:
        return 0;
    }
}

platform::DialogTemplate ProjectDialogs::title_block_template() const {
    const int lang = m_.language;
    TemplateBuilder b(5010, pick(lang, "Zeichnungskopf", "Frame header", "Cartouche"), 360, 176);
    // The field number is also the offset of the control, so field 5 becomes control 1005. In the
    // project info dialog the same number is another field, so an id has meaning only together
    // with its dialog.
    const auto edit = [&](int field, int x, int y) {
        b.add(ControlKind::edit, ids::kFirstTitleField + field, "", x, y, 80, 12);
    };
    const auto label = [&](const char* de, const char* en, const char* fr, int x, int y, int width = 44) {
        b.add(ControlKind::label, 0, pick(lang, de, en, fr), x, y + 2, width, 9);
    };
    // Left: description and project; right: the fields "=", "+" and "D-NR.:".
    label("Beschreibung", "Description", "Description", 6, 6, 48);
    edit(0, 56, 6);
    edit(1, 56, 20);
    label("Projekt", "Project", "Projet", 6, 38, 48);
    edit(2, 56, 38);
    edit(3, 56, 52);
    edit(5, 56, 66);
    label("=", "=", "=", 190, 6);
    edit(6, 236, 6);
    label("+", "+", "+", 190, 20);
    edit(7, 236, 20);
    label("D-NR.:", "D-NR.:", "D-NR.:", 190, 34);
    edit(8, 236, 34);
    // The change history: change letter, date and name of three rows.
    label("\xC4nderung", "Change", "Modification", 6, 84);
    label("Datum", "Date", "Date", 96, 84);
    label("Name", "Name", "Nom", 186, 84);
    const char* const letters[3] = {"c", "b", "a"};
    // The three columns use field numbers three apart. Row 0, letter c, has fields 10, 13 and 16;
    // row 2, letter a, has 12, 15 and 18 at y = 96 + 2 * 14 = 124.
    for (int row = 0; row < 3; ++row) {
        const int y = 96 + row * 14;
        b.add(ControlKind::label, 0, letters[row], 6, y + 2, 8, 9);
        edit(10 + row, 14, y);
        edit(13 + row, 96, y);
        edit(16 + row, 186, y);
    }
    label("Datum:", "Date:", "Date :", 190, 52);
    edit(19, 236, 52);
    label("Bearb.:", "Operator.:", "Op\xE9r. :", 270, 84);
    edit(20, 270, 96);
    label("Gepr.:", "Ceck.:", "V\xE9rif. :", 270, 110);
    edit(21, 270, 122);
    label("Norm:", "Standard:", "Norme :", 190, 66);
    edit(22, 236, 66);
    b.add(ControlKind::check, ids::kFrameMode, pick(lang, "Frame benutzen", "Frame useing", "Utiliser le cadre"), 6, 154,
          120, 10)
        .ok_cancel(lang, 244, 154);
    return b.t;
}

int ProjectDialogs::title_block_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& title = m_.records.title_block;
    if (e == DialogEvent::init) {
        for (int i = 0; i < model::kTitleFields; ++i) {
            // The loops here and at OK go by field number, not by the layout. A number that
            // is_stored_title_field accepts therefore needs an edit control in the template.
            if (model::is_stored_title_field(i)) {
                c.set_text(ids::kFirstTitleField + i, std::string(title.field(i)));
            }
        }
        c.set_checked(ids::kFrameMode, m_.settings.values().frame_mode != 0);
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    if (id == kIdOk) {
        // Entries of fields that are not stored stay empty strings in the array handed to
        // set_fields.
        std::array<std::string, model::kTitleFields> texts;
        for (int i = 0; i < model::kTitleFields; ++i) {
            if (model::is_stored_title_field(i)) {
                texts[static_cast<std::size_t>(i)] = c.text(ids::kFirstTitleField + i);
            }
        }
        title.set_fields(texts);
        // The frame mode belongs to the settings, not to the title block. Any value but 0 shows as
        // checked, and OK stores it as 1 or 0.
        m_.settings.values().frame_mode = c.checked(ids::kFrameMode) ? 1 : 0;
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    return 0;
}

int ProjectDialogs::project_info() {
    // The template is built anew for each run, so it follows the language the model has at that
    // moment.
    return dialogs_.run(project_info_template(),
                        [this](DialogControls& c, DialogEvent e, int id) { return project_info_dialog_proc(c, e, id); });
}

int ProjectDialogs::title_block() {
    return dialogs_.run(title_block_template(),
                        [this](DialogControls& c, DialogEvent e, int id) { return title_block_dialog_proc(c, e, id); });
}

} // namespace zm::settings
