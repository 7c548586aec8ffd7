/*
 * Draws the connection diagram of a model as bitmap pictures with texts beside them.
 * paint_bitmap_diagram scales everything from the height of the device picture, puts scale and
 * origins into a Painter and then draws from the device outwards, handing occupied slots 67 to 70
 * to Painter::module. Pictures come by name from TerminalBitmaps, which reads its folder when the
 * first one is asked for, so the folder must be set before painting. A picture that is not there
 * is skipped, except the device's own, without which nothing is drawn.
 */
#include "tool/terminals/bitmap_painter.h"

#include <cstdio>
#include <vector>

#include "include/zb84_blockserver.h"
#include "platform/draw/dib.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "tool/terminals/connection_diagram.h"
#include "platform/os/numbers.h"

namespace zm::terminals {

namespace {

using platform::kAlignLeft;
using platform::kAlignRight;
using platform::kAlignTop;

// Block types as the model numbers them; row_of finds the row that holds each.
constexpr int kTypeDinput = 121, kTypeDigout = 122, kTypeRelOut = 120, kTypeOut1 = 116, kTypeOut2 = 117,
              kTypeOut3 = 118, kTypeOut4 = 119, kTypeAinp1 = 110, kTypeAinp3 = 112, kTypeAinp4 = 113,
              kTypeAinp5 = 114, kTypeAinp6 = 115;

// The painter runs once at a time: a repaint asked for from inside draws nothing.
bool g_busy = false;

// Drawing state of one paint run. It holds references only, so context, bitmaps and model must
// outlive it, and the scale, origins and fonts must be filled in before the helpers are used.
struct Painter {
    Painter(platform::DrawingContext& d, const TerminalBitmaps& b, model::Model& model) : dc(d), bitmaps(b), m(model) {}
    platform::DrawingContext& dc;
    const TerminalBitmaps& bitmaps;
    model::Model& m;
    // Output units per picture pixel; positions in the code are picture pixels until k() converts
    // them.
    double K = 0;
    // F and N are the left and right edge of the device, H its top, R the top of the area below
    // it, B the left edge of the panel at the lower right. P is the step from a block's name to
    // the word under it, L a small upward shift.
    int32_t F = 0, H = 0, N = 0, R = 0, P = 0, L = 0, B = 0;
    platform::Font text_font, title_font, label_font;

    // Truncates, so scaled parts need not add up: at K = 0.25, k(2) + k(2) is 0 while k(4) is 1.
    int32_t k(double v) const { return int32_t(v * K); }

    // The bitmap's own size, 0 x 0 when it is missing.
    std::pair<int32_t, int32_t> size(const char* name) const {
        const platform::Bitmap* b = bitmaps.get(name);
        return b ? std::pair{b->width, b->height} : std::pair{0, 0};
    }
    void place(const char* name, int32_t x, int32_t y, uint32_t rop = platform::kSrcCopy) {
        const platform::Bitmap* b = bitmaps.get(name);
        // Callers place pictures without checking; a missing one simply draws nothing.
        if (b == nullptr) {
            return;
        }
        dc.stretch_bitmap({x, y, x + k(b->width), y + k(b->height)}, *b, rop);
    }
    // Placed with its right edge at x.
    void place_right(const char* name, int32_t x, int32_t y) { place(name, x - k(size(name).first), y); }
    void text(int32_t x, int32_t y, const std::string& s, uint32_t align = kAlignLeft) {
        // Set on each call because left and right aligned texts alternate; y is the top of the
        // text in both cases.
        dc.set_text_align(align | kAlignTop);
        dc.text_out(x, y, s);
    }
    // A block's name in the label font and its output word one line lower.
    void named(int32_t x, int32_t y, const std::string& name, const char* word, uint32_t align = kAlignRight) {
        dc.select_font(label_font);
        text(x, y, name, align);
        // The text font stays selected afterwards, and callers rely on it for the configuration
        // text they draw next.
        dc.select_font(text_font);
        text(x, y + P, word, align);
    }

    // Rows are counted from 1 here, and callers take a result of 0 or less as no such block. Names
    // and pin texts are asked for with this number, configuration and parameters with row_1 - 1.
    int row_of(int type) const { return m.services.find_row_of_block_type(type); }
    std::string input_text(int row_1, int pin) const {
        return row_1 > 0 ? m.services.get_input_pin_text(row_1, pin) : std::string();
    }
    std::string output_text(int row_1, int pin) const {
        return row_1 > 0 ? m.services.get_output_pin_text(row_1, pin) : std::string();
    }
    // Unlike the pin texts this has no check for a missing row, so callers test the row first.
    std::string name_of(int row_1) const { return m.services.get_row_name_text(row_1); }
    std::string config_text(int row_1, int& value) const {
        // Cleared first, so that a missing row does not leave the value of the block read before.
        value = 0;
        return row_1 > 0 ? m.services.get_config_text(row_1 - 1, value) : std::string();
    }
    std::string param_n(int row_1, int n, int& value) const {
        // As in config_text, value is 0 without a row. Some callers want only this number and drop
        // the text.
        value = 0;
        return row_1 > 0 ? m.services.get_param_text_n(row_1 - 1, n, value) : std::string();
    }

    void module(int s, int row_1);
};

// "Unconnected": the arrow of the terminal text stands at its third and fourth character.
bool unconnected(const std::string& text, bool input) {
    // A text shorter than four characters counts as connected, so an empty pin text is printed as
    // empty and not replaced by a fallback name.
    return text.size() >= 4 && text.compare(2, 2, input ? "->" : "<-") == 0;
}

// Draws the block in one option slot. s must be 67 to 70, since s - 67 picks the row of kRows, and
// row_1 must be a real row. The type decides how the slot's four terminals are labelled.
void Painter::module(int s, int row_1) {
    static constexpr int32_t kRows[4][4] = {
        {93, 211, 329, 447}, {566, 683, 801, 919}, {1038, 1157, 1275, 1391}, {1511, 1628, 1746, 1983}};
    // Heights of the slot's four terminals in picture pixels below R; slot 68 gets 566, 683, 801
    // and 919.
    const int32_t* Y = kRows[s - 67];
    const auto row_y = [&](int n) { return k(Y[n]) + R; };
    // Half the picture's height is taken off before scaling; 2.0 keeps the half pixel of an odd
    // height.
    const auto centred = [&](int n, const char* name) { return k(Y[n] - size(name).second / 2.0) + R; };
    const int type = m.types.get_block_type_of_index(m.tables.row(row_1 - 1).type_index);
    const std::string name = name_of(row_1);
    // An open pin shows the block's own name, with _a or _b where the block has two channels,
    // instead of the arrow text.
    const auto pin_or = [&](const std::string& t, bool input, const std::string& fallback) {
        return unconnected(t, input) ? fallback : t;
    };
    int value = 0;
    dc.select_font(text_font);
    switch (type) {
    case 46:
    case 78: {
        // Two channels: terminals 0 and 1 are plus and minus of the first, 2 and 3 of the second.
        place_right("BM_Anschl_PLUS", F, centred(0, "BM_Anschl_PLUS"));
        place_right("BM_Anschl_PLUS", F, centred(2, "BM_Anschl_PLUS"));
        place_right("BM_Anschl_MINUS", F, centred(1, "BM_Anschl_MINUS"));
        place_right("BM_Anschl_MINUS", F, centred(3, "BM_Anschl_MINUS"));
        text(F - k(80), row_y(0), config_text(row_1, value), kAlignRight);
        text(F - k(620), row_y(0), pin_or(input_text(row_1, 0), true, name + "_a"), kAlignRight);
        // The second channel's text is stored differently by type: the third configuration text
        // for 46, parameter 4 for 78.
        const std::string second = type == 46 ? m.services.get_config_text3(row_1 - 1, value) : param_n(row_1, 4, value);
        text(F - k(80), row_y(2), second, kAlignRight);
        text(F - k(620), row_y(2), pin_or(input_text(row_1, 1), true, name + "_b"), kAlignRight);
        break;
    }
    case 47:
    case 48: {
        // Types 47 and 48 differ only in the pictures, "s" against "v".
        const bool current = type == 47;
        place_right("BM_Anschl_PLUS", F, centred(0, "BM_Anschl_PLUS"));
        place_right("BM_Anschl_PLUS", F, centred(2, "BM_Anschl_PLUS"));
        place(current ? "BM_Anschl_s" : "BM_Anschl_v", F + k(483), row_y(0));
        // The lower channel of the last slot, 70, has pictures of its own.
        place(s == 70 ? (current ? "BM_Anschl_sg" : "BM_Anschl_vg") : (current ? "BM_Anschl_s" : "BM_Anschl_v"),
              F + k(483), row_y(2));
        place_right("BM_Anschl_MINUS", F, centred(1, "BM_Anschl_MINUS"));
        place_right("BM_Anschl_MINUS", F, centred(3, "BM_Anschl_MINUS"));
        text(F - k(80), row_y(0), config_text(row_1, value), kAlignRight);
        // These are outputs, so the open mark looked for is "<-"; pins 1 and 2 carry the two
        // channels.
        text(F - k(620), row_y(0), pin_or(output_text(row_1, 1), false, name + "_a"), kAlignRight);
        text(F - k(80), row_y(2), m.services.get_config_text2(row_1 - 1, value), kAlignRight);
        text(F - k(620), row_y(2), pin_or(output_text(row_1, 2), false, name + "_b"), kAlignRight);
        break;
    }
    case 49: {
        int a = 0, b = 0;
        // Called for the numbers only: each channel is an output when its parameter is 1 and an
        // input otherwise.
        param_n(row_1, 5, a);
        param_n(row_1, 6, b);
        char buf[48];
        const auto channel = [&](int mode, int y, const char* out, const char* in, int out_pin, int in_pin,
                                 const char* suffix) {
            // s - 66 numbers the slots from 1, so slot 67 prints "do a_1" or "di a_1(+)".
            platform::snprintf_c(buf, sizeof buf, mode == 1 ? out : in, s - 66);
            text(F, k(y - 50) + R, buf, kAlignRight);
            const std::string t = mode == 1 ? output_text(row_1, out_pin) : input_text(row_1, in_pin);
            // The channel may run either way, so both arrows count as open.
            const bool open = unconnected(t, true) || unconnected(t, false);
            text(F - k(620), k(y - 50) + R, open ? name + suffix : t, kAlignRight);
        };
        channel(a, Y[1], "do a_%d", "di a_%d(+)", 3, 1, "_a");
        channel(b, Y[2], "do b_%d", "di b_%d(+)", 4, 2, "_b");
        // Bit 0 stands for a as output, bit 1 for b. With only a as output c is 1: in slot 67 the
        // top terminal reads "do a_1(+)" and the bottom one "do a/di b_1(-)". With two inputs c is
        // 0 and the top terminal stays without text.
        const int c = (a == 1) + 2 * (b == 1);
        static const char* kTop[4] = {nullptr, "do a_%d(+)", "do b_%d(+)", "do a/b_%d(+)"};
        static const char* kBottom[4] = {"di a/b_%d(-)", "do a/di b_%d(-)", "di a/do b_%d(-)", "do a/b_%d(-)"};
        if (kTop[c] != nullptr) {
            platform::snprintf_c(buf, sizeof buf, kTop[c], s - 66);
            text(F, k(Y[0] - 50) + R, buf, kAlignRight);
        }
        platform::snprintf_c(buf, sizeof buf, kBottom[c], s - 66);
        text(F, k(Y[3] - 50) + R, buf, kAlignRight);
        break;
    }
    case 76: {
        int f = 0, g = 0;
        param_n(row_1, 1, f);
        char buf[32];
        std::snprintf(buf, sizeof buf, "di 1_%d(+)", s - 66);
        text(F, k(Y[1] - 50) + R, buf, kAlignRight);
        // Parameter 1 also picks the pin: 0 reads input 4, other values input 0.
        const std::string t = input_text(row_1, f == 0 ? 4 : 0);
        // For 2, 3 and 4 the two terminals share one signal. Its text stands midway between them,
        // at (211 + 329) / 2 - 50 = 220 in slot 67, and has no _a suffix.
        const bool counter = f > 1 && f < 5;
        const std::string fallback = f < 2 || f > 4 ? name + "_a" : name;
        text(F - k(620), counter ? k((Y[1] + Y[2]) / 2 - 50) + R : k(Y[1] - 50) + R, pin_or(t, true, fallback),
             kAlignRight);
        std::snprintf(buf, sizeof buf, "di 2_%d(+)", s - 66);
        text(F, k(Y[2] - 50) + R, buf, kAlignRight);
        if (!counter) {
            // Read only for two separate signals; otherwise g stays 0, which the picture choice
            // below depends on.
            param_n(row_1, 2, g);
            text(F - k(620), k(Y[2] - 50) + R, pin_or(input_text(row_1, g != 0 ? 1 : 5), true, name + "_b"),
                 kAlignRight);
        }
        std::snprintf(buf, sizeof buf, "di a/b_%d(-)", s - 66);
        text(F, k(Y[3] - 50) + R, buf, kAlignRight);
        const int32_t x = F - k(605);
        if (f == 3 || f == 4) {
            const char* pic = f == 3 ? "BM_ANSCHL_F_V" : "BM_ANSCHL_F_Q";
            // One picture covers both terminals, so it is centred between them.
            place(pic, x, k((Y[1] + Y[2] - size(pic).second) / 2.0) + R);
        } else {
            if ((f > 0 && f < 3) || f == 5) place("BM_ANSCHL_F_F", x, centred(1, "BM_ANSCHL_F_F"));
            // Value 2 needs the picture at both terminals although g is 0 then.
            if (f == 2 || g > 0) place("BM_ANSCHL_F_F", x, centred(2, "BM_ANSCHL_F_F"));
        }
        break;
    }
    case 77: {
        int mode = 0;
        param_n(row_1, 9, mode);
        // Modes 0 and 1 put the text at the first terminal, higher ones at the second.
        const int32_t y = mode < 2 ? row_y(0) : row_y(1);
        text(F - k(400), y, config_text(row_1, value), kAlignRight);
        text(F - k(920), y, pin_or(input_text(row_1, 0), true, mode == 0 ? name + "_a" : name), kAlignRight);
        // Leaves ten picture pixels between the picture's right edge and F.
        const auto at = [&](const char* pic) { return F - k(size(pic).first + 10); };
        if (mode == 1) {
            place("BM_ANSCHL_R_3", at("BM_ANSCHL_R_3"), k(Y[0] - 62) + R);
        } else if (mode == 2) {
            place("BM_ANSCHL_R_4", at("BM_ANSCHL_R_4"), k(Y[0] - 62) + R);
            // Only the last slot gets the extra lower picture.
            if (s == 70) place("BM_ANSCHL_R_4u", at("BM_ANSCHL_R_4u"), k(Y[2] + 80) + R);
        } else if (mode == 0) {
            // Mode 0 has two sensors, each with its own text, pin and picture; a sensor number
            // above 9 selects the "po" picture, lower ones "2o".
            int sensor_b = 0;
            text(F - k(400), row_y(2), param_n(row_1, 5, sensor_b), kAlignRight);
            text(F - k(920), row_y(2), pin_or(input_text(row_1, 1), true, name + "_b"), kAlignRight);
            int sensor_a = 0;
            config_text(row_1, sensor_a);
            const char* upper = sensor_a > 9 ? "BM_ANSCHL_R_po" : "BM_ANSCHL_R_2o";
            const char* lower = sensor_b > 9 ? "BM_ANSCHL_R_po" : "BM_ANSCHL_R_2o";
            place(upper, at(upper), k(Y[0] - 60) + R);
            place(lower, at(lower) - 1, k(Y[2] - 60) + R);
            if (s == 70) place("BM_ANSCHL_R_2u", at("BM_ANSCHL_R_2u"), k(Y[2] + 89) + R);
        }
        break;
    }
    default: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "Modul %d", s);
        // Other types get only name and slot number. Slots are 460 pixels apart: slot 67 lands at
        // 30820 - 30620 = 200, slot 68 at 660.
        named(F - k(620), k(460.0 * s - 30620) + R, name, buf);
        break;
    }
    }
}

} // namespace

// The names double as file names. read_all loads just these, so a picture used by the painter must
// be listed here with the same spelling or its place stays empty.
const std::vector<std::string>& terminal_bitmap_names() {
    static const std::vector<std::string> kNames = {
        "BM_Anschl_P",     "BM_Anschl_A",      "BM_Anschl_B",      "BM_Anschl_C",     "BM_AnschlMC",
        "BM_Anschl_G",     "BM_ANSCHL_rueI",   "BM_Anschl_bus",    "BM_Anschl_busT",  "BM_Anschl_busP",
        "BM_Anschl_busI",  "BM_Anschl_r",      "BM_Anschl_s",      "BM_Anschl_sg",    "BM_Anschl_v",
        "BM_Anschl_vg",    "BM_Anschl_relGR",  "BM_Anschl_LN",     "BM_Anschl_24Vvcc", "BM_Anschl_90Vvcc",
        "BM_Anschl_GNDsl", "BM_Anschl_GNDs",   "BM_Anschl_PLUS",   "BM_Anschl_MINUS", "BM_Anschl_Speis",
        "BM_Anschl_Spei1", "BM_Anschl_Stern",  "BM_Anschl_therm",  "BM_Anschl_PT100", "BM_Anschl_PT102",
        "BM_Anschl_Fern",  "BM_Anschl_Fer1",   "BM_ANSCHL_F_F",    "BM_ANSCHL_F_Q",   "BM_ANSCHL_F_V",
        "BM_ANSCHL_R_3",   "BM_ANSCHL_R_4",    "BM_ANSCHL_R_4u",   "BM_ANSCHL_R_2o",  "BM_ANSCHL_R_2u",
        "BM_ANSCHL_R_po",  "BM_ANSCHL_R_pu",
    };
    return kNames;
}

std::filesystem::path TerminalBitmaps::file_of(const std::filesystem::path& folder, const std::string& name) {
    return folder / "diagram" / (name + ".bmp");
}

void TerminalBitmaps::set_folder(const std::filesystem::path& folder) {
    // Drops the old folder's pictures; those of the new one are read by the next get().
    free();
    folder_ = folder;
}

void TerminalBitmaps::load(const std::filesystem::path& folder) {
    set_folder(folder);
    read_all();
}

void TerminalBitmaps::free() {
    // Pointers handed out by get() point into this container and end here. With loaded_ false the
    // next get() reads the folder again.
    bitmaps_.clear();
    loaded_ = false;
}

void TerminalBitmaps::read_all() const {
    // Set before reading and whatever the outcome, so missing files are not looked for again at
    // every get(); only free() allows another try.
    loaded_ = true;
    for (const std::string& name : terminal_bitmap_names()) {
        if (auto dib = platform::open_dib_file(file_of(folder_, name))) {
            bitmaps_.emplace(name, platform::dib_to_bitmap(*dib));
        }
    }
}

const platform::Bitmap* TerminalBitmaps::get(const std::string& name) const {
    // Without a folder nothing is read and loaded_ stays false, so a folder set later still takes
    // effect.
    if (!loaded_ && !folder_.empty()) {
        read_all();
    }
    const auto it = bitmaps_.find(name);
    return it == bitmaps_.end() ? nullptr : &it->second;
}

// right and bottom are the size of the drawing area, whose origin is 0, 0. Returns true only when
// the diagram was drawn; false means a paint is already running or the device picture cannot be
// used.
bool paint_bitmap_diagram(platform::DrawingContext& dc, int32_t right, int32_t bottom, bool printing,
                          model::Model& m, const TerminalBitmaps& bitmaps) {
    const platform::Bitmap* device = bitmaps.get("BM_Anschl_P");
    if (g_busy) {
        return false;
    }
    // A missing picture leaves its place empty; without the device picture there is no scale.
    // Their short codes say which one: caption "test1".."test3", text "test1".
    static const char* const kChecked[][2] = {
        {"BM_Anschl_P", "test1"}, {"BM_Anschl_A", "test2"}, {"BM_Anschl_Spei1", "test3"}};
    for (const auto& [name, caption] : kChecked) {
        if (bitmaps.get(name) == nullptr) {
            report_diagram_once({caption, "test1", platform::Buttons::ok, platform::Icon::error});
        }
    }
    // A height of 0 would divide by zero when the scale is worked out.
    if (device == nullptr || device->height <= 0) {
        return false;
    }
    // Set after the last early return, so only the normal end has to clear it.
    g_busy = true;
    const model::device_record& d = m.device.get_device_fields();
    // Folds values 3 to 5 onto 0 to 2: 1 and 4 both give variant 1.
    const int variant = d.gg < 3 ? d.gg : d.gg - 3;
    if (!printing) {
        dc.pat_blt({0, 0, right, bottom}, platform::kWhiteness);
    }
    dc.save();
    Painter p(dc, bitmaps, m);
    // Height of the device: at bottom = 1000 it is 400 on screen and 222 in print. With a device
    // picture 1600 high the screen scale K is then 0.25.
    const int32_t I = printing ? int32_t(bottom / 4.5) : int32_t(bottom * 0.4);
    p.K = double(I) / device->height;
    p.F = int32_t(right / 2.5);
    // The division comes first and truncates: bottom = 1000 gives 71 on screen and 142 in print.
    p.H = bottom / 14 * (printing ? 2 : 1);
    // The device is drawn 807 picture pixels wide whatever the bitmap's own width is, so the right
    // edge follows from that number.
    p.N = p.F + p.k(807);
    p.R = p.H + I + p.k(80);
    p.P = p.k(110);
    p.L = p.k(80);
    // Leaves a narrow gap beside the device's right edge: at K = 0.25, 177 / 25 = 7 units.
    p.B = p.N + p.k(708) / 25;
    const int32_t F = p.F, H = p.H, N = p.N, R = p.R, B = p.B;
    const auto k = [&](double v) { return p.k(v); };
    // w and h give unscaled sizes as double, so halving them loses nothing before k() scales.
    const auto w = [&](const char* name) { return double(p.size(name).first); };
    const auto h = [&](const char* name) { return double(p.size(name).second); };
    p.text_font = {.height = -k(100), .weight = 400, .face = "Arial"};
    p.title_font = {.height = -k(200), .weight = 800, .face = "Arial"};
    p.label_font = {.height = -k(110), .weight = 400, .face = "Arial"};
    // Texts would otherwise paint a background box over the pictures.
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.set_text_color(0);

    // 1-7: title, device, brackets, supply, ground, terminal panel.
    dc.select_font(p.title_font);
    dc.set_text_align(platform::kAlignCenter | kAlignTop);
    // Centres the title's height in the strip above the device: with H = 71 and k(200) = 50 it
    // starts at 10.
    dc.text_out(right / 2, (H - k(200)) / 2, std::string(platform::load_string(m.language, 353)));
    dc.stretch_bitmap({F, H, F + k(807), H + I}, *device, platform::kSrcCopy);
    p.place("BM_Anschl_relGR", F - k(w("BM_Anschl_relGR") + 30), k(776 - h("BM_Anschl_relGR") / 2) + H);
    const char* supply = d.po != 0 ? "BM_Anschl_24Vvcc" : "BM_Anschl_90Vvcc";
    if (d.po == 0) {
        p.place("BM_Anschl_LN", F - k(w("BM_Anschl_LN") + 30), k(40) + H);
    }
    p.place(supply, F - k(w(supply) + 157), k(82) + H);
    p.place("BM_Anschl_GNDsl", F - k(w("BM_Anschl_GNDsl") + 10), k(318 - h("BM_Anschl_GNDsl") / 2) + H);
    if (const platform::Bitmap* a = bitmaps.get("BM_Anschl_A")) {
        // Stretched to the device's height so that the terminal panel lines up with it.
        dc.stretch_bitmap({N + k(32), H, N + k(32) + k(611), H + I}, *a, platform::kSrcCopy);
    }
    p.place("BM_Anschl_GNDs", N + k(663), k(1287 - h("BM_Anschl_GNDs") / 2) + H);

    // 8: the device's own digital inputs.
    const int dinput = p.row_of(kTypeDinput), digout = p.row_of(kTypeDigout);
    dc.select_font(p.text_font);
    // Left edge of the labels at the terminal panel: the panel ends at 32 + 611 = 643, and 20 more
    // keep them clear of it.
    const int32_t xa = N + k(663);
    if (variant == 2) {
        p.text(xa, k(62) + H, "CAN_G ");
        // The CAN lines take the place of di1 and di2 and use the same pins 0 and 1. Their names
        // are printed even without a digital input block, since input_text is then empty.
        p.text(xa, k(180) + H, "CAN_H " + p.input_text(dinput, 0));
        p.text(xa, k(298) + H, "CAN_L " + p.input_text(dinput, 1));
    } else if (dinput > 0) {
        p.text(xa, k(62) + H, "di1/di2(-) ");
        p.text(xa, k(180) + H, "di1(+)" + p.input_text(dinput, 0));
        p.text(xa, k(298) + H, "di2(+)" + p.input_text(dinput, 1));
    }
    // 9: transmitter supply.
    if (variant == 1) {
        // Puts the picture's right edge 236 pixels from N, which is inside the panel.
        const int32_t x = N + k(236 - w("BM_Anschl_Speis"));
        // Combined by AND, so the white parts of the picture leave the panel underneath visible.
        p.place("BM_Anschl_Speis", x, k(102) + H, platform::kSrcAnd);
        p.place("BM_Anschl_Spei1", x, k(1405) + H, platform::kSrcAnd);
        const int32_t star_y = H + 2 * I + k(300);
        p.place("BM_Anschl_Stern", N + k(236), star_y, platform::kSrcAnd);
        p.text(N + k(236) + k(w("BM_Anschl_Stern")), star_y, std::string(platform::load_string(m.language, 352)));
    }
    // 10: the extension below the device.
    if (d.m2 != 0 && d.m2 != -1) {
        p.place(d.m2 > 2 ? "BM_AnschlMC" : "BM_Anschl_C", N - k(754), R);
    }
    // Values 1 and 2 use fixed terminals at the lower left; above 2 the same area belongs to the
    // option slots.
    const bool small_extension = d.m2 > 0 && d.m2 < 3;
    if (small_extension) {
        const int32_t x = N - k(754) - k(20);
        p.text(x, k(1106) + R, "GND", kAlignRight);
        for (int y : {1247, 1483, 1720}) p.place_right("BM_Anschl_PLUS", x, k(y) + R);
        for (int y : {1391, 1627, 1982}) p.place_right("BM_Anschl_MINUS", x, k(y) + R);
    }
    // 11-13: communication panel, outputs, bus connection.
    if (d.m1 != 0) {
        p.place("BM_Anschl_B", B, R);
    }
    // This also decides the analog outputs further down: with rel set they get plus, minus and a
    // configuration text, otherwise only their name.
    if (d.rel != 0) {
        p.place("BM_Anschl_s", F + k(483), k(1441) + H);
        p.place("BM_Anschl_s", F + k(483), k(1879) + H);
    } else {
        p.place("BM_Anschl_r", F + k(483), k(1322) + H);
        p.place("BM_Anschl_r", F + k(483), k(1760) + H);
        p.place("BM_Anschl_relGR", F - k(w("BM_Anschl_relGR") + 30), k(1639 - h("BM_Anschl_relGR") / 2) + H);
    }
    switch (d.m1) {
    case 2: p.place("BM_Anschl_bus", B + k(708), k(1445) + R); break;
    case 1: p.place("BM_Anschl_busT", B + k(708), k(1508) + R); break;
    case 3: p.place("BM_Anschl_busP", B + k(708), k(1508) + R); break;
    case 4: p.place("BM_Anschl_busI", B + k(708), k(1445) + R); break;
    default: break;
    }
    // 14-17: the digital inputs and outputs of the extensions.
    const auto commons = [&](const char* both, const char* in, const char* out) {
        // Names the common terminal after the blocks that exist: both, one of them, or a blank.
        return dinput > 0 && digout > 0 ? both : dinput > 0 ? in : digout > 0 ? out : " ";
    };
    if (small_extension) {
        p.text(F, k(43) + R, commons("di8..di12(-)/do5..do6(-)", "di8..di12(-)", "do5..do6(-)"), kAlignRight);
        p.text(F, k(160) + R, digout > 0 ? "do5..do6(+)" : " ", kAlignRight);
    }
    // With an extension fitted the labels appear even for empty pins; without one only pins that
    // have a text are shown. From m2 = 3 on the left side is left to the slots.
    const auto left_group = [&](const std::string& pin) { return (!pin.empty() || d.m2 != 0) && d.m2 < 3; };
    // The same rule for the right side, where m1 tells whether the panel is there.
    const auto right_group = [&](const std::string& pin) { return !pin.empty() || d.m1 != 0; };
    const int32_t xr = N + k(705);
    if (dinput > 0) {
        // Pairs of pin and height: pins 7 to 11 are di8 to di12.
        static constexpr int kLeft[5][2] = {{7, 279}, {8, 398}, {9, 516}, {10, 632}, {11, 752}};
        for (int i = 0; i < 5; ++i) {
            const std::string t = p.input_text(dinput, kLeft[i][0]);
            if (left_group(t)) p.text(F, k(kLeft[i][1]) + R, t + "di" + std::to_string(8 + i) + "(+)", kAlignRight);
        }
        static constexpr int kRight[5] = {399, 517, 634, 753, 871};
        for (int i = 0; i < 5; ++i) {
            // Pins 2 to 6 are di3 to di7; 0 and 1 were drawn at the device itself.
            const std::string t = p.input_text(dinput, 2 + i);
            if (right_group(t)) p.text(xr, k(kRight[i]) + R, "di" + std::to_string(3 + i) + "(+)" + t);
        }
    }
    if (digout > 0) {
        // Output pins count from 0, so 4 and 5 are do5 and do6 on the left, 0 to 3 are do1 to do4
        // on the right.
        const std::string t4 = p.output_text(digout, 4), t5 = p.output_text(digout, 5);
        if (left_group(t4)) p.text(F, k(869) + R, t4 + "do5", kAlignRight);
        if (left_group(t5)) p.text(F, k(987) + R, t5 + "do6", kAlignRight);
        static constexpr int kRight[4] = {990, 1109, 1226, 1343};
        for (int i = 0; i < 4; ++i) {
            const std::string t = p.output_text(digout, i);
            if (right_group(t)) p.text(xr, k(kRight[i]) + R, "do" + std::to_string(1 + i) + t);
        }
    }
    if (d.m1 != 0) {
        p.text(xr, k(43) + R, commons("di3..di7(-)/do1..do4(-)", "di3..di7(-)", "do1..do4(-)"));
        p.text(xr, k(282) + R, digout > 0 ? "do1..do4(+)" : " ");
    }
    // 18: output blocks.
    int value = 0;
    if (const int r = p.row_of(kTypeRelOut); r > 0) p.named(F - k(160), k(435) + H, p.name_of(r), "OUT5");
    if (const int r = p.row_of(kTypeOut4); r > 0) p.named(F - k(160), k(874) + H - p.L, p.name_of(r), "OUT4");
    const auto analog_out = [&](int type, const char* word, int name_y, int plus_y, int minus_y, int text_y) {
        const int r = p.row_of(type);
        if (r <= 0) return;
        // With rel = 1 the name moves from 160 to 610 pixels left of F, which makes room for the
        // signs and the configuration text.
        p.named(F - k(450.0 * d.rel + 160), k(name_y) + H, p.name_of(r), word);
        if (d.rel != 0) {
            p.place_right("BM_Anschl_PLUS", F - k(20), k(plus_y) + H);
            p.place_right("BM_Anschl_MINUS", F - k(20), k(minus_y) + H);
            dc.select_font(p.text_font);
            p.text(F - k(80), k(text_y) + H, m.services.get_param_text_of_row(r - 1, ZB84_SHORT_CONFIG, 0, value),
                   kAlignRight);
        }
    };
    analog_out(kTypeOut1, "OUT1", 1750, 1840, 1984, 1877);
    analog_out(kTypeOut2, "OUT2", 1310, 1401, 1548, 1438);
    if (const int r = p.row_of(kTypeOut3); r > 0 && d.m2 < 3) {
        p.named(F - k(620), k(1827 - 80) + R, p.name_of(r), "OUT3");
        p.text(F - k(80), k(1827) + R, m.services.get_param_text_of_row(r - 1, ZB84_SHORT_CONFIG, 0, value),
               kAlignRight);
        p.place("BM_Anschl_sg", F + k(483), k(1746) + R);
    }
    // 19: option module slots.
    if (d.m2 > 2) {
        for (int s = 67; s <= 70; ++s) {
            // Empty slots are skipped, which gives module() the valid row it needs.
            if (const int r = m.services.find_row_by_number(s); r > 0) p.module(s, r);
        }
    }
    // 20-23: analog inputs.
    if (d.m2 < 3) {
        if (const int r = p.row_of(kTypeAinp4); r > 0) {
            p.named(F - k(620), k(1234) + R, p.name_of(r), "INP4");
            p.text(F - k(80), k(1274) + R, p.config_text(r, value), kAlignRight);
        }
        if (const int r = p.row_of(kTypeAinp3); r > 0) {
            p.named(F - k(620), k(1510) + R, p.name_of(r), "INP3");
            p.text(F - k(80), k(1510) + R, p.config_text(r, value), kAlignRight);
        }
    }
    if (const int r = p.row_of(kTypeAinp5); r > 0) {
        p.named(N + k(1263), k(528) + H, p.name_of(r), "INP5", kAlignLeft);
        const std::string t = p.config_text(r, value);
        // value is filled by the config_text call above, so the text has to be fetched before the
        // layout is chosen.
        const bool high = value > 31;
        p.place("BM_Anschl_PLUS", xa, high ? k(433) + H : k(528) + H + k(50) - k(27));
        p.place("BM_Anschl_MINUS", xa, k(696) + H);
        p.text(xa + k(65), high ? k(528) + H : k(528) + H + k(50), t);
    }
    if (const int r = p.row_of(kTypeAinp6); r > 0) {
        p.named(N + k(1263), k(931) + H, p.name_of(r), "INP6", kAlignLeft);
        const std::string t = p.config_text(r, value);
        if (value > 31) {
            p.place("BM_Anschl_Fern", N + k(643), k(791) + H);
            p.text(N + k(653), k(1075) + H, t);
        } else {
            // Here plus stands below minus, the reverse of INP5.
            p.place("BM_Anschl_PLUS", xa, k(1142) + H);
            p.place("BM_Anschl_MINUS", xa, k(1050) + H);
            p.text(xa + k(65), k(1050) + H, t);
        }
    }
    if (const int r = p.row_of(kTypeAinp1); r > 0) {
        p.named(N + k(1263), k(1523) + H, p.name_of(r), "INP1", kAlignLeft);
        const std::string t = p.config_text(r, value);
        // Draws a sensor picture and sets the text beside it, offset by the picture's unscaled
        // width; the text height is the same for these pictures.
        const auto picture = [&](const char* name, int32_t x, int y, int text_dx) {
            p.place(name, x, H + k(y));
            p.text(N + k(w(name) + text_dx), k(1827) + H, t);
        };
        // The configuration value picks the picture. Values no branch names, such as 22 or 41,
        // leave only the block's name and INP1.
        if (value == 20 || value == 21 || value == 45 || value == 46) {
            picture("BM_Anschl_PT100", xa, 1359, 653);
        } else if (value == 25 || value == 26) {
            picture("BM_Anschl_PT102", xa, 1523, 683);
        } else if (value == 40) {
            picture("BM_Anschl_Fer1", xa, 1643, 683);
        } else if (value == 30 || value == 31 || value == 32 || value == 33) {
            // Values 30 and 31 put the plus sign and the text lower than 32 and 33 do.
            const bool current = value < 32;
            p.place("BM_Anschl_PLUS", xa, k(current ? 1496 : 1377) + H);
            p.place("BM_Anschl_MINUS", xa, k(1759) + H);
            p.text(N + k(743), k(current ? 1593 : 1523) + H, t);
        } else if (value <= 19) {
            picture("BM_Anschl_therm", N + k(643), 1755, 653);
        }
    }
    // 24: bus terminal block.
    p.place(d.m1 == 4 ? "BM_ANSCHL_rueI" : "BM_Anschl_G", B + k(1600), k(1500) + R);
    // Gives the caller back its fonts, alignment, colour and background mode as they were at
    // save().
    dc.restore();
    g_busy = false;
    return true;
}

} // namespace zm::terminals
