// TXTOBJ and IMGOBJ: setup on the first calc, the value and image rules, presses, and their
// windows on a VUSER page.
#include "blockserver/display/vuser_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/text_block.h"
#include "blockserver/display/value_format.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {

namespace {

// Drives the objects of an operator page: their records, their windows and their calcs. A block's
// init clears its record and the first calc fixes its size, except for the bar, which is sized at
// init. The page then creates a window of that size and calls for updates in turn, which push new
// text or ask for a repaint. The window procedures draw from the record and note a press as 1 or a
// release as 2; the block's calc acts on that later and clears it.
embgfx::WindowManager& wm() { return device_display().windows(); }

// Numbers other than 0, 2 and 3 give the 22 font, so a setting out of range still yields a font;
// txtobj_setup uses the pointer unchecked. The setup and the text widget must ask for the same
// font, or the text would not fit its box.
const embgfx::FontData* object_font(int n) {
    switch (n) {
    case 0: return &embgfx::kFontData16;
    case 2: return &embgfx::kFontData32;
    case 3: return &embgfx::kFontData48;
    default: return &embgfx::kFontData22;
    }
}

// The limits are such that the number fits the width with its sign and point: with width 6 and one
// decimal, 9999.9 and -999.9 both take six characters. Beyond them the over or under string, of
// the same width, is shown instead.
struct Format {
    float max, min;
    int width, decimals;
    const char *over, *under;
};

// "Format" 0..10: the range, width and decimals a value is shown with.
constexpr Format kFormats[11] = {
    {999999, -99999, 6, 0, "++++++", "------"}, {9999.9f, -999.9f, 6, 1, "++++++", "------"},
    {999.9f, -99.9f, 6, 2, "++++++", "------"}, {99.9f, -9.9f, 6, 3, "++++++", "------"},
    {99999, -9999, 5, 0, "+++++", "-----"},      {999.9f, -99.9f, 5, 1, "+++++", "-----"},
    {99.9f, -9.9f, 5, 2, "+++++", "-----"},      {9999, -999, 4, 0, "++++", "----"},
    {99.9f, -9.9f, 4, 1, "++++", "----"},        {999, -99, 3, 0, "+++", "---"},
    {99, -9, 2, 0, "++", "--"},
};

// Copies the 16 bytes of the field, ends them with a zero and cuts trailing blanks, so `out` must
// have room for 17 bytes. A field of blanks becomes an empty string, which between() then leaves
// out.
void trimmed(int block, int field, char* out) {
    char raw[16];
    copy_text_field(block, field, raw);
    std::memcpy(out, raw, 16);
    out[16] = 0;
    for (int i = 15; i >= 0 && (out[i] == ' ' || out[i] == 0); --i) {
        out[i] = 0;
    }
}

// "A middle B" with the parts that are empty left out.
std::string between(const char* a, const std::string& middle, const char* b) {
    std::string s;
    for (const std::string& part : {std::string(a), middle, std::string(b)}) {
        if (!part.empty()) {
            s += (s.empty() ? "" : " ") + part;
        }
    }
    return s;
}

// TXTOBJ: inputs "X 1", "Bl-No"; "hide", "lock", "color", "d1". Outputs "Y 1", "OBJ X".
// Short configuration "Func", "Mode", "Format", "Font"; float "Color 1", "Color 2".
enum : int { kDisplay = 0, kAdjust = 1, kChangePage = 2 };
enum : int { kAnalog = 0, kDigital = 1, kTime = 2, kText = 3 };

bool wired(const blocks::Unit& u, int n) { return u.ain_source(n) != kNullAnalogSource; }
bool d1_wired(const blocks::Unit& u) { return u.din_source(4) != kNullDigitalSource; }

// Sizes the object once from a sample of its longest text, with an 8 for each digit, because the
// page creates the window from this size and does not resize it. Texts "T" and "C" with Format 1
// give "T 888888 C", ten characters, so the object is ten font widths wide. A new init clears the
// built flag and brings the block back here.
void txtobj_setup(const blocks::Unit& u, TxtobjRecord& r) {
    r.head.built = 1;
    trimmed(u.number(), 2, r.text_a);
    trimmed(u.number(), 3, r.text_b);
    const int format = std::clamp<int>(u.sc(3), 0, 10);
    r.min = kFormats[format].min;
    r.max = kFormats[format].max;
    r.width = static_cast<uint8_t>(kFormats[format].width);
    r.decimals = static_cast<uint8_t>(kFormats[format].decimals);
    std::string sample;
    switch (u.sc(2)) {
    case kDigital: sample = std::strlen(r.text_a) > std::strlen(r.text_b) ? r.text_a : r.text_b; break;
    case kTime:
        sample = between(r.text_a, "88:88:88", r.text_b);
        r.min = 0;
        r.max = 959999;
        break;
    case kText: {
        int16_t blocks[10] = {};
        r.text_count = static_cast<uint8_t>(collect_text_blocks(u.number(), 1, blocks, 10));
        std::memcpy(r.text_blocks, blocks, sizeof blocks);
        r.min = 1;
        // Each text block supplies four entries, numbered from 1 across the blocks, so three
        // blocks give a range of 1 to 12.
        r.max = static_cast<float>(4 * r.text_count);
        sample = std::string(16, '8');
        break;
    }
    default: sample = between(r.text_a, std::string(r.width, '8'), r.text_b); break;
    }
    // A page change needs its target on "Bl-No", and the text mode needs its number on "X 1".
    // Without them txtobj_text shows the error word, so a sample shorter than its five letters is
    // replaced by it.
    r.error = static_cast<uint8_t>((u.sc(1) == kChangePage && !wired(u, 2)) || (u.sc(2) == kText && !wired(u, 1)));
    if (r.error) {
        sample = sample.size() < 5 ? "Error" : sample;
    }
    const embgfx::FontData* f = object_font(u.sc(4));
    r.head.width = static_cast<int16_t>(static_cast<int>(sample.size()) * f->width);
    r.head.height = static_cast<int16_t>(f->height);
}

// An adjustable text object chosen from the device's selection list: the list fills ten
// entries a calc, and a confirmation makes the chosen number the start value.
void txtobj_select_list(const blocks::Unit& u, TxtobjRecord& r) {
    DisplayWords& d = display_words();
    // The selection is shared by the whole device, so only the object named in it may touch the
    // list.
    if (d.selected_object != u.number()) {
        return;
    }
    embgfx::WindowManager& w = wm();
    // State 1 means the list is still being filled. list_next is 0 after an init and is raised to
    // 1 here; with 24 entries, three calcs add 10, 10 and 4, and the state then moves to 2.
    if (d.selection[0] == 1 && w.is_window(d.selection_list)) {
        const int last = static_cast<int>(r.max);
        r.list_next = static_cast<int16_t>(std::max<int>(r.list_next, 1));
        int16_t blocks[10];
        std::memcpy(blocks, r.text_blocks, sizeof blocks);
        for (int k = 0; k < 10 && r.list_next <= last; ++k, ++r.list_next) {
            char entry[17] = {};
            format_text_block_entry(entry, r.list_next, blocks, r.text_count, text_block_source());
            w.add_list_entry(d.selection_list, std::string(entry, 16));
            if (r.list_next == d.selected_number) {
                w.set_list_selection(d.selection_list, r.list_next - 1);
            }
        }
        if (r.list_next > last) {
            d.selection[0] = 2;
        }
    }
    const bool confirmed = std::find(d.selection.begin(), d.selection.end(), 4) != d.selection.end();
    const bool cancelled = std::find(d.selection.begin(), d.selection.end(), 3) != d.selection.end();
    if (confirmed) {
        ServerState& s = state();
        const float v = d.selection[0] != 0 ? static_cast<float>(d.selected_number) : u.fp(1);
        // The value goes into the live and the pending copy alike, so neither still holds the old
        // one when txtobj_calc handles the pending parameters at its end. It is copied as bytes
        // because a float spans two 16-bit words of the pool.
        for (bool pending : {false, true}) {
            std::memcpy(&s.data_pool[u.fp_word(1, pending)], &v, sizeof v);
        }
        s.device.param_pending[u.number()] = 1;
    }
    if (confirmed || cancelled) {
        d.selected_object = 0;
        d.selection = {};
        r.list_next = 0;
    }
}

// Ignores a NaN, a number outside 0..1950, 0 and the page itself, so the page is not closed
// without another block to go to. No window is touched here: the target is only noted in the
// shared display words, and the page takes itself down.
void jump_from(int page, float target) {
    const float v = std::trunc(target);
    const int b = v >= 0.0f && v <= 1950.0f ? static_cast<int>(v) : 0;
    if (b == 0 || b == page) {
        return;
    }
    display_words().call_target = static_cast<int16_t>(b);
    if (VuserRecord* r = vuser_record(page)) {
        r->opened = 0; // the page is left; its next calc closes the objects
    }
}

void txtobj_window_proc(embgfx::WindowManager& w, const embgfx::Message& m) {
    TxtobjRecord* r = txtobj_record(w.user(m.window));
    // The press is only noted here, and txtobj_calc acts on it later. The window's user value is
    // the block number given at its creation, which is how the record is found.
    if (r != nullptr && (m.kind == embgfx::kMsgPressed || m.kind == embgfx::kMsgReleased)) {
        r->head.press = m.kind == embgfx::kMsgPressed ? 1 : 2;
        return;
    }
    w.default_proc(m);
}

// IMGOBJ: input "Bl-No"; "hide", "lock", "d 1". Outputs "OBJ X"; "z 1". Short parameter
// "z 1", configuration "Func".
enum : int { kImgDisplay = 0, kButton = 1, kSwitch = 2, kImgChangePage = 3 };

// Entries are the table index plus 1; 0 stands for no image and gives null.
const embgfx::Framebuffer* image_of(int16_t entry) {
    return entry > 0 ? device_display().images[entry - 1].image : nullptr;
}

void imgobj_window_proc(embgfx::WindowManager& w, const embgfx::Message& m) {
    ImgobjRecord* r = imgobj_record(w.user(m.window));
    if (r == nullptr) {
        w.default_proc(m);
        return;
    }
    if (m.kind == embgfx::kMsgPaint) {
        if (const embgfx::Framebuffer* img = image_of(r->shown_b ? r->image_b : r->image_a)) {
            const embgfx::Rect box = w.rect(m.window);
            embgfx::WindowManager::draw_bitmap(w.kit(), *img, box.x0, box.y0);
        }
        // Notes which picture this paint was for, even if there was no image to draw, so that
        // update_object stops asking for repaints until the choice changes.
        r->drawn_b = r->shown_b;
    } else if (m.kind == embgfx::kMsgPressed || m.kind == embgfx::kMsgReleased) {
        r->head.press = m.kind == embgfx::kMsgPressed ? 1 : 2;
    }
}

// PROOBJ: input "Bl-No"; "hide", "lock". Output "OBJ X". Float configuration "Color",
// "BgCol", "TxtCol"; short "Size", "Value", "Frame", "Text".
enum : int { kProgramTime = 0, kSegmentTime = 1 };

// The APROG named by a PROOBJ's "Bl-No": its number, or 0 (then `b` is untouched).
int proobj_programmer(const blocks::Unit& u, blocks::ProgrammerBlock* b) {
    const float v = std::trunc(u.ain(1));
    const int block = v >= 1.0f && v <= 1950.0f ? static_cast<int>(v) : 0;
    return block != 0 && block_type(block) == blocks::kTypeAprog && blocks::read_programmer(block, b) ? block : 0;
}

// A programmer time as minutes and seconds, without the field's leading blanks.
std::string min_sec(float t) {
    char buf[32] = {};
    format_min_sec(buf, t, 0);
    const char* p = buf;
    while (*p == ' ') {
        ++p;
    }
    return p;
}

void proobj_window_proc(embgfx::WindowManager& w, const embgfx::Message& m) {
    const int block = w.user(m.window);
    ProobjRecord* r = proobj_record(block);
    if (r == nullptr) {
        w.default_proc(m);
        return;
    }
    if (m.kind == embgfx::kMsgPaint) {
        const blocks::Unit u(block);
        embgfx::Kit& kit = w.kit();
        embgfx::Rect box = w.rect(m.window);
        kit.set_back_colour(decimal_colour(u.fc(2)));
        kit.clear_rect(box.x0, box.y0, box.x1, box.y1);
        if (u.sc(3) != 0) {
            kit.set_colour(device_display().screen().colour_of_code(251));
            kit.draw_rect(box.x0, box.y0, box.x1, box.y1);
            box = {box.x0 + 1, box.y0 + 1, box.x1 - 1, box.y1 - 1};
        }
        if (r->bar_length > 0) {
            kit.set_colour(decimal_colour(u.fc(1)));
            // Both ends of a rectangle are filled, hence the - 1: a bar of 50 starting at x = 1
            // fills 1 to 50. In a framed window from 0 to 319 a full bar is 319 long, and the
            // limit stops it at 318, inside the frame.
            kit.fill_rect(box.x0, box.y0, std::min(box.x1, box.x0 + r->bar_length - 1), box.y1);
        }
    } else if (m.kind == embgfx::kMsgPressed || m.kind == embgfx::kMsgReleased) {
        r->head.press = m.kind == embgfx::kMsgPressed ? 1 : 2;
    }
}

// BAROBJ: inputs "X 1", "Ref", "Bl-No"; "hide", "lock". Output "OBJ X". Float configuration
// "X min", "X max", "Color", "BgCol", "TxtCol"; short "Size X", "Size Y", "Typ", "Frame",
// "Text", "Font", "Dp".
enum : int { kHorizontal = 0, kVertical = 1 };

// Numbered differently from object_font: here 1 is the 22 font, 2 the 32 font and everything else
// the 16 font.
const embgfx::FontData* bar_font(int n) {
    switch (n) {
    case 1: return &embgfx::kFontData22;
    case 2: return &embgfx::kFontData32;
    default: return &embgfx::kFontData16;
    }
}

// The box inside the frame, when there is one.
embgfx::Rect bar_box(const blocks::Unit& u, embgfx::Rect box) {
    return u.sc(4) != 0 ? embgfx::Rect{box.x0 + 1, box.y0 + 1, box.x1 - 1, box.y1 - 1} : box;
}

void barobj_window_proc(embgfx::WindowManager& w, const embgfx::Message& m) {
    const int block = w.user(m.window);
    BarobjRecord* r = barobj_record(block);
    if (r == nullptr) {
        w.default_proc(m);
        return;
    }
    if (m.kind == embgfx::kMsgPaint) {
        const blocks::Unit u(block);
        embgfx::Kit& kit = w.kit();
        const embgfx::Rect outer = w.rect(m.window);
        kit.set_back_colour(decimal_colour(u.fc(4)));
        kit.clear_rect(outer.x0, outer.y0, outer.x1, outer.y1);
        if (u.sc(4) != 0) {
            kit.set_colour(device_display().screen().colour_of_code(251));
            kit.draw_rect(outer.x0, outer.y0, outer.x1, outer.y1);
        }
        const embgfx::Rect box = bar_box(u, outer);
        if (r->length > 0) {
            kit.set_colour(decimal_colour(u.fc(3)));
            if (u.sc(3) == kVertical) {
                // With a box from row 1 to 100 and a length of 30, the bar fills rows 71 to 100.
                // The limit keeps a length greater than the box from running over the frame.
                kit.fill_rect(box.x0, std::max(box.y0, box.y1 - r->length + 1), box.x1, box.y1); // grows upwards
            } else {
                kit.fill_rect(box.x0, box.y0, std::min(box.x1, box.x0 + r->length - 1), box.y1);
            }
        }
    } else if (m.kind == embgfx::kMsgPressed || m.kind == embgfx::kMsgReleased) {
        r->head.press = m.kind == embgfx::kMsgPressed ? 1 : 2;
    }
}

} // namespace

BarobjRecord* barobj_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeBarobj, sizeof(BarobjRecord));
    return word ? reinterpret_cast<BarobjRecord*>(&state().data_pool[word]) : nullptr;
}

// Works in per mille, so the bar moves in steps of a thousandth of the range: 250 per mille of a
// span of 200 is 50 pixels. Values past either end give an empty or a full bar, and a range
// without extent gives an empty one.
int barobj_length(float x, float low, float high, int span) {
    if (span <= 0 || low == high) {
        return 0;
    }
    const int32_t pm = per_mille_of_range(x, low, high);
    return pm < 0 ? 0 : pm > 1000 ? span : static_cast<int>(static_cast<int64_t>(pm) * span / 1000);
}

std::string barobj_text(int block) {
    const blocks::Unit u(block);
    const BarobjRecord* r = barobj_record(block);
    if (r == nullptr) {
        return {};
    }
    char buf[48] = {};
    // With "Dp" 1, a value of 12.34 and the unit "bar" the text is "12.3 bar"; an empty unit
    // leaves the number alone.
    platform::snprintf_c(buf, sizeof buf, "%.*f", std::clamp<int>(u.sc(7), 0, 3), static_cast<double>(u.ain(1)));
    return between("", buf, r->unit);
}

ProobjRecord* proobj_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeProobj, sizeof(ProobjRecord));
    return word ? reinterpret_cast<ProobjRecord*>(&state().data_pool[word]) : nullptr;
}

TxtobjRecord* txtobj_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeTxtobj, sizeof(TxtobjRecord));
    return word ? reinterpret_cast<TxtobjRecord*>(&state().data_pool[word]) : nullptr;
}

ImgobjRecord* imgobj_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeImgobj, sizeof(ImgobjRecord));
    return word ? reinterpret_cast<ImgobjRecord*>(&state().data_pool[word]) : nullptr;
}

int proobj_fraction(float elapsed, float total, int span) {
    // The negated test also refuses a NaN total, along with 0 and negative ones. An elapsed time
    // of 30 out of 120 over a span of 319 gives 79, the fraction being cut off.
    if (!(total > 0.0f) || span <= 0) {
        return 0;
    }
    const float f = std::clamp(elapsed / total, 0.0f, 1.0f); // a NaN elapsed fails both ends
    return std::isnan(f) ? 0 : static_cast<int>(f * static_cast<float>(span));
}

namespace {

// The program as the programmer's TEXT blocks name it, or its number when it has none.
std::string program_name(const blocks::ProgrammerBlock& b, float program) {
    int count = 0;
    // The list of text blocks ends at its first 0; entries after it are not looked at.
    while (count < blocks::kNames && b.names[count] != 0) {
        ++count;
    }
    if (count == 0) {
        return std::to_string(blocks::saturate_trunc<int>(program));
    }
    char entry[17] = {};
    format_text_block_entry(entry, program, b.names, count, text_block_source());
    std::string name(entry);
    // For a name of blanks only, the search returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace

std::string proobj_text(int block) {
    const blocks::Unit u(block);
    blocks::ProgrammerBlock b;
    const int prog = proobj_programmer(u, &b);
    if (prog == 0) {
        return {};
    }
    const blocks::Unit p(prog);
    // The programmer's outputs: 2 net time, 4 remaining time, 5 segment, 7 program, 8
    // remaining segment time. Elapsed time shows begun seconds, remaining time whole ones.
    const std::string program = program_name(b, p.aout(7));
    const int segment = blocks::saturate_trunc<int>(p.aout(5));
    const std::string rest = min_sec(std::floor(p.aout(4)));
    // Setting 6 gives for example "Bake, Segment 3". Setting 0 gives an empty string, and
    // create_object_window makes no text widget for it.
    switch (u.sc(4)) {
    case 1: return min_sec(std::ceil(p.aout(2)));
    case 2: return rest;
    case 3: return min_sec(std::ceil(p.aout(8)));
    case 4: return program;
    case 5: return "Segment " + std::to_string(segment);
    case 6: return program + ", Segment " + std::to_string(segment);
    case 7: return program + ", " + rest;
    case 8: return program + ", " + get_text(5311 + b.page.status); // the programmer page's status word
    default: return {};
    }
}

std::string txtobj_text(int block) {
    const blocks::Unit u(block);
    const TxtobjRecord* r = txtobj_record(block);
    if (r == nullptr) {
        return {};
    }
    if (r->error) {
        return "Error";
    }
    const int func = u.sc(1);
    const int mode = u.sc(2);
    const bool have_x = wired(u, 1);
    if (mode == kDigital) {
        if (func == kAdjust || !d1_wired(u)) {
            return {};
        }
        // A digital text depends on "d1" alone: text A for 0, text B for anything else.
        return u.din(4) != 0 ? r->text_b : r->text_a;
    }
    if (!have_x && (func != kAdjust || mode == kText)) {
        // A display without its value shows its texts only.
        return mode == kText ? std::string() : between(r->text_a, "", r->text_b);
    }
    // A wired "X 1" wins. Without it only an adjusting object gets this far, and it shows its own
    // parameter.
    const float value = have_x ? u.ain(1) : u.fp(1);
    const int format = std::clamp<int>(u.sc(3), 0, 10);
    char buf[48] = {};
    switch (mode) {
    case kTime:
        format_hms(buf, std::clamp(value, 0.0f, 959999.0f), 8);
        // One leading blank is dropped, as between() already puts a blank after text A.
        return between(r->text_a, buf[0] == ' ' ? buf + 1 : buf, r->text_b);
    case kText: {
        // Without a text block the upper limit would be 0, below the lower one, which std::clamp
        // does not allow; the inner max prevents that.
        const float n = std::clamp(value, 1.0f, static_cast<float>(std::max(1, 4 * r->text_count)));
        int16_t blocks[10];
        std::memcpy(blocks, r->text_blocks, sizeof blocks);
        char entry[17] = {};
        format_text_block_entry(entry, n, blocks, r->text_count, text_block_source());
        return std::string(entry, 16);
    }
    default:
        // With Format 7 a value of 12000 shows as "++++" and -1500 as "----", while 42 gets two
        // blanks in front, so the text keeps its length as the value changes.
        if (value > r->max) {
            return between(r->text_a, kFormats[format].over, r->text_b);
        }
        if (value < r->min) {
            return between(r->text_a, kFormats[format].under, r->text_b);
        }
        platform::snprintf_c(buf, sizeof buf, "%*.*f", r->width, r->decimals, static_cast<double>(value));
        return between(r->text_a, buf, r->text_b);
    }
}

// Creates the window and, where text is wanted, a text widget inside it whose handle goes into the
// record for update_object. The block number becomes the window's user value, by which its
// procedure finds the record again. A type without a branch of its own gets the image procedure at
// the end.
int create_object_window(int16_t type, int block, int x, int y, int width, int height, int page_window) {
    if (type == kTypeTxtobj) {
        const int h = wm().create(x, y, width, height, page_window, embgfx::kWindowShow | embgfx::kWindowTransparent,
                                  block, txtobj_window_proc, block);
        if (TxtobjRecord* r = txtobj_record(block)) {
            const blocks::Unit u(block);
            r->widget = static_cast<int16_t>(wm().create_text(0, 0, width, height, h, block, txtobj_text(block)));
            wm().set_text_font(r->widget, object_font(u.sc(4)));
        }
        return h;
    }
    if (type == kTypeBarobj) {
        const int h = wm().create(x, y, width, height, page_window, embgfx::kWindowShow, block, barobj_window_proc, block);
        BarobjRecord* r = barobj_record(block);
        const blocks::Unit u(block);
        if (r != nullptr) {
            r->widget = 0;
            if (u.sc(5) == 1) {
                // The box is worked out in the page's coordinates and then made relative to the
                // new window: a frame moves the text to 1, 1 and takes 2 off its width and height.
                const embgfx::Rect box = bar_box(u, {x, y, x + width - 1, y + height - 1});
                r->widget = static_cast<int16_t>(wm().create_text(box.x0 - x, box.y0 - y, box.x1 - box.x0 + 1,
                                                                  box.y1 - box.y0 + 1, h, block, barobj_text(block)));
                wm().set_text_font(r->widget, bar_font(u.sc(6)));
                wm().set_text_colour(r->widget, decimal_colour(u.fc(5)));
            }
        }
        return h;
    }
    if (type == kTypeProobj) {
        const int h = wm().create(x, y, width, height, page_window, embgfx::kWindowShow, block, proobj_window_proc, block);
        ProobjRecord* r = proobj_record(block);
        const blocks::Unit u(block);
        if (r != nullptr && u.sc(4) != 0) {
            r->widget = static_cast<int16_t>(wm().create_text(0, 0, width, height, h, block, proobj_text(block)));
            wm().set_text_font(r->widget, &embgfx::kFontData16);
            wm().set_text_colour(r->widget, decimal_colour(u.fc(3)));
        } else if (r != nullptr) {
            r->widget = 0;
        }
        return h;
    }
    return wm().create(x, y, width, height, page_window, embgfx::kWindowShow | embgfx::kWindowTransparent, block,
                       imgobj_window_proc, block);
}

// Called by vuser_calc for one object at a time. A text object gets its text and colour anew and
// an image is repainted only when its picture changed, while bars are repainted at each update
// because their length may have moved. An object without a window is skipped, and a hidden one is
// not refreshed until it is shown again.
void update_object(int16_t type, int block, int window) {
    const blocks::Unit u(block);
    const bool hidden = u.din(1) != 0;
    if (window == 0) {
        return;
    }
    if (hidden) {
        wm().hide(window);
        return;
    }
    wm().show(window);
    if (type == kTypeTxtobj) {
        if (TxtobjRecord* r = txtobj_record(block)) {
            wm().set_text(r->widget, txtobj_text(block));
            wm().set_text_colour(r->widget, decimal_colour(u.din(3) != 0 ? u.fc(2) : u.fc(1)));
        }
    } else if (ImgobjRecord* r = imgobj_record(block); r && r->drawn_b != r->shown_b) {
        wm().invalidate(window);
    } else if (type == kTypeBarobj) {
        if (BarobjRecord* r = barobj_record(block)) {
            const embgfx::Rect box = bar_box(u, wm().rect(window));
            const bool vertical = u.sc(3) == kVertical;
            // The length depends on the inner size of the window, so it is worked out here and not
            // in barobj_calc; the repaint below then draws it.
            r->length = static_cast<int16_t>(
                barobj_length(u.ain(1), u.fc(1), u.fc(2), vertical ? box.y1 - box.y0 + 1 : box.x1 - box.x0 + 1));
            if (r->widget != 0) {
                wm().set_text(r->widget, barobj_text(block));
            }
        }
        wm().invalidate(window);
    } else if (type == kTypeProobj) {
        if (ProobjRecord* r = proobj_record(block); r && r->widget != 0) {
            wm().set_text(r->widget, proobj_text(block));
        }
        wm().invalidate(window);
    }
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;

// An object block's init: its configuration goes live and its record starts cleared; the
// caller fills in what the record keeps from the configuration.
template <class Record>
Record* start_object(const Unit& u, Record* (*record)(int)) {
    u.make_config_live();
    Record* r = record(u.number());
    if (r != nullptr) {
        // Zeroing also clears the built flag, so the first calc after an init sets the object up
        // again from the new configuration. It must happen before the caller stores anything in
        // the record.
        std::memset(static_cast<void*>(r), 0, sizeof *r);
    }
    return r;
}

void txtobj_init() {
    const Unit u = current_unit();
    start_object(u, display::txtobj_record);
    u.set_aout(1, u.fp(1));
    u.set_aout(2, static_cast<float>(u.number()));
    block_init_done(u.number());
}

uint8_t txtobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void txtobj_calc() {
    const Unit u = current_unit();
    display::TxtobjRecord* r = display::txtobj_record(u.number());
    if (r == nullptr) {
        return;
    }
    if (r->head.built == 0) {
        display::txtobj_setup(u, *r);
    }
    const int func = u.sc(1);
    const int mode = u.sc(2);
    float y = 0.0f;
    // An adjusting object puts out its parameter even if "X 1" is wired, and a digital one puts
    // out its "d1". If no branch applies, y stays 0.
    if (func == display::kAdjust) {
        y = u.fp(1);
    } else if (mode == display::kDigital) {
        y = display::d1_wired(u) && u.din(4) != 0 ? u.din(4) : 0.0f;
    } else if (mode != display::kTime && display::wired(u, 1)) {
        y = u.ain(1);
    }
    u.set_aout(1, y);
    u.set_aout(2, static_cast<float>(u.number()));
    const bool hidden = u.din(1) != 0;
    // Acts on the release and not on the press, and only while the object is neither locked nor
    // hidden. A press of 1 is left standing below until its release replaces it.
    if (!hidden && r->head.lock == 0 && func == display::kChangePage && r->head.press == 2) {
        display::jump_from(r->head.page, u.ain(2));
    }
    if (r->head.press == 2 || hidden) {
        r->head.press = 0;
    }
    if (func == display::kAdjust && mode == display::kText) {
        display::txtobj_select_list(u, *r);
    }
    // Comes after the selection list, whose confirmation may have flagged a parameter as pending
    // in this same calc.
    apply_pending_parameters(u);
}

void imgobj_init() {
    const Unit u = current_unit();
    start_object(u, display::imgobj_record);
    u.set_aout(1, static_cast<float>(u.number()));
    block_init_done(u.number());
}

uint8_t imgobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void imgobj_calc() {
    const Unit u = current_unit();
    display::ImgobjRecord* r = display::imgobj_record(u.number());
    if (r == nullptr) {
        return;
    }
    blockserver::ServerState& s = blockserver::state();
    const int func = u.sc(1);
    const bool d1_wired = u.din_source(3) != blockserver::kNullDigitalSource;
    if (r->head.built == 0) {
        r->head.built = 1;
        char name[17];
        display::trimmed(u.number(), 2, name);
        r->image_a = static_cast<int16_t>(display::find_image(name) + 1);
        display::trimmed(u.number(), 3, name);
        r->image_b = static_cast<int16_t>(display::find_image(name) + 1);
        const auto& images = display::device_display().images;
        // The first image sets the size, and the second does so only when the first is missing.
        // With neither, width and height stay 0 and build_page makes no window.
        const int16_t sized = r->image_a > 0 ? r->image_a : r->image_b;
        if (sized > 0) {
            r->head.width = images[sized - 1].width;
            r->head.height = images[sized - 1].height;
        }
        r->shown_b = 0;
        if (func == display::kSwitch) {
            u.set_dout(1, u.sp(1));
            r->shown_b = static_cast<uint8_t>((d1_wired ? u.din(3) : u.sp(1)) == 1);
        }
        // Differs from both 0 and 1, so update_object asks for a repaint until a first paint has
        // been noted.
        r->drawn_b = 0xFF;
    }
    u.set_aout(1, static_cast<float>(u.number()));
    // vuser_calc sets this flag while the page is open; without a page "z 1" and the picture stay
    // as they were.
    if (r->head.shown == 0) {
        return;
    }
    const uint8_t press = r->head.press;
    // Taken before the tests for hidden and locked, so a press made in either state is lost and
    // not acted on later.
    r->head.press = 0;
    if (u.din(1) != 0) {
        return; // hidden: the press is dropped
    }
    const bool d1 = u.din(3) == 1;
    if (func == display::kImgDisplay) {
        r->shown_b = d1;
        u.set_dout(1, d1);
        return;
    }
    if (r->head.lock != 0) {
        return;
    }
    if (func == display::kSwitch) {
        if (press == 1) {
            // A value of 0 turns to 1 and any other to 0. Both copies are written: the live one
            // must hold at once, and the pending one must not bring the old state back.
            const int16_t z = static_cast<int16_t>(u.sp(1) == 0);
            s.data_pool[u.sp_word(1, false)] = z;
            s.data_pool[u.sp_word(1, true)] = z;
            s.device.short_param_pending[u.number()] = 1;
            u.set_dout(1, z);
        }
        // With "d 1" wired the picture follows that input, which may differ from the state just
        // switched.
        r->shown_b = static_cast<uint8_t>(d1_wired ? d1 : u.sp(1) == 1);
    } else if (press == 1) {
        r->shown_b = 1;
        u.set_dout(1, 1);
    } else if (press == 2) {
        // After the release a button shows its second image only while "d 1" is 1, and a page
        // change returns to the first. "z 1" has been 1 since the press.
        r->shown_b = func == display::kButton && d1;
        u.set_dout(1, 0);
        if (func == display::kImgChangePage) {
            display::jump_from(r->head.page, u.ain(1));
        }
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks

namespace zm::blocks {

// PROOBJ: a full or half line 20 pixels high whose bar follows an APROG's program or
// segment time; a release opens the programmer's page.
void proobj_init() {
    const Unit u = current_unit();
    start_object(u, display::proobj_record);
    u.set_aout(1, static_cast<float>(u.number()));
    block_init_done(u.number());
}

uint8_t proobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void proobj_calc() {
    const Unit u = current_unit();
    display::ProobjRecord* r = display::proobj_record(u.number());
    if (r == nullptr) {
        return;
    }
    if (r->head.built == 0) {
        r->head.built = 1;
        r->head.width = u.sc(1) == 0 ? 320 : 160;
        r->head.height = 20;
    }
    u.set_aout(1, static_cast<float>(u.number()));
    ProgrammerBlock b;
    const int prog = display::proobj_programmer(u, &b);
    if (prog != 0) {
        // The low bit of toggle picks which of two state records is read.
        const ProgramState& st = b.records[b.toggle & 1];
        const bool segment = u.sc(2) == display::kSegmentTime;
        const float elapsed = segment ? st.elapsed : Unit(prog).aout(2);
        const float total = segment ? st.duration : st.total;
        // The span is the width less 1, so a program half done in an object 320 wide gives a bar
        // of 159.
        r->bar_length = static_cast<int16_t>(display::proobj_fraction(elapsed, total, r->head.width - 1));
        if (r->head.press == 2 && u.din(1) == 0 && r->head.lock == 0) {
            display::jump_from(r->head.page, static_cast<float>(prog));
        }
    } else {
        r->bar_length = 0;
    }
    // Cleared whether it was acted on or not, so a release while hidden or locked opens nothing
    // later.
    r->head.press = 0;
}

// BAROBJ: set up at init (size, unit); its window draws the bar of "X 1" between "X min" and
// "X max". No page attaches it, so its calc only drops presses.
void barobj_init() {
    const Unit u = current_unit();
    // The size comes straight from the configuration, so unlike the other objects nothing is left
    // for the first calc to set up. The record must be cleared before it is filled.
    if (display::BarobjRecord* r = start_object(u, display::barobj_record)) {
        r->head.width = u.sc(1);
        r->head.height = u.sc(2);
        display::trimmed(u.number(), 2, r->unit);
    }
    u.set_aout(1, static_cast<float>(u.number()));
    block_init_done(u.number());
}

uint8_t barobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void barobj_calc() {
    const Unit u = current_unit();
    if (display::ObjectHead* head = display::object_head(u.number())) {
        head->press = 0;
    }
    u.set_aout(1, static_cast<float>(u.number()));
}

} // namespace zm::blocks
