#pragma once
// The range check of one block's values (the parameter dialog's Test and OK, the check
// of the whole engineering after every load, a pasted parameter set), the field texts
// the dialog shows and reads back, and the engineering error list the message window
// shows. It works on the block prepared in the parameter context, whose values the block
// server's instance holds, so dependent limits are what the block server answers now.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm::model {

struct Model;

constexpr std::int32_t kOffValue = -32000;
constexpr int kErrorListLimit = 2000;
constexpr int kTextWarningLimit = 898;

// The 7-character form: "%.3f" up to an exponent of 1, else six significant digits with
// the point after exponent + 1 of them.
std::string format_float_7(double value);
// "%06ld" of the integer part's digits, each digit that is not 0 shown as 1.
std::string format_digit_mask(double value);
// Whether the first 7 characters hold OFF, AUS or HORS in any case.
bool is_off_text(std::string_view text);

// What an int field shows: the off word of the language for -32000, else the number.
std::string int_field_text(std::int32_t value, int language);
// An int field's text read back: -32000 for an off word, else its signed number (0 when
// it holds none).
std::int32_t read_int_field(std::string_view text);

// A float field: the text it shows for a value, and a typed text read back into the
// value and the text the field then shows (they agree: the value is what that text reads).
std::string float_field_text(float value, int block_type, int position, int language);
struct FloatField {
    float value = 0.0f;
    std::string text;
};
FloatField read_float_field(std::string_view text, int block_type, int position, int language);

// 1-based position of the first character of the first `scanned` that a text value may
// not hold, 0 when all may stand.
int first_bad_text_char(std::string_view text, std::size_t scanned = 16);

// The findings of checks without a dialog, for the message window: a header, then one
// line per finding, never 2000 characters or more.
class EngineeringErrorList {
public:
    // 0 when the line was added, 1 when the list was full.
    int append_error_line(int language, const std::string& line);
    // "Block n: caption-- text" (line feeds of the text as blanks), or ">>>>" when full.
    void append_error_detail(int language, int block_number, const std::string& caption, const std::string* text);
    const std::string& text() const { return text_; }
    // Nothing more can be added: the entries that follow need not be made.
    bool full() const { return text_.size() >= static_cast<std::size_t>(kErrorListLimit); }
    bool empty() const { return text_.empty(); }
    // The block of the first detailed entry, -1 for none.
    int first_block() const { return first_block_; }
    // The collected text; the list starts again empty.
    std::string take();

private:
    void start(int language);
    std::string text_;
    int first_block_ = -1;
};

class ParamCheck {
public:
    explicit ParamCheck(Model& model) : m_(model) {}

    // The range check of the block in the parameter context. Interactive: each finding
    // asks OK or Cancel (Cancel ends with -n), and `entered_number`, the number typed in
    // the dialog, is checked against the type's ranges and the numbers in use. Not
    // interactive: the findings go to the error list. n findings, -n after a Cancel, or
    // -10000 when only the block number was turned back.
    int check_block_parameters(bool interactive, std::optional<int> entered_number = std::nullopt);
    // The first field the last check found wrong: int i as i, float i as 1000 + i, text i
    // as 2000 + i, the slot's A/H 3001 and W 3003; -1 for none.
    int error_position() const { return error_position_; }
    // The block number the last interactive check left: the entered one when it could
    // be taken, else what the field must show again.
    int checked_block_number() const { return checked_number_; }
    const std::string& text_warnings() const { return text_warnings_; }

    // The text value's characters and, interactive, its length against the type's
    // maximum; trailing blanks are cut in the context. Position of a bad character or 0.
    int check_text_parameter(int text_index, bool interactive);

    // Every block's values prepared and checked without asking, except the pin blocks
    // that are unconnected or name a variable of their kind; the findings.
    int check_all_blocks();

    EngineeringErrorList& errors() { return errors_; }

private:
    // A finding: asked about when interactive, listed otherwise; false when the user
    // cancelled. Its texts are made only when they are shown: a full list takes no more,
    // and an engineering opened may have a finding in every block.
    template <class Text> bool report(bool interactive, int caption, Text&& text);
    bool report_range_text(bool interactive, const std::string& text);
    void found(int position);
    bool pin_block_is_sound(int row) const;
    // A value of the block-list types against the blocks in the table, without building
    // the choice list: a block number (0 for none) or a value number of the paired block.
    bool reference_is_listed(int kind, int index, std::int32_t v);
    void index_block_numbers();

    Model& m_;
    int n_ = 0;
    int error_position_ = -1;
    int checked_number_ = 0;
    std::string text_warnings_;
    EngineeringErrorList errors_;
    // The first row of each block number, for the references; kept for a whole-engineering check.
    std::vector<int> number_rows_;
    bool numbers_indexed_ = false;
};

// The range check of one row's values without asking, as after a pasted parameter set:
// the error list's text, empty when the values are right.
std::string check_pasted_parameters(Model& m, int row);

} // namespace zm::model
