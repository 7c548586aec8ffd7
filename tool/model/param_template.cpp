/*
 * Builds the dialog in one pass: the values are counted to fix its size, then come the buttons,
 * the value lines, the footer fields and the help line. Layout gathers the controls and the bytes
 * they will take, while the running line number k is turned into a column and a row, so each group
 * of lines goes on where the last one ended. Once the bytes pass the budget no further value line
 * is added and the result is nullopt, never a dialog with values left out.
 */
#include "tool/model/param_template.h"

#include <cstdio>

#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
namespace ids = param_ids;

constexpr int kRows = 26;
constexpr int kColumnWidth = 91;
constexpr int kLineHeight = 11;
// The memory block of the in-memory template holds 25000 bytes; past this no more lines.
constexpr std::size_t kTemplateBudget = 24900;

struct Layout {
    ParamTemplate t;
    std::size_t bytes = 0;

    // Bytes of one item as the in-memory template stores it: the fixed part, the class,
    // the 16-bit text with its zero, the creation data, aligned to four bytes.
    void add(ControlKind kind, int id, std::string text, int x, int y, int width, int height) {
        // The length is read before the text is moved away below. A label "=" takes 18 + 4 + 4 + 2
        // = 28 bytes; an empty field takes 26, rounded up to 28.
        std::size_t item = 18 + 4 + (text.size() + 1) * 2 + 2;
        bytes += (item + 3) & ~std::size_t{3};
        t.dialog.controls.push_back(ControlTemplate{kind, id, std::move(text), x, y, width, height});
    }
    void label(std::string text, int x, int y, int width) {
        add(ControlKind::label, ids::kLabel, std::move(text), x, y, width, 8);
    }
    void edit(int id, int x, int y, int width) { add(ControlKind::edit, id, "", x, y, width, 11); }
    // A value's line; its field tells the focus coming and going, for the help line.
    void line(const std::string& name, int id, int x, int y, int width) {
        label(name, x, y, 30);
        label("=", x + 30, y, 5);
        edit(id, x + 35, y, width);
        t.dialog.controls.back().tells_focus = true;
        t.dialog.controls.back().tells_leave = true;
    }
    bool full() const { return bytes > kTemplateBudget; }
};

// Leaves the top eight rows of the first two columns to the symbol: k = 17 gives 25, the foot of
// column 0; k = 18 gives 34, row 8 of column 1; k = 36 gives 52, row 0 of column 2.
int position(int k) { return k + 8 < kRows ? k + 8 : k + 16; }
int row_of(int k) { return position(k) % kRows; }
int x_of(int k) { return kColumnWidth * (position(k) / kRows) + 3; }
int y_of(int k) { return kLineHeight * row_of(k) + 2; }

} // namespace

std::optional<ParamTemplate> build_parameter_dialog_template(Model& m, int type_index, bool online) {
    auto& types = m.types;
    const int lang = m.language;
    const int type = types.get_block_type_of_index(type_index);
    value_counts c;
    types.get_type_value_count(c);
    // Online only the parameters are shown. With no texts counted, the slot fields take their ids
    // from kFirstText on.
    if (online) {
        c.sc = c.fc = c.tx = 0;
    }
    const int sample = types.resource_id(type) == 0 && !online ? 1 : 0;
    const bool slot = uses_value_slot(type);
    const int n = c.sp + c.fp + c.sc + c.fc + c.tx + sample + 6 + (slot ? 2 : 0);
    // This is the index of the last column, 0 for a single one. With n = 18 the 26 lines fill
    // column 0, the symbol's eight rows in column 1 are added, and 34 / 26 gives 1.
    const int columns = (n + 8 + (n + 8 >= kRows ? 8 : 0)) / kRows;

    Layout l;
    auto& d = l.t.dialog;
    d.id = 0;
    d.width = columns == 0 ? 166 : kColumnWidth * columns + 146;
    d.height = n + 8 < kRows ? kLineHeight * (n + 9) : 297;
    l.t.symbol_area_width = columns == 0 ? 114 : 182;
    l.t.symbol_area_height = 88;
    std::string short_name, long_name;
    types.get_type_text(short_name, long_name);
    d.caption = std::string(platform::load_string(lang, 336)) + short_name + std::string(platform::load_string(lang, 386));
    // The count starts with the header and caption, so this assignment must stay ahead of the
    // first add.
    l.bytes = 24 + (d.caption.size() + 1 + 14) * 2;

    const int bx = d.width - 52;
    l.add(ControlKind::button, platform::kIdCancel, std::string(platform::load_string(lang, 262)), bx, 16, 50, 14);
    l.add(ControlKind::button, ids::kTest, std::string(platform::load_string(lang, 337)), bx, 33, 50, 14);
    l.add(ControlKind::default_button, platform::kIdOk, std::string(platform::load_string(lang, 338)), bx, 1, 50, 14);

    int k = 0;
    // Help text and line are added together, so a value's help index is its id less kFirstInt or
    // kFirstFloat.
    const auto value_line = [&](int kind, int index, int id, int width, std::vector<std::string>& help) {
        if (l.full()) {
            return;
        }
        std::string s, text;
        types.get_type_value_text(kind, index, s, text);
        help.push_back(text);
        l.line(s, id, x_of(k), y_of(k), width);
        ++k;
    };
    for (int i = 0; i < c.sp; ++i) {
        value_line(ZB84_SHORT_PARAM, i, ids::kFirstInt + i, 48, l.t.help_a);
    }
    for (int i = 0; i < c.fp; ++i) {
        value_line(ZB84_FLOAT_PARAM, i, ids::kFirstFloat + i, 48, l.t.help_b);
    }
    if (c.sc > 0 || c.fc > 0) {
        ++k;
    }
    // The block reference of the pin blocks takes a wider field.
    const int config_width = type >= kTypeXPin ? 78 : 48;
    for (int i = 0; i < c.sc; ++i) {
        value_line(ZB84_SHORT_CONFIG, i, ids::kFirstInt + c.sp + i, config_width, l.t.help_a);
    }
    for (int i = 0; i < c.fc; ++i) {
        value_line(ZB84_FLOAT_CONFIG, i, ids::kFirstFloat + c.fp + i, 48, l.t.help_b);
    }
    // Three texts may start no lower than row 21; from row 23, k runs on into the next column. The
    // guard ends the search when there are too many texts for any row to do.
    if (c.tx > 0) {
        ++k;
        // All texts in one column, below the symbol.
        for (int guard = 0; guard < kRows && row_of(k) > 24 - c.tx; ++guard) {
            ++k;
        }
        // A text field is 93 wide and in the last column would run into the buttons, which end at
        // y = 47; row 5 starts at y = 57.
        while (row_of(k) < 5) {
            ++k;
        }
        for (int i = 0; i < c.tx && !l.full(); ++i) {
            if (row_of(k) < 5) {
                k += 5;
            }
            std::string s, text;
            types.get_type_value_text(ZB84_TEXT_FIELD, i, s, text);
            if (s.empty()) {
                char name[16];
                std::snprintf(name, sizeof name, "Text%d", i + 1);
                s = name;
            }
            l.t.help_c.push_back(text);
            l.line(s, ids::kFirstText + i, x_of(k), y_of(k), 93);
            ++k;
        }
    }

    int x0 = 3, y0 = d.height - (sample != 0 ? 45 : 34), hx = 3;
    if (k > 0) {
        // The slot fields push the block number down by another 33 units, so the footer has to
        // start higher up.
        const int last_row = slot ? 19 : 23;
        for (int guard = 0; guard < kRows && row_of(k) > last_row; ++guard) {
            ++k;
        }
        while (row_of(k) < 5) {
            ++k;
        }
        x0 = x_of(k);
        y0 = y_of(k);
        hx = x0;
    }
    if (l.full()) {
        return std::nullopt;
    }
    // W int stands above A/H although it has the higher id.
    if (slot) {
        l.add(ControlKind::label, ids::kLabel, "W int", x0, y0 + 13, 51, 8);
        l.label("=", x0 + 30, y0 + 11, 5);
        l.edit(ids::kFirstText + c.tx + 1, x0 + 35, y0 + 11, 48);
        y0 += 11;
        l.add(ControlKind::label, ids::kLabel, lang == 1 ? "A/M" : "A/H", x0, y0 + 13, 51, 8);
        l.label("=", x0 + 30, y0 + 11, 5);
        l.edit(ids::kFirstText + c.tx, x0 + 35, y0 + 11, 48);
        y0 += 22;
    }
    if (!online) {
        int yb = y0 + 11;
        // The field is 11 high and has to end above the help line, which starts 20 units from the
        // bottom.
        if (d.height - 20 < yb + 11) {
            yb = d.height - 31;
        }
        l.add(ControlKind::label, ids::kLabel, std::string(platform::load_string(lang, 227)), x0, yb, 75, 8);
        l.label("=", x0 + 75, yb, 5);
        l.edit(ids::kBlockNumber, x0 + 80, yb, 48);
    }
    if (sample != 0) {
        hx = x0;
        int ys = y0 + 22;
        if (d.height - 20 < ys + 11) {
            ys = d.height - 31;
        }
        // In a dialog 297 high, a footer at row 23 has y0 = 255 and the block number at 266. The
        // sample code is pulled up from 277 to 266 as well, so it goes to the next column, while
        // hx keeps the help line in the old one.
        if (ys <= y0 + 11 && !online) {
            x0 += kColumnWidth;
            ys = 90;
        }
        l.add(ControlKind::label, ids::kLabel, std::string(platform::load_string(lang, 230)), x0, ys + 2, 75, 8);
        l.label("=", x0 + 75, ys, 5);
        l.edit(ids::kSampleCode, x0 + 80, ys, 48);
        // The field opens the sample-time dialog as soon as it is entered.
        d.controls.back().tells_focus = true;
    }
    l.add(ControlKind::label, ids::kHelpLine, "   ", hx, d.height - 20, d.width - hx - 2, 18);
    // A member is not moved on return by itself; without the move the whole template would be
    // copied.
    return std::move(l.t);
}

} // namespace zm::model
