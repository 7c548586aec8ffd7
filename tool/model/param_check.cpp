/*
 * Converts parameter fields between text and value, and checks the parameters of one block, or of
 * the whole table, against the limits and lists of the block's type. The check works on the values
 * held in m_.params, so prepare_block_values_at has to load a block first. Findings are counted in
 * n_ and the first position is kept; an interactive check puts them to the user, who can cancel,
 * while the other kind gathers them in an error list that grows until take() empties it.
 * check_all_blocks shares one block number index among the rows it checks.
 */
#include "tool/model/param_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

constexpr int kDigitMaskType = 28;
// Only this many characters of a typed field are read; the rest is ignored.
constexpr int kFieldChars = 18;

std::string str(int language, int n) { return std::string(platform::load_string(language, n)); }

// Codes below 0x60 all pass, control characters included, so of the 7-bit codes only 0x60 and 0x7E
// are refused. From 0x80 on, only the listed codes pass.
bool allowed_text_char(unsigned char c) {
    if (c < 0x60) {
        return true;
    }
    if ((c >= 0x61 && c <= 0x7D) || c == 0x7F) {
        return true;
    }
    static constexpr unsigned char kUpper[] = {0x80, 0xA3, 0xB0, 0xB2, 0xB3, 0xB5, 0xC4, 0xD6, 0xDC, 0xDF, 0xE0, 0xE1,
                                               0xE4, 0xE8, 0xE9, 0xEC, 0xED, 0xF2, 0xF3, 0xF6, 0xF9, 0xFA, 0xFC};
    return std::find(std::begin(kUpper), std::end(kUpper), c) != std::end(kUpper);
}

} // namespace

// Gives three decimals below 100 and six significant digits from there on. 1234.567 becomes
// "1.23457e+03", so the digits "123457" get their point after exponent + 1 = 4 places: "1234.57".
// The exponent comes from the rounded text, so 99.99996 already counts as 100 and gives "100.000".
std::string format_float_7(double value) {
    const std::string e = platform::format_c("%.5e", value);
    const auto at = e.find('e');
    // Infinity and NaN are printed without an 'e'. Exponent 0 sends them to the fixed format, so
    // the digit loop never runs with `at` at npos.
    const int exponent = at == std::string::npos ? 0 : std::atoi(e.c_str() + at + 1);
    if (exponent <= 1) {
        return platform::format_fixed(value, 3);
    }
    std::string digits;
    for (std::size_t i = 0; i < at; ++i) {
        if (std::isdigit(static_cast<unsigned char>(e[i])) != 0) {
            digits += e[i];
        }
    }
    // From a million on, six digits do not reach the point: 1234567 gives "123457", filled to
    // "1234570" so that the insert position exists.
    while (static_cast<int>(digits.size()) < exponent + 1) {
        digits += '0';
    }
    digits.insert(static_cast<std::size_t>(exponent) + 1, ".");
    return (value < 0 ? "-" : "") + digits;
}

// Turns each of the six lowest decimal digits into 0 or 1, where 1 stands for a digit other than
// 0. Sign and fraction are dropped: 305.7 gives "000101".
std::string format_digit_mask(double value) {
    long whole = static_cast<long>(std::fabs(value));
    long mask = 0;
    long place = 1;
    for (int k = 0; k < 6; ++k, whole /= 10, place *= 10) {
        if (whole % 10 != 0) {
            mask += place;
        }
    }
    return platform::format_c("%06ld", mask);
}

// Accepts the words of all three interface languages, so a field is understood whichever language
// it was written in. Letter case does not matter and the word may follow other characters, but it
// must lie within the first seven.
bool is_off_text(std::string_view text) {
    std::string head(text.substr(0, 7));
    for (char& c : head) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return head.find("OFF") != std::string::npos || head.find("AUS") != std::string::npos ||
           head.find("HORS") != std::string::npos;
}

std::string int_field_text(std::int32_t value, int language) {
    return value == kOffValue ? str(language, 61) : std::to_string(value);
}

// The off words are tested first because the scan would turn them into 0. A leading number is
// enough: "12 s" gives 12, and a field without a number gives 0.
std::int32_t read_int_field(std::string_view text) {
    const std::string field(text.substr(0, kFieldChars));
    if (is_off_text(field)) {
        return kOffValue;
    }
    int v = 0;
    return platform::scan_c(field.c_str(), "%d", &v) == 1 ? v : 0;
}

// The off value is tested before anything else, since it would otherwise be shown as a plain
// number.
std::string float_field_text(float value, int block_type, int position, int language) {
    if (value == static_cast<float>(kOffValue)) {
        return str(language, 61);
    }
    if (block_type == kDigitMaskType && position % 2 == 1) {
        return format_digit_mask(value);
    }
    // format_float_7 would round these to six digits; here 1234567 stays "1234567".
    if (value > 999999.0f || value < -999999.0f) {
        return platform::format_c("%.0f", static_cast<double>(value));
    }
    return format_float_7(value);
}

// Typing 1234.567 shows "1234.57" and stores 1234.57; typing 0.0004 shows "0.000" and stores 0. In
// a digit mask field 305 is shown as "000101" and stored as 101. Text that is no number counts as
// 0.
FloatField read_float_field(std::string_view text, int block_type, int position, int language) {
    FloatField out;
    std::string field(text.substr(0, kFieldChars));
    if (is_off_text(field)) {
        out.value = static_cast<float>(kOffValue);
        out.text = str(language, 61);
        return out;
    }
    // The scan expects a point, so "1,5" has to become "1.5" or it would end at the comma.
    std::replace(field.begin(), field.end(), ',', '.');
    float typed = 0.0f;
    if (platform::scan_c(field.c_str(), "%f", &typed) != 1) {
        typed = 0.0f;
    }
    // The value is what the shown text reads back as, so field and store agree.
    out.text = block_type == kDigitMaskType && position % 2 == 1 ? format_digit_mask(typed)
               : typed > 999999.0f || typed < -999999.0f
                   ? platform::format_c("%.0f", static_cast<double>(typed))
                   : format_float_7(typed);
    platform::scan_c(out.text.c_str(), "%f", &out.value);
    return out;
}

// The result counts from 1, so that 0 can mean that no bad character was found.
int first_bad_text_char(std::string_view text, std::size_t scanned) {
    const std::size_t n = std::min(text.size(), scanned);
    for (std::size_t i = 0; i < n; ++i) {
        if (!allowed_text_char(static_cast<unsigned char>(text[i]))) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// ---- engineering error list ----

void EngineeringErrorList::start(int language) {
    // The heading is written only into an empty list, so the first entry after take() brings it
    // back.
    if (text_.empty()) {
        text_ = str(language, 243);
    }
}

int EngineeringErrorList::append_error_line(int language, const std::string& line) {
    start(language);
    // The 2 counts the CR LF. A line that does not fit is refused whole with 1, and the text stays
    // as it was.
    if (text_.size() + line.size() + 2 >= static_cast<std::size_t>(kErrorListLimit)) {
        return 1;
    }
    text_ += line;
    text_ += "\r\n";
    return 0;
}

void EngineeringErrorList::append_error_detail(int language, int block_number, const std::string& caption,
                                               const std::string* text) {
    start(language);
    // Keeps the block of the first detail entry until take(), even when the entry itself no longer
    // fits.
    if (first_block_ < 0) {
        first_block_ = block_number;
    }
    std::string entry = platform::format_string(language, 242, block_number, "") + caption;
    if (text != nullptr) {
        std::string flat = *text;
        // Message texts may hold line feeds, but each entry has to stay on one line of the list.
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        entry += "-- " + flat;
    }
    entry += "\r\n";
    if (text_.size() + entry.size() < static_cast<std::size_t>(kErrorListLimit)) {
        text_ += entry;
    } else if (text_.size() < static_cast<std::size_t>(kErrorListLimit)) {
        // Marks entries left out. The marker is added again for each one until the text reaches
        // the limit, and it may carry the text a few characters past it; after that nothing more
        // is added.
        text_ += ">>>>\r\n";
    }
}

// Hands the text over and leaves the list empty, ready for the next run.
std::string EngineeringErrorList::take() {
    first_block_ = -1;
    return std::exchange(text_, {});
}

// ---- the check ----

void ParamCheck::found(int position) {
    // Each finding counts, but only the first position is kept. Positions tell the groups apart:
    // integers from 0, floats from 1000, texts from 2000, and 3001 or 3003 for the value slot.
    ++n_;
    if (error_position_ < 0) {
        error_position_ = position;
    }
}

// False means that the user cancelled; without a dialog the answer is always true. The text comes
// as a callable, so the block server is not asked for a name when the list is already full.
template <class Text> bool ParamCheck::report(bool interactive, int caption, Text&& text) {
    if (interactive) {
        return m_.prompt.ask({str(m_.language, caption), text(), Buttons::ok_cancel, Icon::warning}) !=
               Answer::cancel;
    }
    if (!errors_.full()) {
        const std::string made = text();
        errors_.append_error_detail(m_.language, m_.params.block_number(), str(m_.language, caption), &made);
    }
    return true;
}

// Counts the finding itself but leaves the position to the caller, which knows which of the two
// slot values is out of range. The list entry goes through append_error_line and so does not set
// the first block.
bool ParamCheck::report_range_text(bool interactive, const std::string& text) {
    ++n_;
    if (interactive) {
        return m_.prompt.ask({str(m_.language, 236), text, Buttons::ok_cancel, Icon::warning}) != Answer::cancel;
    }
    errors_.append_error_line(m_.language, platform::format_string(m_.language, 242, m_.params.block_number(),
                                                                    text.c_str()));
    return true;
}

// Returns the place of the first bad character, or 0. Trailing spaces are removed and the
// shortened text is stored back, so even a non-interactive check changes the loaded values. Length
// warnings are gathered only interactively and for texts without a bad character; they go to
// text_warnings_ and do not count as findings.
int ParamCheck::check_text_parameter(int text_index, bool interactive) {
    auto& ctx = m_.params;
    const int lang = m_.language;
    type_value max{};
    m_.types.get_type_value_max(ZB84_TEXT_FIELD, text_index, max);
    const int max_length = max.s;
    std::string t = ctx.text_value(text_index);
    while (!t.empty() && t.back() == ' ') {
        t.pop_back();
    }
    ctx.set_text_value(text_index, t);
    const int bad = first_bad_text_char(t);
    if (bad != 0 || !interactive) {
        return bad;
    }
    const std::string name = m_.types.format_block_label(-1, text_index, ZB84_TEXT_FIELD);
    const auto warn = [&](const std::string& entry) {
        if (text_warnings_.size() + entry.size() + 1 < static_cast<std::size_t>(kTextWarningLimit)) {
            text_warnings_ += entry + "\n";
        } else if (text_warnings_.size() < static_cast<std::size_t>(kTextWarningLimit)) {
            text_warnings_ += "> ";
        }
    };
    if (t.size() > static_cast<std::size_t>(kTextSize)) {
        warn(platform::format_string(lang, 241, name.c_str(), t.substr(0, kTextSize).c_str()));
    }
    // A limit that is negative, or not below kTextSize, gives no second warning. A text longer
    // than both limits gets both warnings, each quoting the text cut to its own limit.
    if (max_length >= 0 && max_length < kTextSize && t.size() > static_cast<std::size_t>(max_length)) {
        warn(platform::format_string(lang, 238, name.c_str(), t.substr(0, static_cast<std::size_t>(max_length)).c_str()));
    }
    return 0;
}

// Returns the number of findings, or that number negated when the user cancelled. Each cancel
// follows a counted finding, so a cancelled check never returns 0. The result -10000 is kept for a
// block number that was not accepted while nothing else was found.
int ParamCheck::check_block_parameters(bool interactive, std::optional<int> entered_number) {
    auto& ctx = m_.params;
    auto& types = m_.types;
    const int lang = m_.language;
    n_ = 0;
    error_position_ = -1;
    checked_number_ = ctx.block_number();
    text_warnings_.clear();
    const auto cancelled = [&] { return -n_; };
    const auto system_box = [&](const std::string& caption, const std::string& text) {
        m_.prompt.ask({caption, text, Buttons::ok, Icon::warning});
    };

    // Short parameters, then short configuration values, as they stand in int_values.
    const auto& ints = ctx.int_values();
    for (int i = 0; i < static_cast<int>(ints.size()); ++i) {
        const bool param = i < ctx.short_params();
        const int kind = param ? ZB84_SHORT_PARAM : ZB84_SHORT_CONFIG;
        const int index = param ? i : i - ctx.short_params();
        const std::int32_t v = ints[static_cast<std::size_t>(i)];
        type_value min{};
        std::int32_t off = 0, enumerated = 0;
        // Without limits the value cannot be judged, so it counts as a finding and the loop moves
        // on. system_box informs the user in both modes.
        if (types.get_type_value_min(kind, index, min, off, enumerated) != 0) {
            found(i);
            system_box(param ? "SH_PARA" : "SH_KONF", "get_value_min ERROR");
            continue;
        }
        // The value's name is asked of the block server only for a message.
        const auto name = [&] { return types.format_block_label(-1, index, kind); };
        // For these block types a choice value refers to another block or to one of its values,
        // and is looked up in the table instead of a loaded choice list.
        const bool reference = TableServices::has_block_list(ctx.block_type()) &&
                               ctx.is_choice()[static_cast<std::size_t>(i)] != 0;
        if (enumerated != 0 || ctx.is_choice()[static_cast<std::size_t>(i)] != 0) {
            bool listed = false;
            if (reference) {
                listed = reference_is_listed(kind, index, v);
            } else {
                ctx.load_param_choice_list(kind, index);
                const auto& list = ctx.choice_list();
                listed = std::any_of(list.begin(), list.end(), [&](const choice_entry& c) { return c.value == v; });
            }
            if (!listed) {
                found(i);
                if (!report(interactive, 201,
                            [&] { return platform::format_string(lang, 202, v, name().c_str()); })) {
                    return cancelled();
                }
            }
            continue;
        }
        // The off value may lie below the minimum, but only where the type permits it.
        if (v < min.s && !(v == kOffValue && off != 0)) {
            found(i);
            if (!report(interactive, 203,
                        [&] { return platform::format_string(lang, 204, v, name().c_str(), min.s); })) {
                return cancelled();
            }
        }
        type_value max{};
        if (types.get_type_value_max(kind, index, max) != 0) {
            found(i);
            system_box(param ? "SH_PARA" : "SH_KONF", "get_value_max ERROR");
            continue;
        }
        if (v > max.s) {
            found(i);
            if (!report(interactive, 205,
                        [&] { return platform::format_string(lang, 206, v, name().c_str(), max.s); })) {
                return cancelled();
            }
        }
    }

    // Float parameters, then float configuration values.
    const auto& floats = ctx.float_values();
    for (int i = 0; i < static_cast<int>(floats.size()); ++i) {
        const bool param = i < ctx.float_params();
        const int kind = param ? ZB84_FLOAT_PARAM : ZB84_FLOAT_CONFIG;
        const int index = param ? i : i - ctx.float_params();
        const float x = floats[static_cast<std::size_t>(i)];
        type_value min{};
        std::int32_t off = 0, enumerated = 0;
        if (types.get_type_value_min(kind, index, min, off, enumerated) != 0) {
            found(1000 + i);
            system_box(param ? "FL_PARA" : "FL_KONF", "get_value_min ERROR");
            continue;
        }
        if (enumerated != 0) {
            // No float has a list: the block server contradicts itself.
            found(1000 + i);
            system_box("enm", "float");
            continue;
        }
        const auto name = [&] { return types.format_block_label(-1, index, kind); };
        // A NaN is not smaller than anything and passes here; the maximum test below catches it.
        if (x < min.f && !(x == static_cast<float>(kOffValue) && off != 0)) {
            found(1000 + i);
            if (!report(interactive, 203, [&] {
                    return platform::format_string(lang, 207, static_cast<double>(x), name().c_str(),
                                                   static_cast<double>(min.f));
                })) {
                return cancelled();
            }
        }
        type_value max{};
        if (types.get_type_value_max(kind, index, max) != 0) {
            found(1000 + i);
            system_box(param ? "FL_PARA" : "FL_KONF", "get_value_max ERROR");
            continue;
        }
        // Written so that a NaN fails it as an infinity does: no device takes either.
        if (!(x <= max.f)) {
            found(1000 + i);
            if (!report(interactive, 205, [&] {
                    return platform::format_string(lang, 226, static_cast<double>(x), name().c_str(),
                                                   static_cast<double>(max.f));
                })) {
                return cancelled();
            }
        }
    }

    // Texts: their characters, and the variable names that must be unique.
    const int type = ctx.block_type();
    for (int i = 0; i < ctx.text_count(); ++i) {
        const int bad = check_text_parameter(i, interactive);
        // Read after the check, which has just stored the text without its trailing spaces.
        const std::string t = ctx.text_value(i);
        const auto name = [&] { return types.format_block_label(-1, i, ZB84_TEXT_FIELD); };
        if (bad != 0) {
            found(2000 + i);
            if (interactive) {
                const std::string caption = platform::format_string(lang, 239, i + 1, bad);
                if (m_.prompt.ask({caption, name() + " = " + t, Buttons::ok_cancel, Icon::warning}) == Answer::cancel) {
                    return cancelled();
                }
            } else if (!errors_.full()) {
                const std::string caption = platform::format_string(lang, 237, name().c_str(), bad, t.c_str());
                errors_.append_error_detail(lang, ctx.block_number(), caption, nullptr);
            }
        }
        // Only the first text of these two types is a variable name. The question is asked in both
        // modes, so a non-interactive check can also be cancelled here and return a negative
        // count.
        if (i == 0 && (type == kTypeYVar || type == kTypeZVar) &&
            m_.services.is_net_name_in_use(t, type, ctx.row()) != 0) {
            found(2000 + i);
            if (m_.prompt.ask({str(lang, 335), name() + " = " + t, Buttons::ok_cancel, Icon::warning}) == Answer::cancel) {
                return cancelled();
            }
        }
    }

    // The value slot of a controller: W between W0 and W100, A/H 0 or 1.
    if (ctx.value_slot() >= 0 && ctx.float_values().size() >= 2) {
        // The two float values are the limits for W, hence the demand for at least two of them
        // above. An empty text means that the value is in range.
        const std::string w = ValueSlots::get_setpoint_range_text(lang, ctx.slot_float(), floats[0], floats[1]);
        if (!w.empty()) {
            if (error_position_ < 0) {
                error_position_ = 3003;
            }
            if (!report_range_text(interactive, w)) {
                return cancelled();
            }
        }
        const std::string ah = ValueSlots::get_mode_range_text(lang, ctx.slot_int());
        if (!ah.empty()) {
            if (error_position_ < 0) {
                error_position_ = 3001;
            }
            if (!report_range_text(interactive, ah)) {
                return cancelled();
            }
        }
    }

    // The block number typed in the dialog: into the type's ranges, and past the numbers in use.
    if (interactive && entered_number && ctx.block_number() != -1) {
        const int entered = *entered_number;
        const int own = ctx.block_number();
        // The clamp moves the number into a range the type allows. If it comes back changed, the
        // user is told the replacement; if it comes back unchanged but differs from the block's
        // own, c.last decides: 0 accepts it, a positive value asks first, and a negative one
        // restores the old number.
        const number_clamp c = m_.services.clamp_block_number(type, entered, own);
        int result = c.number;
        if (entered > c.number) {
            m_.prompt.ask({str(lang, 84), str(lang, 85) + std::to_string(c.number), Buttons::ok, Icon::warning});
        } else if (entered < c.number) {
            m_.prompt.ask({str(lang, 82), str(lang, 83) + std::to_string(c.number), Buttons::ok, Icon::warning});
        } else if (entered != own) {
            if (c.last > 0) {
                if (m_.prompt.ask({str(lang, 152), platform::format_string(lang, 355, c.last), Buttons::ok_cancel,
                                   Icon::warning}) == Answer::cancel) {
                    result = own;
                }
            } else if (c.last < 0) {
                m_.prompt.ask({str(lang, 81), str(lang, 80), Buttons::ok, Icon::warning});
                result = own;
            }
        }
        // The caller finds the resulting number here even when it was not the one entered. Only an
        // accepted entry is written to the loaded block.
        checked_number_ = result;
        if (result == entered) {
            ctx.set_block_number(entered);
        } else if (n_ == 0) {
            // Returning 0 here would look the same as an accepted number. When there are findings,
            // their count is returned instead.
            return -10000;
        }
    }
    return n_;
}

void ParamCheck::index_block_numbers() {
    const auto& t = m_.tables;
    number_rows_.assign(kMaxBlocks * 2, -1);
    // Runs from the last row to the first, so that the lowest row wins when a number occurs twice.
    // Numbers outside the index are left out and later count as not found.
    for (int r = std::clamp(t.block_count, 0, kMaxBlocks) - 1; r >= 0; --r) {
        const int n = t.row(r).block_number;
        if (n >= 0 && n < static_cast<int>(number_rows_.size())) {
            number_rows_[static_cast<std::size_t>(n)] = r;
        }
    }
}

// Reference values stand in pairs: an even index holds a block number, the odd index after it a
// value number within that block. Outside check_all_blocks the index is rebuilt on each call,
// because the table may have changed since the last one.
bool ParamCheck::reference_is_listed(int kind, int index, std::int32_t v) {
    if (!numbers_indexed_) {
        index_block_numbers();
    }
    const auto row_of = [&](std::int32_t n) {
        return n >= 0 && n < static_cast<std::int32_t>(number_rows_.size()) ? number_rows_[static_cast<std::size_t>(n)]
                                                                              : -1;
    };
    const auto& ctx = m_.params;
    if (index % 2 == 0) {
        // A block number: none, or a block that has parameters.
        if (v == 0) {
            return true;
        }
        const int r = row_of(v);
        if (r < 0) {
            return false;
        }
        const value_counts& c = m_.types.kind_counts(m_.tables.row(r).type_index);
        return c.sp + c.fp > 0;
    }
    // A value number: one of the paired block's parameters, or the single "not used".
    const int paired = (kind == ZB84_SHORT_PARAM ? 0 : ctx.short_params()) + index - 1;
    // The partner stands directly before the value in int_values. With 3 short parameters,
    // configuration index 1 has its partner at 3 + 1 - 1 = 3, which is configuration index 0.
    const std::int32_t number = ctx.int_values()[static_cast<std::size_t>(paired)];
    const int r = number != 0 ? row_of(number) : -1;
    if (r < 0) {
        return v == 1;
    }
    // With sp + fp = 7 the values 1 to 7 are listed; with a sum of 0 none is, not even 1.
    const value_counts& c = m_.types.kind_counts(m_.tables.row(r).type_index);
    return v >= 1 && v <= c.sp + c.fp;
}

// Lets check_all_blocks pass over pin blocks whose link is in order without loading their values.
// False does not mean an error, only that the block needs the full check.
bool ParamCheck::pin_block_is_sound(int row) const {
    const auto& t = m_.tables;
    const int type = m_.types.get_block_type_of_index(t.row(row).type_index);
    if ((type != kTypeXPin && type != kTypeDPin) || t.descriptor_of_row(row).n_int < 1) {
        return false;
    }
    // The link is a row counted from 1, not a block number: 5 means row 4, and 0 means no link.
    const std::int32_t ref = t.int_value(row, 0);
    if (ref == 0) {
        return true;
    }
    if (ref < 1 || ref > t.block_count) {
        return false;
    }
    // An X pin must lead to a Y variable and a D pin to a Z variable.
    const int var = m_.types.get_block_type_of_index(t.row(ref - 1).type_index);
    return var == (type == kTypeXPin ? kTypeYVar : kTypeZVar);
}

int ParamCheck::check_all_blocks() {
    int total = 0;
    // One index serves the whole run. That holds because a non-interactive check never sets a
    // block number.
    index_block_numbers();
    numbers_indexed_ = true;
    const int count = std::clamp(m_.tables.block_count, 0, kMaxBlocks);
    for (int row = 0; row < count; ++row) {
        if (pin_block_is_sound(row)) {
            continue;
        }
        // Overwrites the values loaded in m_.params, so afterwards they belong to the last row
        // that was checked.
        m_.params.prepare_block_values_at(row, false);
        const int n = check_block_parameters(false);
        // A negative count comes from cancelling the question about a variable name. Its findings
        // still belong to the total, and the run goes on with the next row.
        total += n < 0 ? -n : n;
    }
    // Later changes to the table would make the index stale, so single checks have to build their
    // own again.
    numbers_indexed_ = false;
    return total;
}

// Returns the list text instead of a count and empties the list with it. Entries left from an
// earlier check that nobody took would be returned as well.
std::string check_pasted_parameters(Model& m, int row) {
    m.params.prepare_block_values_at(row, false);
    m.check.check_block_parameters(false);
    return m.check.errors().take();
}

} // namespace zm::model
