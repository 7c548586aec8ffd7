/*
 * Lets the user change a block's parameters, number, sample time and texts. The command entry
 * picks, by block number and type, a selection dialog for a pin's reference, the rename command,
 * the parameter library or the built-in dialog. The dialog procedures work on the model's
 * parameter context: values are prepared there for one block, shown in the fields, read back and
 * checked, and reach the block's table row in an edit begun after OK. The context holds one choice
 * list at a time, so the list of a value must be loaded before that value is shown or picked.
 */
#include "tool/sheet/dialogs/param_dialog.h"

#include <algorithm>
#include <cctype>

#include "platform/draw/drawing_context.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/diagram/block_symbols.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"
#include "tool/model/module_check.h"
#include "tool/model/param_check.h"

namespace zm::editor {

namespace {

using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;
using platform::DialogTemplate;
using platform::kIdCancel;
using platform::kIdOk;
namespace ids = model::param_ids;

// Gives back an owned string, so that c_str() on the result holds to the end of the formatting
// call it is used in.
std::string str(int language, int n) { return std::string(platform::load_string(language, n)); }

// Characters of a text field looked at while it is typed or shown wrong: as many as the
// field takes.
constexpr std::size_t kTypedTextScan = 79;

// A text as its field shows it: the blanks that fill it to its length are no part of it,
// and words typed behind them would fall beyond what is kept.
std::string shown_text(std::string text) {
    // For an empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

ParamDialogs::ParamDialogs(SheetEditor& editor, platform::Dialogs& dialogs) : editor_(editor), dialogs_(dialogs) {}

int ParamDialogs::edited_block_type() { return m().params.block_type(); }

// The geometry is placed first, so that the repaint draws from the new positions. Without a
// command handler only the placing is done.
void ParamDialogs::repaint() {
    editor_.sheet().place_all_geometry();
    if (editor_.send_command) {
        editor_.send_command(cmd::kRepaint);
    }
}

// ---- selection dialog 5014 ----

DialogTemplate ParamDialogs::choice_template() const {
    DialogTemplate t;
    // The language selects the thousand: language 0 gives 5014, language 1 gives 6014.
    t.id = editor_.sheet().model().language * 1000 + 5014;
    t.caption = "Selection dialog";
    t.width = 220;
    t.height = 80;
    const int lang = editor_.sheet().model().language;
    t.controls = {
        {ControlKind::combo, choice_ids::kList, "", 6, 6, 208, 120},
        {ControlKind::label, choice_ids::kText, "", 6, 26, 208, 24},
        {ControlKind::default_button, kIdOk, "OK", 50, 58, 50, 14},
        {ControlKind::button, kIdCancel, str(lang, 262), 120, 58, 50, 14},
    };
    // A position with a 0 in either coordinate counts as not set, and the template then carries
    // none.
    if (position_.first != 0 && position_.second != 0) {
        t.screen_position = position_;
    }
    return t;
}

// Runs on the choice list loaded in the context beforehand; the position in the combo box is also
// the index into that list, so the entries must be added in list order and not sorted. The pick is
// handed back as the context's current choice. Returns 1 for an event dealt with and 0 for others.
int ParamDialogs::choice_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& ctx = m().params;
    const auto& list = ctx.choice_list();
    const int lang = m().language;
    const auto describe = [&](int index) {
        const auto& entry = list[static_cast<std::size_t>(index)];
        c.set_text(choice_ids::kText,
                   platform::format_c("%s=%d : %s", str(lang, 65).c_str(), entry.value, entry.long_text.c_str()));
    };
    if (e == DialogEvent::init) {
        c.clear_list(choice_ids::kList);
        for (const auto& entry : list) {
            c.add_list_item(choice_ids::kList, entry.short_name);
        }
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const model::choice_entry& x) { return x.value == ctx.current_choice(); });
        if (it != list.end()) {
            c.set_list_selection(choice_ids::kList, static_cast<int>(it - list.begin()));
            describe(static_cast<int>(it - list.begin()));
        } else if (!list.empty()) {
            // The present value is not in the list: the first entry becomes the current choice at
            // once, before OK. Callers therefore use the current choice only when the dialog has
            // ended with 1.
            ctx.set_current_choice(list.front().value);
            c.set_list_selection(choice_ids::kList, 0);
        }
        return 1;
    }
    if (id == choice_ids::kList) {
        const int sel = c.list_selection(choice_ids::kList);
        if (sel >= 0 && sel < static_cast<int>(list.size())) {
            describe(sel);
        }
        return 1;
    }
    if (id == kIdOk) {
        const int sel = c.list_selection(choice_ids::kList);
        // With nothing selected the index is -1 and the current choice stays as it was, but the
        // dialog still ends as accepted.
        if (sel >= 0 && sel < static_cast<int>(list.size())) {
            ctx.set_current_choice(list[static_cast<std::size_t>(sel)].value);
        }
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    return 0;
}

bool ParamDialogs::run_choice_dialog() {
    // The template is built before the position is reset: the position serves for one opening and
    // must be set again for the next.
    const DialogTemplate t = choice_template();
    position_ = {0, 0};
    return dialogs_.run(t, [this](DialogControls& c, DialogEvent e, int id) { return choice_dialog_proc(c, e, id); }) ==
           1;
}

// ---- the tool's own parameter dialog ----

std::optional<model::ParamTemplate> ParamDialogs::parameter_template(bool online) {
    // Builds the layout for the type the context was prepared for, so the block's values must be
    // prepared first. The result is empty when no layout could be built, and the kept copy is then
    // empty too, which makes the help texts blank.
    auto& ctx = m().params;
    auto t = model::build_parameter_dialog_template(m(), ctx.type_index(), online);
    if (t) {
        t->dialog.id = m().language * 1000 + 5000;
        // Outside the layout's memory budget: the symbol needs no template item.
        t->dialog.controls.push_back(
            {ControlKind::picture, ids::kSymbol, "", 0, 0, t->symbol_area_width, t->symbol_area_height});
    }
    // Kept for the help line.
    template_ = t;
    return t;
}

// Shows value i by its short name. The list loaded in the context must be the one of value i, or a
// name of another list would appear. A value the list does not hold is shown as its number, 7 as
// "?>7<?".
void ParamDialogs::show_choice_text(DialogControls& c, int i) {
    const auto& ctx = m().params;
    const std::int32_t v = ctx.int_values()[static_cast<std::size_t>(i)];
    const auto& list = ctx.choice_list();
    const auto it = std::find_if(list.begin(), list.end(), [&](const model::choice_entry& x) { return x.value == v; });
    c.set_text(int_id(i), it != list.end() ? it->short_name : platform::format_c("?>%d<?", v));
}

namespace {

// Kind and index within the kind of int value i.
std::pair<int, int> int_kind(const model::ParamContext& ctx, int i) {
    // The int values hold the parameters first and the configuration values behind them: with 3
    // parameters, i = 2 is parameter 2 and i = 4 is configuration value 1.
    return i < ctx.short_params() ? std::pair{ZB84_SHORT_PARAM, i} : std::pair{ZB84_SHORT_CONFIG, i - ctx.short_params()};
}

} // namespace

// Takes the current choice as value i. The value is set before the fields are read, since reading
// skips the choice values and passes all values on together; the list is loaded again only after
// that, and the field then shows the name from it.
void ParamDialogs::choice_taken(DialogControls& c, int i) {
    auto& ctx = m().params;
    ctx.set_int_value(i, ctx.current_choice());
    read_dialog_values(c);
    const auto [kind, index] = int_kind(ctx, i);
    ctx.load_param_choice_list(kind, index);
    show_choice_text(c, i);
    // A new block in a reference pair: its value number's list is the new block's.
    if (model::TableServices::has_block_list(ctx.block_type()) && index % 2 == 0 &&
        i + 1 < static_cast<int>(ctx.int_values().size()) && int_kind(ctx, i + 1).first == kind) {
        // In a pair the even index is the block and the odd one behind it the number. Both must be
        // of the same kind: with 3 parameters, i = 2 has an even index, but i + 1 is already
        // configuration value 0 and no partner. The list of value i is loaded again at the end,
        // because loading the partner's has replaced it.
        ctx.load_param_choice_list(kind, index + 1);
        show_choice_text(c, i + 1);
        ctx.load_param_choice_list(kind, index);
    }
    editor_.sheet().place_all_geometry();
}

// Called for each command of a choice field. A text starting with "<" is a raw number being typed
// and has no effect until its closing "<" is there; any other text, an empty one included, opens
// the selection dialog, and Cancel there puts the name of the unchanged value back.
void ParamDialogs::choice_typed(DialogControls& c, int i) {
    auto& ctx = m().params;
    const std::string text = c.text(int_id(i));
    const auto [kind, index] = int_kind(ctx, i);
    if (!text.empty() && text[0] == '<') {
        // A raw number between two "<": taken as typed, without the list.
        for (std::size_t p = 1; p < text.size() && p < 9; ++p) {
            // The closing "<" may stand at index 8 at the latest, so at most 7 digits are taken. A
            // character that is neither a digit nor "<", a minus sign among them, ends the attempt
            // and leaves the value alone.
            if (text[p] == '<') {
                int v = 0;
                // The scan stops at the second "<": "<42<" gives 42. "<<" has no digits, so
                // nothing is read and the value stays.
                if (platform::scan_c(text.c_str(), "<%d", &v) == 1) {
                    ctx.set_int_value(i, v);
                    read_dialog_values(c);
                    ctx.load_param_choice_list(kind, index);
                    show_choice_text(c, i);
                }
                return;
            }
            if (std::isdigit(static_cast<unsigned char>(text[p])) == 0) {
                return;
            }
        }
        return;
    }
    ctx.load_param_choice_list(kind, index);
    // The selection dialog opens on the value the block has now, not on the text just typed.
    ctx.set_current_choice(ctx.int_values()[static_cast<std::size_t>(i)]);
    if (run_choice_dialog()) {
        choice_taken(c, i);
    } else {
        show_choice_text(c, i);
    }
}

// Brings the context up to what the fields show, writes the texts of floats and texts back as they
// were understood, and passes all values on at the end. It runs for a test and after each taken
// choice as well as for OK, so the context may already differ from the table row when the dialog
// is cancelled.
void ParamDialogs::read_dialog_values(DialogControls& c) {
    auto& ctx = m().params;
    const int lang = m().language;
    const int type = ctx.block_type();
    for (int i = 0; i < static_cast<int>(ctx.int_values().size()); ++i) {
        // A choice field shows a name and not a number; reading it as an int would destroy the
        // value, which was set when the choice was taken.
        if (ctx.is_choice()[static_cast<std::size_t>(i)] == 0) {
            ctx.set_int_value(i, model::read_int_field(c.text(int_id(i))));
        }
    }
    for (int i = 0; i < static_cast<int>(ctx.float_values().size()); ++i) {
        const std::string text = c.text(ids::kFirstFloat + i);
        // An emptied float field keeps the value it had, and the field stays empty.
        if (text.empty()) {
            continue;
        }
        const model::FloatField f = model::read_float_field(text, type, i, lang);
        ctx.set_float_value(i, f.value);
        // The field then shows the text belonging to the value taken, which need not be the text
        // that was typed.
        c.set_text(ids::kFirstFloat + i, f.text);
    }
    for (int i = 0; i < ctx.text_count(); ++i) {
        const std::string text = c.text(ids::kFirstText + i).substr(0, model::kParamTextLength);
        ctx.set_text_value(i, text);
        c.set_text(ids::kFirstText + i, shown_text(ctx.text_value(i)));
    }
    // -2 stands for no slot, and then the two slot fields are not read. Otherwise they follow the
    // texts: with 2 texts the int field is kFirstText + 2 and the float field kFirstText + 3.
    if (ctx.value_slot() != -2) {
        const int n = ctx.text_count();
        std::string w = c.text(ids::kFirstText + n + 1);
        // A decimal comma is accepted, so "1,5" is read as 1.5. A text that is no number leaves
        // the float at 0.
        std::replace(w.begin(), w.end(), ',', '.');
        float slot_float = 0.0f;
        platform::scan_c(w.c_str(), "%f", &slot_float);
        ctx.set_slot_values(c.value(ids::kFirstText + n), slot_float);
    }
    ctx.write_values_to_server();
}

// True when no text is too long or the user accepts the cut; false keeps the dialog open. It must
// run after the check, whose warning text it shows.
bool ParamDialogs::texts_kept_whole(DialogControls& c) {
    // The check has cut the trailing blanks off the texts; what is longer than a table's
    // text loses its end, and the user is told which part is kept before it happens.
    const auto& ctx = m().params;
    // The search stops at the first text that is too long, and that one gets the focus if the user
    // goes back; the warning is asked once for all of them.
    int first_cut = -1;
    for (int i = 0; i < ctx.text_count() && first_cut < 0; ++i) {
        if (ctx.text_value(i).size() > static_cast<std::size_t>(model::kTextSize)) {
            first_cut = i;
        }
    }
    if (first_cut < 0) {
        return true;
    }
    const int lang = m().language;
    if (m().prompt.ask({str(lang, 152), m().check.text_warnings(), platform::Buttons::ok_cancel,
                        platform::Icon::warning}) != platform::Answer::cancel) {
        return true;
    }
    // Back to the text, its characters beyond those kept selected.
    const int id = ids::kFirstText + first_cut;
    c.focus(id);
    const int length = static_cast<int>(c.text(id).size());
    c.select_text(id, model::kTextSize, length - model::kTextSize);
    return false;
}

// Turns the error position of the last check into a control. Negative: no error. Below 1000: index
// of an int value. 1000 to 1999: the control id itself. 2000 to 2999: a text, so 2002 is the third
// one. 3001 and 3003: the int and the float field of the slot. Other positions leave the focus
// where it is.
void ParamDialogs::focus_first_error(DialogControls& c) {
    const auto& ctx = m().params;
    const int p = m().check.error_position();
    if (p < 0) {
        return;
    }
    int id = 0;
    if (p < 1000) {
        id = int_id(p);
    } else if (p < 2000) {
        id = p;
    } else if (p == 3001 || p == 3003) {
        id = ids::kFirstText + ctx.text_count() + (p == 3003 ? 1 : 0);
    } else if (p < 3000) {
        // A text shows the character it may not hold, if that is what is wrong.
        id = ids::kFirstText + p - 2000;
        c.focus(id);
        const int bad = model::first_bad_text_char(c.text(id), kTypedTextScan);
        // The position found counts from 1, and the selection from 0: a bad character reported as
        // 3 is selected at 2. Without one the text only gets the focus.
        if (bad > 0) {
            c.select_text(id, bad - 1, 1);
        }
        return;
    } else {
        return;
    }
    c.focus(id);
    c.select_text(id, 0, static_cast<int>(c.text(id).size()));
}

// The id ranges are tested from the highest start downwards, so ints must start above texts and
// texts above floats. An id outside the help lists, such as that of a button, gives an index out
// of range and a single blank, which clears the help line.
std::string ParamDialogs::help_text(int id) const {
    if (!template_) {
        return " ";
    }
    const auto pick = [](const std::vector<std::string>& texts, int i) {
        return i >= 0 && i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : std::string(" ");
    };
    if (id >= ids::kFirstInt) {
        return pick(template_->help_a, id - ids::kFirstInt);
    }
    if (id >= ids::kFirstText) {
        return pick(template_->help_c, id - ids::kFirstText);
    }
    return pick(template_->help_b, id - ids::kFirstFloat);
}

// Reports a check result. -10000 is passed over in silence. 1 and -1 have strings of their own;
// beyond them the count is put into the text, 4 with string 196 and -3 as 3 with string 200. At 0
// the warnings on the texts, if there are any, replace the message of success.
void ParamDialogs::show_result(int result) {
    const int lang = m().language;
    if (result == -10000) {
        return;
    }
    std::string caption = str(lang, 194);
    std::string text;
    if (result > 1) {
        text = platform::format_string(lang, 196, result);
    } else if (result == 1) {
        text = str(lang, 197);
    } else if (result == 0) {
        text = str(lang, 198);
        if (!m().check.text_warnings().empty()) {
            caption = str(lang, 152);
            text = m().check.text_warnings();
        }
    } else if (result == -1) {
        text = str(lang, 199);
    } else {
        text = platform::format_string(lang, 200, -result);
    }
    m().prompt.ask({caption, text, platform::Buttons::ok, platform::Icon::information});
}

// Serves the built-in dialog from the context prepared before it opens. Init fills the fields,
// focus and leave keep the help line, and commands check typing and handle the buttons. The help
// context is 0 while the dialog is open, 120 while the sample time is picked and -1 once it
// closes.
int ParamDialogs::param_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    auto& ctx = m().params;
    const int lang = m().language;
    const int n_int = static_cast<int>(ctx.int_values().size());
    if (e == DialogEvent::init) {
        help_context_ = 0;
        for (int i = 0; i < n_int; ++i) {
            if (ctx.is_choice()[static_cast<std::size_t>(i)] != 0) {
                const auto [kind, index] = int_kind(ctx, i);
                // Loaded anew for each choice value, since the next load replaces the list.
                ctx.load_param_choice_list(kind, index);
                show_choice_text(c, i);
            } else {
                c.set_text(int_id(i), model::int_field_text(ctx.int_values()[static_cast<std::size_t>(i)], lang));
            }
        }
        for (int i = 0; i < static_cast<int>(ctx.float_values().size()); ++i) {
            c.set_text(ids::kFirstFloat + i,
                       model::float_field_text(ctx.float_values()[static_cast<std::size_t>(i)], ctx.block_type(), i, lang));
        }
        for (int i = 0; i < ctx.text_count(); ++i) {
            c.set_text(ids::kFirstText + i, shown_text(ctx.text_value(i)));
        }
        c.set_value(ids::kBlockNumber, ctx.block_number());
        c.set_text(ids::kSampleCode, std::to_string(static_cast<unsigned>(ctx.sample_code())));
        if (ctx.value_slot() != -2) {
            c.set_value(ids::kFirstText + ctx.text_count(), ctx.slot_int());
            c.set_text(ids::kFirstText + ctx.text_count() + 1, model::format_float_7(ctx.slot_float()));
        }
        const int type_index = ctx.type_index();
        // The type index is captured by value: the painter is kept by the dialog and runs after
        // this call has returned, when a reference to the local would dangle.
        c.set_painter(ids::kSymbol, [this, type_index](platform::DrawingContext& dc, int width, int height) {
            paint_symbol(dc, type_index, width, height);
        });
        int target = kIdCancel;
        // Blocks numbered from 2300 start in their first int field, or in the first text if they
        // have no ints. The others, and blocks with neither, start on Cancel.
        if (ctx.block_number() >= 2300) {
            target = n_int > 0 ? int_id(0) : ctx.text_count() > 0 ? ids::kFirstText : kIdCancel;
        }
        c.focus(target);
        return 1;
    }
    // Used both when the field gets the focus and when it sends a command. The focus then moves on
    // to OK, since the field would open the picker again each time it got the focus back. A picker
    // left without a code keeps the old one.
    const auto sample_time = [&] {
        if (sample_time_dialog) {
            help_context_ = 120;
            const auto code = sample_time_dialog(c.value(ids::kSampleCode));
            help_context_ = 0;
            if (code) {
                c.set_text(ids::kSampleCode, std::to_string(static_cast<unsigned>(*code)));
            }
            c.focus(kIdOk);
        }
        return 1;
    };
    if (e == DialogEvent::focus) {
        if (id == ids::kSampleCode) {
            return sample_time();
        }
        c.set_text(ids::kHelpLine, help_text(id));
        return 1;
    }
    if (e == DialogEvent::leave) {
        c.set_text(ids::kHelpLine, " ");
        // Only a positive context is cleared: the -1 set at closing must survive a leave event
        // that comes after it.
        if (help_context_ > 0) {
            help_context_ = 0;
        }
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    // The upper bound keeps out the slot fields, whose ids follow directly behind the texts.
    if (id >= ids::kFirstText && id < ids::kFirstText + ctx.text_count()) {
        // Checked as it is typed: the first character a text may not hold is shown.
        const std::string text = c.text(id);
        const int bad = model::first_bad_text_char(text, kTypedTextScan);
        if (bad > 0) {
            c.beep();
            c.select_text(id, bad - 1, 1);
        }
        return 1;
    }
    // Only choice fields react to typing. Plain ints are read together with the rest when the
    // values are checked or a choice is taken.
    if (id >= int_id(0) && id < int_id(n_int)) {
        if (ctx.is_choice()[static_cast<std::size_t>(id - int_id(0))] != 0) {
            choice_typed(c, id - int_id(0));
        }
        return 1;
    }
    if (id == ids::kSampleCode) {
        return sample_time();
    }
    // Shared by the test button and OK. The fields are read first, because the check works on the
    // context's values. A block number of -1 means there is none to enter, and the check is then
    // given no number. The number the check settled on goes back into the field if it differs from
    // the context's or the result is -10000.
    const auto check = [&] {
        read_dialog_values(c);
        std::optional<int> entered;
        if (ctx.block_number() != -1) {
            entered = static_cast<int>(static_cast<unsigned>(c.value(ids::kBlockNumber)));
        }
        const int result = m().check.check_block_parameters(true, entered);
        if (m().check.checked_block_number() != ctx.block_number() || result == -10000) {
            c.set_value(ids::kBlockNumber, m().check.checked_block_number());
        }
        return result;
    };
    if (id == ids::kTest) {
        const int result = check();
        show_result(result);
        if (result != 0 && result != -10000) {
            focus_first_error(c);
        }
        return 1;
    }
    if (id == kIdOk) {
        const int result = check();
        // Leaves the dialog open without a message or a change of focus.
        if (result == -10000) {
            return 1;
        }
        if (result != 0) {
            m().prompt.ask({str(lang, 194), str(lang, 195), platform::Buttons::ok, platform::Icon::warning});
            focus_first_error(c);
            return 1;
        }
        if (!texts_kept_whole(c)) {
            return 1;
        }
        // Any slot but -2 has fields in the dialog, but only one from 0 up has a record to write
        // to.
        if (ctx.value_slot() >= 0) {
            m().records.value_slots.set_slot_int(ctx.value_slot(), ctx.slot_int());
            m().records.value_slots.set_slot_float(ctx.value_slot(), ctx.slot_float());
        }
        help_context_ = -1;
        // Taken over at OK only; until then the picked code lives in its field.
        ctx.set_sample_code(static_cast<int>(static_cast<unsigned>(c.value(ids::kSampleCode))));
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        help_context_ = -1;
        c.end(0);
        return 1;
    }
    return 0;
}

// Draws nothing for a type index without a symbol or a rectangle without extent; the width and
// height of that rectangle are divisors below and must not be 0.
void ParamDialogs::paint_symbol(platform::DrawingContext& dc, int type_index, int width, int height) {
    const auto& symbols = editor_.sheet().symbols();
    if (type_index < 0 || type_index >= symbols.count) {
        return;
    }
    const auto& r = symbols.rects[static_cast<std::size_t>(type_index)];
    if (r[2] <= 0 || r[3] <= 0) {
        return;
    }
    // The symbol takes at most four sevenths of the area's width and two thirds of its
    // height, and is never drawn larger than on the sheet.
    const double scale = std::min({4.0 * width / (7.0 * r[2]), 8.0 * height / (12.0 * r[3]), 1.0});
    diagram::play_block_symbol_scaled(dc, symbols, type_index, 0, 0, scale);
}

// Runs the built-in dialog for the current block and, after OK, copies the context into its row
// within one edit. False means no valid row, no layout or no OK, and this method has then left the
// row as it was.
bool ParamDialogs::open_builtin_parameter_dialog() {
    auto& model = m();
    auto& t = model.tables;
    const int row = t.current_block_row;
    if (row < 0 || row >= t.block_count) {
        return false;
    }
    auto& online_view = model.hooks.online;
    // The online view is set aside while the dialog is open: its change then does not end
    // the view, and no cycle runs behind the dialog.
    int online = online_view.online_state();
    if (online != 0) {
        online_view.set_online_state(0);
    }
    // Has to run on every way out after this point, or the view would stay off. It reads the state
    // by reference, so a later change of that variable is what gets restored.
    const auto give_back = [&] {
        if (online != 0) {
            online_view.set_online_state(online);
        }
    };
    auto& ctx = model.params;
    model.services.build_block_number_index();
    ctx.prepare_block_values_at(row, online != 0);
    template_ = parameter_template(online != 0);
    if (!template_) {
        give_back();
        return false;
    }
    const int result = dialogs_.run(template_->dialog, [this](DialogControls& c, DialogEvent e, int id) {
        return param_dialog_proc(c, e, id);
    });
    help_context_ = -1;
    if (result != 1) {
        give_back();
        return false;
    }
    auto edit = model.project.begin_edit();
    const int old = t.row(row).block_number;
    // Online the dialog offers the parameters only: number, sample time and texts stay.
    const int number = online != 0 ? old : ctx.block_number();
    // A new number may need room: the rows the clamp names move to their next allowed number
    // first, and then this block takes its own.
    if (number != old) {
        const int type = ctx.block_type();
        const model::number_clamp clamp = model.services.clamp_block_number(type, number, old);
        for (const int r : clamp.rows) {
            const int next = model.services.next_allowed_number(type, t.row(r).block_number);
            if (next < 0) {
                model.prompt.ask({"Programmfehler", "Verschieben nicht m\xF6" "glich", platform::Buttons::ok,
                                  platform::Icon::warning});
                break;
            }
            t.row(r).block_number = next;
        }
        t.row(row).block_number = number;
    }
    const auto& d = t.descriptor_of_row(row);
    if (online == 0) {
        t.row(row).sample_code = ctx.sample_code();
        // The smaller of the two counts bounds the loop, so neither the row nor the context is
        // read or written past its end. The int and float loops below do the same.
        for (int i = 0; i < std::min(d.n_text, ctx.text_count()); ++i) {
            model::put_text(t.text(row, i), ctx.text_value(i));
        }
    }
    for (int i = 0; i < std::min<int>(d.n_int, static_cast<int>(ctx.int_values().size())); ++i) {
        t.int_value(row, i) = ctx.int_values()[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < std::min<int>(d.n_float, static_cast<int>(ctx.float_values().size())); ++i) {
        t.float_value(row, i) = ctx.float_values()[static_cast<std::size_t>(i)];
    }
    if (number != old) {
        model.services.renumber_block_references();
    }
    // The commit comes before the online write, which is given only the row and so needs the new
    // values to be in the tables already.
    edit.commit();
    if (online != 0 && online_view.write_block_parameters(row) == -1) {
        online = 2; // the login made for the write ends with the view
    }
    give_back();
    repaint();
    model::check_module_combination(model, row);
    return true;
}

// Lets the user pick anew the block a pin refers to, which is the pin's int value 0. The caller
// has checked that the current row is valid. The present reference is set as the current choice so
// that the dialog opens on it.
bool ParamDialogs::pin_block_reference() {
    auto& model = m();
    auto& t = model.tables;
    const int row = t.current_block_row;
    model.params.prepare_block_values();
    model.params.set_current_choice(t.int_value(row, 0));
    if (!run_choice_dialog()) {
        return false;
    }
    auto edit = model.project.begin_edit();
    t.int_value(row, 0) = model.params.current_choice();
    edit.commit();
    repaint();
    return true;
}

// Numbers from 2000 up never reach a parameter dialog here: the two pin types get the selection of
// their reference, and the others are passed to the rename command, with false returned as nothing
// was changed here. Lower numbers go to the library if it serves them, otherwise to the built-in
// dialog.
bool ParamDialogs::parameter_command() {
    auto& model = m();
    auto& t = model.tables;
    const int row = t.current_block_row;
    if (row < 0 || row >= t.block_count) {
        return false;
    }
    const int number = t.row(row).block_number;
    if (number >= 2000) {
        const int type = model.types.get_block_type_of_index(t.row(row).type_index);
        if (type == model::kTypeXPin || type == model::kTypeDPin) {
            return pin_block_reference();
        }
        if (editor_.send_command) {
            editor_.send_command(cmd::kRename);
        }
        return false;
    }
    if (model.param_library.serves(number)) {
        auto& online_view = model.hooks.online;
        const bool opened_online = online_view.online_state() != 0;
        const int result = model.param_library.run(model, row, opened_online);
        if (result == 1) {
            // Read again: a failed cycle may have ended the view while the dialog was open.
            const int online = online_view.online_state();
            // Set aside for the mark, so that the change does not end the view, and for the
            // write, so that no cycle comes between its telegrams.
            if (online != 0) {
                online_view.set_online_state(0);
            }
            // The library marks an offline change itself; one made online is the
            // engineering's too, or closing the tool would drop it unasked.
            if (opened_online) {
                model.project.set_project_modified(1);
            }
            if (online != 0) {
                const int access = online_view.write_block_parameters(row);
                online_view.set_online_state(access == -1 ? 2 : online);
            }
            repaint();
            return true;
        }
        // -1 is the one result that goes on to the built-in dialog; any other result but 1 ends
        // the command without a change here.
        if (result != -1) {
            return false;
        }
    }
    return open_builtin_parameter_dialog();
}

} // namespace zm::editor
