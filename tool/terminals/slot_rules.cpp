/*
 * Works out what one terminal slot shows. decide_slot_variant takes the record of an I/O number,
 * adds its label, picks a connection variant by block type, configuration value and device
 * options, and hands over to a text routine that adds the configuration text and pin labels.
 * slot_picture_number then turns the resulting kind and variant into a picture number. The steps
 * share SlotWork: texts are appended to one list in call order, and one block type also clears
 * another entry of the slot table. The tables in front are indexed by slot number or by variant,
 * so their row order is part of the rules.
 */
#include "tool/terminals/slot_rules.h"

#include <algorithm>

#include "include/zb84_blockserver.h"
#include "tool/model/model.h"

namespace zm::terminals {

namespace {

// The numeric order matters as well as the identity: add_config_text writes the "a: " and "b: "
// prefixes mostly for types below 105, so d_out and everything after it go without.
enum BlockType : int {
    tc_in = 46, i_out = 47, u_out = 48, dido = 49, r_in = 77, u_in = 78, d_out = 105, d_in = 106, s_out = 108,
    ainp1 = 110, tps_in = 111, ainp3 = 112, ainp4 = 113, ainp5 = 114, ainp6 = 115, out1 = 116, out2 = 117,
    out3 = 118, out4 = 119, rel_out = 120, dinput = 121, digout = 122, ssr_out = 128, uni_in = 129,
};

constexpr int kAI = ZB84_ANALOG_INPUT, kDI = ZB84_DIGITAL_INPUT, kAO = ZB84_ANALOG_OUTPUT,
              kDO = ZB84_DIGITAL_OUTPUT;

// R_IN in 3-wire and 4-wire connection decide by these codes in place of a value.
constexpr int kThreeWire = 5001, kFourWire = 5002;

// ---- Text positions -------------------------------------------------------------

constexpr platform::Rect kAnywhere{0, 0, 2000, 2000};
// The empty clip of a hidden position. The text is still appended to the list, so the entry exists
// and keeps its place in the order.
constexpr platform::Rect kNowhere{0, 0, 0, 0};

struct Position {
    int16_t x, y;
    uint8_t align;
    bool shown;
};
constexpr Position L(int x, int y) { return {int16_t(x), int16_t(y), platform::kAlignLeft, true}; }
constexpr Position R(int x, int y) { return {int16_t(x), int16_t(y), platform::kAlignRight, true}; }
// Keeps coordinates and alignment and only clears the shown flag, which add_diagram_text turns
// into the empty clip.
constexpr Position hidden(Position p) { return {p.x, p.y, p.align, false}; }

// Indexed by slot. Several slots share coordinates, for example 15 and 16 at y 675 or 18, 19 and
// 21 at y 753: they are alternative divisions of the same strip of terminals, so a moved strip
// means changing all of its entries.
constexpr Position kLabels[kSlotCount] = {
    R(175, 190),         L(20, 239),          L(20, 310),          L(20, 382),          hidden(L(20, 382)),
    L(20, 454),          hidden(L(20, 454)),  R(790, 194),         R(790, 253),         hidden(R(790, 293)),
    R(790, 332),         hidden(R(790, 372)), R(790, 430),         L(115, 596),         hidden(L(115, 636)),
    L(115, 675),         L(115, 675),         hidden(L(115, 714)), L(115, 753),         L(115, 753),
    hidden(L(115, 792)), L(115, 753),         L(115, 792),         L(115, 832),         L(115, 792),
    hidden(L(115, 871)), R(785, 596),         R(785, 596),         hidden(R(785, 636)), R(785, 675),
    R(785, 675),         hidden(R(785, 714)), R(785, 753),         R(785, 753),         hidden(R(785, 792)),
    hidden(R(785, 792)), R(785, 832),         R(785, 792),         hidden(R(785, 871)),
};

// Mostly 20 units below the first pin row of the same slot in kPins, so the configuration text
// stands under the first pin label. Slots 25 and 38 lie 40 below it.
constexpr Position kConfigs[kSlotCount] = {
    R(175, 190),         hidden(R(175, 239)), hidden(R(175, 310)), R(175, 402),        R(175, 422),
    R(175, 474),         R(175, 494),         L(640, 194),         L(640, 273),        L(640, 313),
    L(640, 352),         L(640, 392),         hidden(L(640, 430)), R(325, 616),        R(325, 656),
    R(325, 695),         R(325, 695),         R(325, 734),         R(325, 773),        R(325, 773),
    R(325, 812),         R(325, 773),         R(325, 812),         R(325, 852),        R(325, 812),
    R(325, 911),         L(580, 616),         L(580, 616),         L(580, 656),        L(580, 695),
    L(580, 695),         L(580, 734),         L(580, 773),         L(580, 773),        L(580, 812),
    L(580, 812),         L(580, 852),         L(580, 812),         L(580, 911),
};

// The first terminal row of each slot; position_of derives the further rows from it.
constexpr Position kPins[kSlotCount] = {
    hidden(R(175, 190)), R(175, 239), R(175, 310), R(175, 382), R(175, 402), R(175, 454), R(175, 474),
    L(640, 194),         L(640, 253), L(640, 293), L(640, 332), L(640, 372), L(640, 430), R(325, 596),
    R(325, 636),         R(325, 675), R(325, 675), R(325, 714), R(325, 753), R(325, 753), R(325, 792),
    R(325, 753),         R(325, 792), R(325, 832), R(325, 792), R(325, 871), L(580, 596), L(580, 596),
    L(580, 636),         L(580, 675), L(580, 675), L(580, 714), L(580, 753), L(580, 753), L(580, 792),
    L(580, 792),         L(580, 832), L(580, 792), L(580, 871),
};

// Gives no position for a slot outside the table or for a kind that does not exist in that slot,
// and add_diagram_text then drops the text. The two special label kinds ignore the index.
// text_title has no position here and is handled by add_diagram_text itself.
std::optional<Position> position_of(int kind, int index) {
    const bool slot = index >= 0 && index < kSlotCount;
    switch (kind) {
    case text_label: return slot ? std::optional(kLabels[index]) : std::nullopt;
    case text_label_63: return L(115, 792);
    case text_label_95: return R(785, 792);
    case text_config: return slot ? std::optional(kConfigs[index]) : std::nullopt;
    // Left ends of the lines at y 422 and 494, which slots 4 and 6 use for their own right-aligned
    // configuration text. The text of slot 3 or 5 therefore shares a line with that of the slot
    // below it.
    case text_config_p:
        if (index == 3) return L(25, 422);
        if (index == 5) return L(25, 494);
        return std::nullopt;
    // One row under the first pin row of slots 12, 23 and 36. In slot 12 the plain text_config
    // position is hidden, so this kind is the one that shows there.
    case text_config_five:
        if (index == 12) return L(640, 450);
        if (index == 23) return R(325, 852);
        if (index == 36) return L(580, 852);
        return std::nullopt;
    case text_config_four:
        switch (index) {
        case 8: return L(640, 273);
        case 10: return L(640, 352);
        case 13: return R(325, 616);
        case 15: return R(325, 695);
        case 18:
        case 21: return R(325, 773);
        case 26:
        case 27: return L(580, 616);
        case 29: return L(580, 695);
        case 32: return L(580, 773);
        default: return std::nullopt;
        }
    default: break;
    }
    // Each kind above text_pin is one row 20 units further down. For slot 26 and text_pin + 4 the
    // y is 596 + 80 = 676. Ten rows is the limit, as text_pin + 10 is already the title.
    if (kind >= text_pin && kind <= text_pin + 9 && slot) {
        Position p = kPins[index];
        p.y = int16_t(p.y + (kind - text_pin) * 20);
        return p;
    }
    return std::nullopt;
}

// ---- Deciding values and sensor maps ----------------------------------------------

int map_a(int v) {
    if (v >= 0 && v <= 10) return 2;
    switch (v) {
    case 20: case 21: case 41: case 42: case 45: case 46: return 3;
    case 25: case 26: return 4;
    case 30: case 31: return 5;
    case 32: case 33: case 34: case 50: return 6;
    case 40: return 7;
    default: return -1;
    }
}

int map_b(int v) {
    if (v >= 0 && v <= 10) return 2;
    switch (v) {
    case 20: case 21: case 45: case 46: return 3;
    case 27: case 28: case 29: case 32: case 33: return 6;
    case 30: case 31: return 5;
    default: return -1;
    }
}

// Besides the plain values it accepts the two wire codes that select_config_value puts in place of
// a value, giving variants 8 and 9.
int map_r(int v) {
    if (v >= 0 && v <= 9) return 3;
    if (v >= 10 && v <= 13) return 12;
    if (v == kThreeWire) return 8;
    if (v == kFourWire) return 9;
    return -1;
}

// The kinds that show the first channel of a block, the one labelled "a: "; kinds 2, 3 and 7 show
// the second. Kinds 4 and 5 belong here because decide_slot_variant changes kind 1 into them, and
// the same value must still decide.
bool upper_kind(int kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 6; }

// Read access to the integer configuration of one block. row_1 is the row index plus one, so 0
// means no row.
struct Block {
    int type = 0;
    int row_1 = 0;
    const model::Model* m = nullptr;
    // Returns 0 for a missing model, row or value, which callers cannot tell from a stored 0. The
    // row is checked before its descriptor is read, so the order of the conditions must stay.
    int value(int k) const {
        const int row = row_1 - 1;
        if (m == nullptr || row < 0 || row >= m->tables.block_count || k < 0 ||
            k >= m->tables.descriptor_of_row(row).n_int) {
            return 0;
        }
        return m->tables.int_value_pool[size_t(m->tables.row(row).int_offset + k)];
    }
    bool has_values() const {
        const int row = row_1 - 1;
        return m != nullptr && type != 0 && row >= 0 && row < m->tables.block_count &&
               m->tables.descriptor_of_row(row).n_int > 0;
    }
    int value_count() const { return has_values() ? m->tables.descriptor_of_row(row_1 - 1).n_int : 0; }
};

// The value that decides the picture, and its index; index -1 for none.
std::pair<int, int> select_config_value(const Block& b, int kind) {
    if (kind == 0) {
        return {0, -1};
    }
    int index = 1;
    if (upper_kind(kind)) {
        index = b.type == dido ? 4 : 0;
    } else {
        switch (b.type) {
        case dido: index = 5; break;
        case tps_in:
        case ainp3: index = 0; break;
        case tc_in: index = 5; break;
        case u_in: index = 3; break;
        case i_out: index = 2; break;
        case u_out: index = 1; break;
        case r_in: index = 4; break;
        default: break;
        }
    }
    // The mode in value 8 overrides the sensor value, but the index stays, so the text still names
    // the configured sensor. With mode 1 and kind 2 the result is {5001, 4}, which map_r turns
    // into variant 8.
    if (b.type == r_in) {
        const int mode = b.value(8);
        if (mode == 1) return {kThreeWire, index};
        if (mode == 2) return {kFourWire, index};
    }
    return {b.value(index), index};
}

// ---- Texts ------------------------------------------------------------------------

std::string choice_text(DiagramQueries& q, const Block& b, int index) {
    // Indexes 95 to 99 are not configuration values but stand for fixed texts. They must be caught
    // before the range check below, which would reject them for a block with fewer values.
    switch (index) {
    case 95: return "b: REL";
    case 96: return "a: REL";
    case 97: return "b: SSR";
    case 98: return "a: SSR";
    case 99: return "TPS";
    default: break;
    }
    std::string text;
    if (index < 0 || index >= b.value_count() || !q.choice_text(b.type, index, b.value(index), text)) {
        return {};
    }
    return text;
}

void add_config_text(SlotWork& w, const Block& b, int slot, int kind, int index) {
    // Also holds back the fixed texts, which would not need a stored value.
    if (!b.has_values()) {
        return;
    }
    const std::string t = choice_text(w.queries, b, index);
    if (t.empty()) {
        return;
    }
    const bool prefixed = b.type < 105;
    switch (kind) {
    case 1: add_diagram_text(w.texts, text_config, prefixed ? "a: " + t : t, slot); break;
    case 3:
        // Slots 3 and 5 end their text with a comma because the text of the slot below continues
        // on the same line. Other slots fall through to the ordinary position.
        if ((b.type == i_out || b.type == u_out) && (slot == 3 || slot == 5)) {
            add_diagram_text(w.texts, text_config_p, "a: " + t + ", ", slot);
            break;
        }
        if ((b.type == s_out || b.type == ssr_out) && (slot == 3 || slot == 5)) {
            add_diagram_text(w.texts, text_config_p, t + ", ", slot);
            break;
        }
        [[fallthrough]];
    case 2:
    case 7: add_diagram_text(w.texts, text_config, prefixed ? "b: " + t : t, slot); break;
    case 4: add_diagram_text(w.texts, text_config_four, t, slot); break;
    case 5: add_diagram_text(w.texts, text_config_five, b.type == r_in ? "a: " + t : t, slot); break;
    default: break;
    }
}

// An empty label adds no entry, so callers can ask for pins that have no text.
void add_pin(SlotWork& w, const Block& b, int text_kind, int slot, int pin, bool input, PinLabel how) {
    const std::string label = pin_label(w.queries, b.type, b.row_1, pin, input, how);
    if (!label.empty()) {
        add_diagram_text(w.texts, text_kind, label, slot);
    }
}

// Kind 1 puts "+24V" in the first row and the pin in the second. Kind 2 puts the pin first and
// "-24V" second, and kind 3 leaves a row free between them. Kind 1 uses input pin 1 or output pin
// 3, the other two kinds input pin 2 or output pin 4.
void dido_texts(SlotWork& w, const Block& b, int slot, int kind, bool output) {
    if (kind < 1 || kind > 3) {
        return;
    }
    const char* extra = kind == 1 ? "+24V" : "-24V";
    const int extra_kind = kind == 1 ? text_pin : kind == 2 ? text_pin + 1 : text_pin + 2;
    add_diagram_text(w.texts, extra_kind, extra, slot);
    const int label_kind = kind == 1 ? text_pin + 1 : text_pin;
    const int pin = kind == 1 ? (output ? 3 : 1) : (output ? 4 : 2);
    const int fallback = kind == 1 ? (output ? 0 : 1) : (output ? 1 : 2);
    if (output) {
        add_pin(w, b, label_kind, slot, pin, false, {kDI, fallback, pin == 4 ? 0 : 1});
    } else {
        add_pin(w, b, label_kind, slot, pin, true, {kDO, fallback, 1});
    }
}

// Changes kind and mirror for the caller, which must copy both into the decision afterwards. The
// configuration text is added first, while kind still has its incoming value.
void output_texts(SlotWork& w, const Block& b, int slot, int& kind, bool& mirror, int variant, int index) {
    add_config_text(w, b, slot, kind, index);
    int pin = 1, direction = 3, fallback = kAI;
    // For out3 the first value chooses between the numbered pin with digital names and pin 0 with
    // analog names. It may overwrite pin, so under kind 2 it has to run after pin is set to 2.
    const auto out3_rule = [&] {
        if (b.type != out3) return;
        if (b.value(0) == 0) {
            fallback = kDI;
        } else {
            pin = 0;
            direction = 1;
        }
    };
    switch (kind) {
    case 1: out3_rule(); break;
    case 2:
        pin = 2;
        out3_rule();
        break;
    case 3:
        // The upper slot of a pair at 81 or 82 shows the first output, so pin stays 1; elsewhere
        // kind 3 is the second output.
        if (variant == 19 || variant == 21) {
            if (b.type == i_out) mirror = true;
        } else {
            pin = 2;
        }
        break;
    case 7:
        pin = 2;
        if (b.type != i_out && b.type != u_out) mirror = true;
        // Kind 7 is only needed to tell the cases apart here. It shares its picture column with
        // kind 3, so the change does not alter the picture.
        kind = 3;
        break;
    default: return;
    }
    add_pin(w, b, text_pin, slot, pin, false, {fallback, pin, direction});
}

// The row follows from the distance to the first pin of the range. In slot 26 pins 2 to 6 fill
// rows 0 to 4 and pins 7 to 11 rows 5 to 9, exactly the ten rows available. Slots not listed get
// no pin texts.
void digital_row_texts(SlotWork& w, const Block& b, int slot) {
    const auto inputs = [&](int first, int last, int text_kind, int direction) {
        for (int p = first; p <= last; ++p) add_pin(w, b, text_kind + p - first, slot, p, true, {kDO, p, direction});
    };
    const auto outputs = [&](int first, int last) {
        for (int p = first; p <= last; ++p) add_pin(w, b, text_pin + p - first, slot, p, false, {kDI, p, 1});
    };
    switch (slot) {
    case 7: inputs(0, 1, text_pin + 1, 1); break;
    case 26:
        inputs(2, 6, text_pin, 1);
        // Direction 0 because these pins are recognised as unconnected by the opposite arrow.
        inputs(7, 11, text_pin + 5, 0);
        break;
    case 24:
    case 37: outputs(1, 4); break;
    case 35: outputs(0, 3); break;
    default: break;
    }
}

void digital_input_texts(SlotWork& w, const Block& b, int slot) {
    const auto inputs = [&](int first, int last, int text_kind) {
        for (int p = first; p <= last; ++p) add_pin(w, b, text_kind + p - first, slot, p, true, {kDO, p, 1});
    };
    switch (slot) {
    case 7: inputs(1, 2, text_pin + 1); break;
    case 13:
    case 16:
    case 27:
    case 30: inputs(1, 4, text_pin); break;
    case 19:
    case 33: inputs(1, 2, text_pin); break;
    default: break;
    }
}

// Covers the variants without a routine of their own. Variant 0 shows no configuration text, and
// variant 1 takes it from value 2 whatever index was passed. The rest picks the pin by kind and
// type and then the direction of its fallback name.
void common_texts(SlotWork& w, const Block& b, int slot, int kind, int variant, int index) {
    if (variant == 0) {
        index = 2;
    } else {
        if (variant == 1) index = 2;
        add_config_text(w, b, slot, kind, index);
    }
    int pin = 0, direction = 1;
    const int v0 = b.value(0), v2 = b.value(2);
    switch (kind) {
    case 1:
        if (b.type == tps_in) return;
        if (b.type == ssr_out) {
            direction = 3;
            pin = v0 == 0 ? 3 : 1;
        } else if (b.type == s_out) {
            direction = 3;
            pin = 1;
        }
        break;
    case 2:
        if (b.type == tps_in) {
            pin = 0;
        } else if (b.type == ssr_out) {
            // A zero value selects the pin two places higher: pin 4 instead of 2 here, pin 3
            // instead of 1 for the first output. Only pin 4 uses direction 2, with the reversed
            // arrow.
            pin = v2 == 0 ? 4 : 2;
            direction = v2 == 0 ? 2 : 3;
        } else if (b.type == s_out) {
            direction = 3;
            pin = 2;
        } else {
            pin = 1;
        }
        break;
    case 3:
        if (b.type == tps_in) {
            pin = 0;
        } else if (b.type == ssr_out) {
            direction = 3;
            // In slots 3 and 5 kind 3 stands for the first output, so value 0 decides as it does
            // under kind 1; in other slots it is the second output and value 2 decides.
            if (slot == 3 || slot == 5) {
                pin = v0 == 0 ? 3 : 1;
            } else {
                pin = v2 == 0 ? 4 : 2;
                if (v2 == 0) direction = 2;
            }
        } else if (b.type == s_out) {
            direction = 3;
            pin = slot == 5 ? 1 : 2;
            if (slot != 5) direction = 2;
        } else if (b.type == rel_out) {
            direction = 3;
            pin = v0 == 0 ? 2 : 1;
        } else {
            pin = 1;
        }
        break;
    case 7: pin = 1; break;
    default: pin = 0; break;
    }
    switch (b.type) {
    case i_out:
    case u_out: add_pin(w, b, text_pin, slot, pin, true, {kAI, pin, direction}); break;
    case s_out:
    case rel_out:
    case ssr_out: add_pin(w, b, text_pin, slot, pin, false, {kAI, pin, direction}); break;
    case out1:
    case out2:
    case out4:
        if (v0 != 0) {
            add_pin(w, b, text_pin, slot, 0, false, {kAI, 0, direction});
        } else {
            // Direction 3 shifts the name index down by one, so fallback 1 asks for digital input
            // name 0.
            add_pin(w, b, text_pin, slot, 1, false, {kDI, 1, 3});
        }
        break;
    case ainp3: add_pin(w, b, text_pin, slot, 0, true, {kAO, 0, direction}); break;
    default: add_pin(w, b, text_pin, slot, pin, true, {kAO, pin, direction}); break;
    }
}

// One row per variant, in the order of the variant numbers used in decide_slot_variant and the
// maps; 0 means no picture. Inserting a row in the middle would shift every later variant, and the
// row count is repeated in the check in slot_picture_number.
constexpr int kPictures[28][6] = {
    // kind 1, 2, 3/7, 4, 5, 6
    {0, 0, 177, 0, 0, 0},         {0, 0, 178, 0, 0, 0},       {195, 195, 192, 169, 163, 0},
    {200, 200, 193, 168, 162, 0}, {165, 0, 0, 165, 159, 0},   {196, 196, 198, 166, 160, 0},
    {197, 197, 199, 170, 164, 0}, {0, 0, 0, 167, 161, 0},     {191, 0, 0, 191, 189, 0},
    {187, 0, 0, 187, 190, 0},     {175, 175, 172, 0, 0, 0},   {173, 173, 171, 0, 0, 0},
    {201, 201, 194, 0, 0, 0},     {0, 0, 183, 245, 0, 186},   {0, 0, 0, 248, 0, 0},
    {210, 0, 183, 184, 212, 0},   {211, 0, 0, 185, 213, 0},   {204, 206, 209, 0, 0, 0},
    {203, 205, 208, 0, 0, 0},     {0, 0, 179, 0, 0, 0},       {0, 0, 180, 0, 0, 0},
    {0, 0, 171, 0, 0, 0},         {0, 0, 178, 0, 0, 0},       {240, 0, 0, 0, 0, 0},
    {0, 0, 242, 0, 0, 0},         {0, 0, 243, 0, 0, 0},       {241, 241, 244, 241, 241, 0},
    {247, 247, 246, 0, 0, 0},
};

} // namespace

void add_diagram_text(std::vector<DiagramText>& texts, int kind, std::string_view text, int index) {
    const auto p = position_of(kind, index);
    // The title has no entry in position_of, so it must be let through here and gets its fixed
    // place, size and clip below.
    if (!p && kind != text_title) {
        return;
    }
    if (kind == text_title) {
        texts.push_back({std::string(text), platform::kAlignLeft, 24, 215, 70, {215, 70, 650, 110}});
        return;
    }
    texts.push_back({std::string(text), p->align, 12, p->x, p->y, p->shown ? kAnywhere : kNowhere});
}

int slot_picture_number(int kind, int variant) {
    // Rejects variant -1 and kind 0, so neither can index the tables; the -1 at the head of
    // kColumn is never used.
    if (variant < 0 || variant >= 28 || kind < 1 || kind > 7) {
        return 0;
    }
    // Kind 7 shares the column of kind 3. Kind 7 with variant 20 reads column 2 and gives picture
    // 180.
    static constexpr int kColumn[8] = {-1, 0, 1, 2, 3, 4, 5, 2};
    return kPictures[variant][kColumn[kind]];
}

std::string pin_label(DiagramQueries& q, int type, int row_1, int pin, bool input, const PinLabel& how) {
    const auto& services = q.model().services;
    std::string text = input ? services.get_input_pin_text(row_1, pin) : services.get_output_pin_text(row_1, pin);
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    // An unconnected pin has a text that begins with an arrow: "->" for an input and "<-" for an
    // output, exchanged for directions 0 and 2. Any other text is a real connection and is
    // returned as it is.
    const bool swapped = how.direction == 0 || how.direction == 2;
    const char* marker = (input != swapped) ? "->" : "<-";
    if (text.rfind(marker, 0) != 0) {
        return text;
    }
    // The server numbers the pins of these modes from the second one on. A pin before
    // the first has no name, so it is not asked for.
    const int index = how.fallback_index - (how.direction >= 2 ? 1 : 0);
    std::string name;
    if (index >= 0 && q.value_text(type, how.fallback_kind, index, name)) {
        return name;
    }
    if (how.fallback_kind == kAI) {
        // When no analog name is found, the index is taken to run on into the digital inputs. With
        // index 3 and two analog inputs the digital name 1 is asked for. If that fails too, the
        // arrow text itself is the label.
        const int analog = q.analog_inputs(type);
        if (analog >= 0 && index - analog >= 0 && q.value_text(type, kDI, index - analog, name)) {
            return name;
        }
    }
    return text;
}

// Returns variant -1 for an I/O number without a record or block. Otherwise the label is added
// first, then a variant and an index are chosen by type. The index is the gate for the remaining
// texts, the variant selects the picture and the text routine.
SlotDecision decide_slot_variant(SlotWork& w, int number, int slot, int kind) {
    const IoBlockRecord* rec = w.table.record(number);
    SlotDecision d{-1, kind, false};
    if (rec == nullptr || rec->type == 0) {
        return d;
    }
    const DeviceOptions& o = w.table.options;
    const Block b{rec->type, rec->row, &w.queries.model()};
    // The digital inputs at 91 belong to the A1 slot alone.
    if (b.type == d_in && number == 91 && slot != 7) {
        return d;
    }
    // The default by position; digital blocks reset it and output_texts may set it.
    bool mirror = number == 63 || number == 64 || (number >= 67 && number <= 70);
    // Added before the variant is known, so a slot that ends up without a picture still carries
    // its label.
    if (!rec->label.empty()) {
        const int k = number == 63 ? text_label_63 : number == 95 ? text_label_95 : text_label;
        add_diagram_text(w.texts, k, rec->label, slot);
    }
    int variant = -1, index = -1;
    const bool slot_p = number == 81 || number == 82;
    const bool second_p = slot == 4 || slot == 6;
    // The variant from the slot's deciding value through a sensor map.
    const auto by_value = [&](int (*map)(int)) {
        const auto [value, i] = select_config_value(b, kind);
        variant = map(value);
        index = i;
    };
    switch (b.type) {
    case tc_in: by_value(map_b); break;
    case i_out:
    case u_out:
        // At 81 and 82 the block shows only when the rel option is set; otherwise index stays -1
        // and the decision ends early. The first slot of the pair then takes variant 19 or 21, the
        // second 20 or 22 with kind 7.
        if (!slot_p) {
            variant = b.type == i_out ? 11 : 10;
            index = kind == 0 ? -1 : upper_kind(kind) ? 0 : (b.type == i_out ? 2 : 1);
        } else if (o.rel != 0) {
            if (second_p) {
                variant = b.type == i_out ? 22 : 20;
                kind = 7;
                index = b.type == i_out ? 2 : 1;
            } else {
                variant = b.type == i_out ? 21 : 19;
                index = 0;
            }
        }
        break;
    case dido: by_value([](int v) { return v == 1 ? 17 : 18; }); break;
    case r_in: {
        by_value(map_r);
        // Both kinds read the same value, so the change after by_value is harmless to the choice;
        // it moves the picture to column 4, for example 189 instead of 191 for variant 8.
        if ((number == 70 || number == 74) && kind == 1 && (variant == 8 || variant == 9)) {
            kind = 5;
        }
        break;
    }
    case u_in:
        variant = 6;
        index = kind == 0 ? -1 : kind == 1 ? 0 : 3;
        break;
    case d_out:
    case d_in:
        mirror = false;
        index = 0;
        if (number >= 67 && number <= 69) variant = 16;
        else if (number == 70) variant = 14;
        else if ((number >= 71 && number <= 73) || number == 91) variant = 15;
        else if (number == 74) variant = 13;
        break;
    case s_out:
    case ssr_out: {
        // Starts as the solid-state picture with the text of the second output. An option value of
        // 8 for the row switches to the relay picture: number 72 with kind 1 and sb 8 gives
        // variant 27, index 96 and picture 247.
        variant = 26;
        index = 97;
        const bool row_c = number >= 67 && number <= 70, row_b = number >= 71 && number <= 74;
        if (number == 65 || number == 66) {
            if (kind == 1) index = 98;
        } else if (row_c || row_b) {
            if (kind == 1) index = 98;
            if ((row_c ? o.sc : o.sb) == 8) {
                variant = 27;
                index = kind == 1 ? 96 : 95;
            }
        } else if (slot_p) {
            if (o.rel == 0) {
                variant = -1;
                index = -1;
            } else if (slot == 3 || slot == 5) {
                variant = 24;
                index = 98;
            } else {
                variant = 25;
            }
        }
        break;
    }
    case ainp1:
    case uni_in: {
        // The block takes the place of two channels, so the second slot kind becomes 0 and gets no
        // picture. The kind must change before by_value, which then returns index -1 for it.
        // Number 62 with kind 1 and value 25 becomes kind 4, variant 4 and picture 165; number 61
        // keeps its kinds.
        if (number == 70 || number == 74) {
            if (kind == 1) kind = 5;
            else if (kind == 3) kind = 0;
        } else if (number > 61) {
            if (kind == 1) kind = 4;
            else if (kind == 2) kind = 0;
        }
        by_value(map_a);
        break;
    }
    case tps_in:
        if (kind == 1) {
            variant = 23;
            index = 99;
        } else {
            by_value(map_b);
        }
        break;
    case ainp3:
    case ainp4: by_value(map_a); break;
    case ainp5:
    case ainp6: {
        if (kind == 1) kind = 4;
        else if (kind == 2) kind = 0;
        by_value(map_a);
        break;
    }
    case out1:
    case out2:
        variant = o.rel == 0 ? 0 : 1;
        // Kind 0 removes the picture and the configuration text from the second slot, but index 0
        // still lets the pin label through.
        if (second_p) kind = 0;
        index = 0;
        break;
    case out3:
        variant = 11;
        index = 2;
        // One picture covers the whole section: the slot below stays empty.
        w.table.slot_entries[25] = {70, 0};
        break;
    case out4:
        variant = 0;
        index = 0;
        break;
    case rel_out:
        // With the rel option set nothing is chosen here, index stays -1 and the slot shows only
        // its label.
        if (slot_p) {
            if (o.rel == 0 && !second_p) {
                variant = 0;
                index = 0;
            } else if (o.rel == 0) {
                kind = 0;
            }
        } else if (number == 84 || number == 85) {
            variant = 0;
            index = 0;
        }
        break;
    case dinput:
    case digout:
        variant = 13;
        index = 0;
        break;
    default: break;
    }
    d.kind = kind;
    d.mirrored = mirror;
    // No index means no configuration or pin texts and no picture. This differs from an unmapped
    // value, which has variant -1 but a valid index and goes on to common_texts.
    if (index == -1) {
        d.variant = -1;
        return d;
    }
    switch (variant) {
    case 17:
    case 18: dido_texts(w, b, slot, kind, variant == 17); break;
    case 10:
    case 11:
    case 19:
    case 20:
    case 21:
    case 22: output_texts(w, b, slot, kind, mirror, variant, index); break;
    case 13:
    case 14: digital_row_texts(w, b, slot); break;
    case 15:
    case 16: digital_input_texts(w, b, slot); break;
    default: common_texts(w, b, slot, kind, variant, index); break;
    }
    d.variant = variant;
    // Assigned a second time because output_texts may have changed both kind and mirror since the
    // first assignment.
    d.kind = kind;
    d.mirrored = mirror;
    return d;
}

} // namespace zm::terminals
