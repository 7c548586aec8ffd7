/*
 * Turns the device's options and the program's blocks into one page picture and plays it onto a
 * window or a printer. Composition assigns block numbers to fixed slots, matches them with the
 * program's rows, and settles pictures, places and texts. Rendering records base pictures, slot
 * pictures and texts, in that order, into a metafile of fixed page size, so scaling is left to the
 * final playback. Both stages fetch pictures by number from the same cache, which loads a file on
 * first request. Composition moves the model's selected block type, so it saves and restores that
 * selection around its slot loop.
 */
#include "tool/terminals/connection_diagram.h"

#include <algorithm>
#include <cstdio>

#include "include/zb84_blockserver.h"
#include "platform/draw/metafile_player.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "tool/terminals/slot_rules.h"

namespace zm::terminals {

namespace {

constexpr int kTitleString = 353;
// The supply texts of the device dialog; they read the same in every language.
constexpr const char* kSupplyAc = "90 .. 250V AC";
constexpr const char* kSupplyUc = "24V UC";

// Indexed by slot, so the order must match the slot numbers in fill_slots. The offset is added to
// the picture's own bounds. Slots can share a place: 3 and 4 both sit at (7, 382), and 13, 16, 19
// and 24 all at (173, 596).
constexpr platform::Point kSlotPositions[kSlotCount] = {
    {7, 180},   {7, 239},   {7, 310},   {7, 382},   {7, 382},   {7, 454},   {7, 454},   {592, 194},
    {592, 253}, {592, 293}, {592, 332}, {592, 372}, {592, 430}, {173, 596}, {173, 636}, {173, 675},
    {173, 596}, {173, 714}, {173, 753}, {173, 596}, {173, 792}, {173, 753}, {173, 792}, {173, 832},
    {173, 596}, {173, 871}, {527, 596}, {527, 596}, {527, 636}, {527, 675}, {527, 596}, {527, 714},
    {527, 753}, {527, 596}, {527, 792}, {527, 596}, {527, 832}, {527, 596}, {527, 871},
};

// Which rows of an extension hide a module block: one row per type, block numbers by
// group (B by sb, C by sc, P by rel) and sub-row.
struct OptionCheck {
    // Shorter lists are filled up with zeros, which is why admitted has to rule out type 0 before
    // searching here.
    int types[8];
    // The first index of b and c comes from extension_row. Zero padding does no harm in the block
    // lists, since the numbers looked up lie between 67 and 82.
    int b[4][4];
    int c[4][4];
    // The first index is the rel value itself, 0 or 1.
    int p[2][4];
};

// An empty sub-row hides the whole group for that extension value. Type 105 with sb = 1 shows
// block 74 alone, while type 106 with the same sb shows 71 to 73. A type should stand in one row,
// because the search stops at the first match.
constexpr OptionCheck kOptionChecks[] = {
    {{46, 49, 76, 77, 78, 111, 118, 129},
     {{}, {}, {71, 72, 73, 74}, {}},
     {{}, {}, {67, 68, 69, 70}, {}},
     {{}, {}}},
    {{47, 48}, {{}, {}, {71, 72, 73, 74}, {}}, {{}, {}, {67, 68, 69, 70}, {}}, {{}, {81, 82}}},
    {{105}, {{}, {74}, {}, {}}, {{}, {70}, {}, {}}, {{}, {}}},
    {{106}, {{}, {71, 72, 73}, {}, {}}, {{}, {67, 68, 69}, {}, {}}, {{}, {}}},
    {{108, 128}, {{}, {}, {71, 72, 73, 74}, {71, 72, 73, 74}}, {{}, {}, {67, 68, 69, 70}, {67, 68, 69, 70}},
     {{}, {81, 82}}},
};

// Sub-row of an extension value; -1 for the values that have none.
int extension_row(int v) {
    // 9 shares the sub-row of 0 and 10 that of 1, but 8 has its own: fill_slots treats 2 and 8
    // nearly alike, whereas the option table fills sub-row 3 for types 108 and 128 alone.
    switch (v) {
    case 0:
    case 9: return 0;
    case 1:
    case 10: return 1;
    case 2: return 2;
    case 8: return 3;
    default: return -1;
    }
}

bool listed(const int (&numbers)[4], int number) {
    return std::find(std::begin(numbers), std::end(numbers), number) != std::end(numbers);
}

// Takes a zero-based row. The descriptor is asked first, so the text offset of a block without
// texts is never used as an index.
std::string trimmed_label(const model::Model& m, int row) {
    if (m.tables.descriptor_of_row(row).n_text < 1) {
        return {};
    }
    // The pool entry may fill its array without a terminator, so the length is bounded by the
    // array's size.
    const auto& t = m.tables.text_value_pool[size_t(m.tables.row(row).text_offset)];
    std::string s(t.data(), strnlen(t.data(), t.size()));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t first = 0;
    while (first < s.size() && blank(s[first])) ++first;
    return s.substr(first);
}

// Gives each slot the block number and the kind that decide_slot_variant starts from. Which slots
// are filled depends on sb and sc; compose_diagram takes a slot whose number is 0 as unused, so a
// slot left out here draws nothing.
void fill_slots(SlotTable& t) {
    const DeviceOptions& o = t.options;
    auto& s = t.slot_entries;
    // compose_diagram handles slot 0 on its own and reads po directly, not this entry.
    s[0] = {o.po, 3};
    s[1] = {85, 3};
    s[2] = {84, 3};
    // One block stands in two slots at the same place. The slot number is passed on with the block
    // number, so the decision can differ between the two.
    s[3] = s[4] = {82, 3};
    s[5] = s[6] = {81, 3};
    s[7] = {91, 3};
    s[8] = {65, 1};
    s[9] = {65, 2};
    s[10] = {66, 1};
    s[11] = {66, 2};
    s[12] = {61, 5};
    // Row C on the left (slots 13 to 25), row B on the right (26 to 38).
    if (o.sc == 1) {
        // With sc = 1 the four blocks 67 to 70 share one place, each with its own kind.
        s[13] = {67, 4};
        s[16] = {68, 5};
        s[19] = {69, 1};
        s[24] = {70, 4};
    } else if (o.sc == 2 || o.sc == 8) {
        // With sc = 2 or 8 each block takes two slots at separate places, for instance 67 at slots
        // 13 and 14.
        s[13] = {67, 1};
        s[14] = {67, 2};
        s[15] = {68, 1};
        s[17] = {68, 2};
        s[18] = {69, 1};
        s[20] = {69, 2};
        s[23] = {70, 1};
        s[25] = {70, 3};
        if (o.sc == 2) {
            // Slots 21 and 22 have the same places as 18 and 20, which are filled in this case
            // too.
            s[21] = {64, 1};
            s[22] = {63, 2};
        }
    }
    if (o.sb == 1) {
        // Block 91 also stands in slot 7, there with kind 3.
        s[26] = {91, 6};
        s[27] = {71, 4};
        s[30] = {72, 5};
        s[33] = {73, 1};
        s[35] = {95, 4};
        s[37] = {74, 4};
    } else if (o.sb == 2 || o.sb == 8) {
        s[27] = {71, 1};
        s[28] = {71, 2};
        s[29] = {72, 1};
        s[31] = {72, 2};
        s[32] = {73, 1};
        s[34] = {73, 2};
        s[36] = {74, 1};
        s[38] = {74, 3};
    }
}

// Passes everything on mirrored left to right about the middle of a slot's rectangle:
// a mirrored slot picture is played upright into its rectangle through it. Texts keep
// their reading direction; only their reference point moves.
class MirroredDc final : public platform::DrawingContext {
public:
    // Mirroring maps x to left + right - x, so only the sum is kept. For a rectangle from 100 to
    // 140 the sum is 240 and x = 110 becomes 130. The target is held by reference and must outlive
    // this object.
    MirroredDc(platform::DrawingContext& dc, int32_t left, int32_t right) : dc_(dc), sum_(left + right) {}
    void select_pen(const platform::Pen& p) override { dc_.select_pen(p); }
    void select_brush(const platform::Brush& b) override { dc_.select_brush(b); }
    void select_font(const platform::Font& f) override { dc_.select_font(f); }
    void set_text_color(platform::Rgb c) override { dc_.set_text_color(c); }
    void set_background_color(platform::Rgb c) override { dc_.set_background_color(c); }
    void set_background_mode(platform::BackgroundMode m) override { dc_.set_background_mode(m); }
    void set_text_align(uint32_t f) override { dc_.set_text_align(f); }
    void set_rop2(platform::Rop2 m) override { dc_.set_rop2(m); }
    void save() override { dc_.save(); }
    void restore() override { dc_.restore(); }
    void move_to(int32_t x, int32_t y) override { dc_.move_to(sum_ - x, y); }
    void line_to(int32_t x, int32_t y) override { dc_.line_to(sum_ - x, y); }
    void polyline(std::span<const platform::Point> p) override { dc_.polyline(mirrored(p)); }
    void polygon(std::span<const platform::Point> p) override { dc_.polygon(mirrored(p)); }
    // Right and bottom are exclusive: the mirrored rectangle covers the same pixels' images.
    void rectangle(const platform::Rect& r) override { dc_.rectangle(flip(r)); }
    void ellipse(const platform::Rect& r) override { dc_.ellipse(flip(r)); }
    void text_out(int32_t x, int32_t y, std::string_view t) override { dc_.text_out(sum_ - x, y, t); }
    void pat_blt(const platform::Rect& r, uint32_t rop) override { dc_.pat_blt(flip(r), rop); }
    void stretch_bitmap(const platform::Rect& d, const platform::Bitmap& b, uint32_t rop) override {
        dc_.stretch_bitmap(flip(d), b, rop);
    }
    int32_t text_width(std::string_view t) override { return dc_.text_width(t); }

private:
    // The + 1 accounts for the exclusive right edge. With sum 240, left 110 and right 120 cover
    // pixels 110 to 119, whose images are 121 to 130; the result is left 121 and right 131.
    // Normalizing puts the swapped edges back in order.
    platform::Rect flip(const platform::Rect& r) const {
        return platform::normalized({sum_ - r.left + 1, r.top, sum_ - r.right + 1, r.bottom});
    }
    std::vector<platform::Point> mirrored(std::span<const platform::Point> p) const {
        std::vector<platform::Point> out(p.begin(), p.end());
        for (auto& q : out) q.x = sum_ - q.x;
        return out;
    }
    platform::DrawingContext& dc_;
    int32_t sum_;
};

} // namespace

// ---- Pictures and block server ----------------------------------------------------

std::filesystem::path DiagramPictures::file_of(const std::filesystem::path& folder, int number) {
    char name[32];
    // The number is padded to three digits: 7 gives Anschl007.emf.
    std::snprintf(name, sizeof name, "Anschl%03d.emf", number);
    return folder / "diagram" / name;
}

// Returns a pointer into the cache, which keeps ownership. A failed load is stored as well, so a
// missing file gives null on later calls without another read.
const platform::EnhancedMetafile* DiagramPictures::get(int number) {
    auto it = loaded_.find(number);
    if (it == loaded_.end()) {
        it = loaded_.emplace(number, platform::EnhancedMetafile::load_file(file_of(folder_, number))).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Selects the type in the shared model and leaves it selected; compose_diagram puts the earlier
// selection back. The server calls report success as 0.
bool DiagramQueries::value_text(int type, int kind, int index, std::string& text) {
    auto& types = m_.types;
    if (types.select_block_type(type) != 0) {
        return false;
    }
    std::string long_text;
    return types.get_type_value_text(kind, index, text, long_text) == 0;
}

int DiagramQueries::analog_inputs(int type) {
    auto& types = m_.types;
    model::pin_counts counts;
    if (types.select_block_type(type) != 0 || types.get_type_pin_count(counts) != 0) {
        // -1 marks a failed query, so that 0 remains a real count.
        return -1;
    }
    return counts.analog_in;
}

// Finds the short text of an enumerated parameter's value by walking its list of choices. The text
// is written only on a match, so the caller's string stays as it was when false is returned.
bool DiagramQueries::choice_text(int type, int index, int value, std::string& text) {
    auto& types = m_.types;
    if (types.select_block_type(type) != 0) {
        return false;
    }
    model::type_value min{};
    std::int32_t off = 0, enumerated = 0;
    // Only a parameter flagged as enumerated has a list to walk; for others the search ends here.
    if (types.get_type_value_min(ZB84_SHORT_CONFIG, index, min, off, enumerated) != 0 || enumerated != 1) {
        return false;
    }
    std::int16_t choice = 0;
    std::string short_text, long_text;
    // A list ends with the server's refusal; its length bounds the walk as well.
    int rc = types.get_type_value_first(ZB84_SHORT_CONFIG, index, choice, short_text, long_text);
    for (int n = 0; rc == 0 && n < 4096; ++n) {
        if (choice == value) {
            text = short_text;
            return true;
        }
        // The next call receives the current choice and replaces it, so it must not be changed
        // between the steps.
        rc = types.get_type_value_next(choice, short_text, long_text);
    }
    return false;
}

// ---- Composition ------------------------------------------------------------------

DeviceOptions device_options(const model::Model& m) {
    const model::device_record& d = m.device.get_device_fields();
    // The values are assigned by position, so their order must follow the fields of DeviceOptions.
    return {d.po, d.rel, d.m1, d.sb, d.sc, d.gg};
}

// Tells whether a block may appear with the fitted extensions. Numbers outside 67 to 74, 81 and 82
// are not restricted, nor are types without a row in the option table. For type 47 with sb = sc =
// 0, block 81 is admitted when rel is 1, through p[1], and refused when rel is 0.
bool admitted(int type, int number, const DeviceOptions& o) {
    if (!((number >= 67 && number <= 74) || number == 81 || number == 82)) {
        return true;
    }
    const auto* check = std::find_if(std::begin(kOptionChecks), std::end(kOptionChecks), [&](const OptionCheck& c) {
        return type != 0 && std::find(std::begin(c.types), std::end(c.types), type) != std::end(c.types);
    });
    if (check == std::end(kOptionChecks)) {
        return true;
    }
    // One option value without a sub-row lifts the restriction for all three groups: rel = 2 also
    // admits the B and C blocks. The groups' number ranges do not overlap, so a match in one list
    // cannot come from another group.
    const int b = extension_row(o.sb), c = extension_row(o.sc), p = o.rel == 0 ? 0 : o.rel == 1 ? 1 : -1;
    if (b < 0 || c < 0 || p < 0) {
        return true;
    }
    // A module block shows only where the fitted extension offers its section.
    return listed(check->b[b], number) || listed(check->c[c], number) || listed(check->p[p], number);
}

// Joins the slot layout with the program: each admitted row in the I/O number range fills the
// record of its block number. If a number occurs twice, the later row overwrites the earlier one.
SlotTable build_slot_table(const model::Model& m) {
    SlotTable t;
    t.options = device_options(m);
    fill_slots(t);
    for (int row = 0; row < m.tables.block_count; ++row) {
        const int number = m.tables.row(row).block_number;
        if (number < kFirstIoNumber || number > kLastIoNumber) {
            continue;
        }
        const int type = m.types.get_block_type_of_index(m.tables.row(row).type_index);
        // A refused block leaves its record untouched, as if the row were not in the program.
        if (!admitted(type, number, t.options)) {
            continue;
        }
        auto& r = t.records[size_t(number - kFirstIoNumber)];
        r.type = int16_t(type);
        // Stored counting from 1, while the loop and trimmed_label count from 0.
        r.row = row + 1;
        r.label = trimmed_label(m, row);
    }
    return t;
}

// Settles what goes on the page without drawing anything. A slot with no block, no picture number
// or no usable picture is passed over and the rest of the page is still composed.
DiagramPage compose_diagram(DiagramQueries& queries, DiagramPictures& pictures) {
    model::Model& m = queries.model();
    DiagramPage page;
    SlotTable table = build_slot_table(m);
    const DeviceOptions& o = table.options;
    page.base_pictures.push_back(kBasePage);
    // An m1 of 0 or below adds no picture here; 1 and everything above 4 share picture 155.
    if (o.m1 == 2 || o.m1 == 3) page.base_pictures.push_back(157);
    else if (o.m1 == 4) page.base_pictures.push_back(156);
    else if (o.m1 == 1 || o.m1 > 4) page.base_pictures.push_back(155);
    if (o.sb == 1) page.base_pictures.push_back(174);
    else if (o.sb == 2 || o.sb == 8) page.base_pictures.push_back(153);
    if (o.sc == 1) page.base_pictures.push_back(176);
    else if (o.sc == 2 || o.sc == 8) page.base_pictures.push_back(154);

    SlotWork work{table, page.texts, queries};
    // The queries made while deciding a slot select other block types in the model. The loop is
    // left only at its end, so the restore below is reached; an early return added in between
    // would have to restore too.
    m.types.save_selected_block_type();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        int number = 0;
        SlotDecision d;
        // Slot 0 carries the title and the supply. The title is added for every po, but a po other
        // than 0 or 1 gets neither supply text nor picture.
        if (slot == 0) {
            add_diagram_text(page.texts, text_title, platform::load_string(m.language, kTitleString), 0);
            if (o.po == 0 || o.po == 1) {
                add_diagram_text(page.texts, text_label, o.po == 0 ? kSupplyAc : kSupplyUc, 0);
                number = o.po == 0 ? 182 : 181;
            }
        } else {
            const TerminalSlot s = table.slot_entries[size_t(slot)];
            if (s.number == 0 || table.record(s.number) == nullptr) {
                continue;
            }
            // Runs before the picture is looked up, so texts it adds stay on the page even if the
            // picture is missing. The picture number follows from the kind and variant it returns,
            // not from the kind in the slot table.
            d = decide_slot_variant(work, s.number, slot, s.kind);
            number = slot_picture_number(d.kind, d.variant);
        }
        if (number == 0) {
            continue;
        }
        const platform::EnhancedMetafile* picture = pictures.get(number);
        if (picture == nullptr) {
            continue;
        }
        const platform::Rect b = picture->bounds();
        if (b.right <= b.left || b.bottom <= b.top) {
            continue;
        }
        const platform::Point at = kSlotPositions[slot];
        // The picture keeps its own size and is only shifted: bounds (0, 0, 60, 30) in slot 8
        // become (592, 253, 652, 283).
        platform::Rect r{b.left + at.x, b.top + at.y, b.right + at.x, b.bottom + at.y};
        if (d.mirrored) {
            // A mirrored slot is stored with left greater than right; render_diagram_page
            // normalizes it again before playing.
            std::swap(r.left, r.right);
        }
        page.slot_pictures.push_back({slot, number, r, d.mirrored});
    }
    m.types.restore_selected_block_type();
    return page;
}

// Records in painting order, so slot pictures lie over the base pictures and texts over both.
// Pictures are fetched again by number, so the cache should be the one used for composing.
platform::EnhancedMetafile render_diagram_page(const DiagramPage& page, DiagramPictures& pictures,
                                               const platform::TextMeasure& measure) {
    platform::MetafileRecorder dc(kPageWidth, kPageHeight, {}, platform::kReferenceScreen, measure);
    const platform::Rect whole{0, 0, kPageWidth, kPageHeight};
    for (int number : page.base_pictures) {
        if (const auto* p = pictures.get(number)) {
            platform::play_metafile(dc, *p, whole);
        }
    }
    for (const SlotPicture& s : page.slot_pictures) {
        const auto* p = pictures.get(s.number);
        if (p == nullptr) {
            continue;
        }
        const platform::Rect upright = platform::normalized(s.rect);
        if (s.mirrored) {
            // The picture is played into the upright rectangle and the wrapper does the flipping,
            // about the middle of that same rectangle.
            MirroredDc mirror(dc, upright.left, upright.right);
            platform::play_metafile(mirror, *p, upright);
        } else {
            platform::play_metafile(dc, *p, upright);
        }
    }
    // Keeps the text background from covering the pictures already recorded beneath.
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.set_text_color(0);
    // Holds the size of the font last selected, so a new font is recorded only when the size
    // changes; 0 makes the first sized text select one.
    int points = 0;
    for (const DiagramText& t : page.texts) {
        // Every text is clipped to its rectangle: an empty one shows nothing.
        if (t.clip.empty() || t.x < t.clip.left || t.x >= t.clip.right || t.y < t.clip.top || t.y >= t.clip.bottom) {
            continue;
        }
        if (t.points != points) {
            // Points at the 96 pixels per inch of a screen, rounded.
            dc.select_font({.height = -((t.points * 96 + 36) / 72), .face = "Arial Narrow"});
            points = t.points;
        }
        dc.set_text_align(t.align);
        dc.text_out(t.x, t.y, t.text);
    }
    return dc.close();
}

namespace {
// The receiver of messages, together with the caption and text pairs already reported.
struct DiagramReport {
    std::function<void(const platform::MessageBox&)> sink;
    std::vector<std::pair<std::string, std::string>> shown;
};
DiagramReport& diagram_report() {
    static DiagramReport report;
    return report;
}
} // namespace

// Replacing the sink also empties the list of shown messages, so each can be reported once more to
// the new one.
void set_diagram_report(std::function<void(const platform::MessageBox&)> sink) {
    diagram_report() = DiagramReport{std::move(sink), {}};
}

void report_diagram_once(const platform::MessageBox& box) {
    DiagramReport& report = diagram_report();
    const std::pair<std::string, std::string> key{box.caption, box.text};
    if (std::find(report.shown.begin(), report.shown.end(), key) != report.shown.end()) {
        return;
    }
    // Noted before the sink runs, so a repeat of the same message raised from inside the sink
    // returns at once.
    report.shown.push_back(key);
    if (report.sink) {
        report.sink(box);
    } else {
        // Without a sink the message still appears, on the error stream.
        std::fprintf(stderr, "ZMTOOL: %s: %s\n", box.caption.c_str(), box.text.c_str());
    }
}

platform::Rect printer_target(const PrinterPage& page) { return {0, 0, page.width, page.height}; }

void print_connection_diagram(platform::DrawingContext& dc, const PrinterPage& page, DiagramQueries& queries,
                              DiagramPictures& pictures, const platform::TextMeasure& measure) {
    // Composed before the target is checked, so the queries run even for a page without area.
    const DiagramPage composed = compose_diagram(queries, pictures);
    const platform::Rect target = printer_target(page);
    if (target.empty()) {
        return;
    }
    // Stretches the page picture over the whole target, width and height independently, unlike the
    // window, which goes through play_metafile_fitted.
    platform::play_metafile(dc, render_diagram_page(composed, pictures, measure), target);
}

// Composes and records anew on each paint, so a change in the model shows at the next one; the
// picture files themselves come from the cache.
void paint_connection_diagram(platform::DrawingContext& dc, int32_t client_width, int32_t client_height,
                              DiagramQueries& queries, DiagramPictures& pictures,
                              const platform::TextMeasure& measure) {
    const DiagramPage composed = compose_diagram(queries, pictures);
    platform::play_metafile_fitted(dc, client_width, client_height, render_diagram_page(composed, pictures, measure));
}

} // namespace zm::terminals
