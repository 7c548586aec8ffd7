// The ZM84-2 connection diagram composed over the real block server: admission, the
// slot pictures and where they land, the texts at their terminals, the page on a printer
// and the block-server requests of the pin labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../../model/model_fixture.h"
#include "include/zb84_blockserver.h"
#include "platform/draw/metafile_player.h"
#include "tests/tool/terminals/recording_dc.h"
#include "tool/terminals/connection_diagram.h"
#include "tool/terminals/slot_rules.h"
#include "tests/support/build_paths.h"

namespace zm::terminals {
namespace {

using platform::Rect;

using Recorder = test::RecordingDc;

// The block server's answers, with every pin or value index the rules asked for.
class WatchedQueries final : public DiagramQueries {
public:
    using DiagramQueries::DiagramQueries;
    std::vector<int> indexes;
    bool value_text(int type, int kind, int index, std::string& text) override {
        indexes.push_back(index);
        return DiagramQueries::value_text(type, kind, index, text);
    }
};

struct Diagram : model::test::ModelOn {
    Diagram() : ModelOn(33, zm::test::bin_dir()) {}
    DiagramPictures pictures{zm::test::bin_dir()};
    WatchedQueries queries{m()};

    void options(int po, int rel, int m1, int sb, int sc) {
        model::device_record d = m().device.get_device_fields();
        d.po = po;
        d.rel = rel;
        d.m1 = m1;
        d.sb = sb;
        d.sc = sc;
        d.gg = 6;
        m().device.set_device(d);
    }
    int block(int type, int number, std::initializer_list<std::pair<int, int>> values = {}, const char* name = "") {
        const int row = add_block(type, number);
        for (const auto& [k, v] : values) {
            t().int_value(row, k) = v;
        }
        if (t().descriptor_of_row(row).n_text > 0) {
            auto& text = t().text(row, 0);
            text.fill(' ');
            std::copy_n(name, std::min<size_t>(strlen(name), text.size()), text.begin());
        }
        return row;
    }
    DiagramPage page() { return compose_diagram(queries, pictures); }
};

const SlotPicture* in_slot(const DiagramPage& p, int slot) {
    const auto it = std::find_if(p.slot_pictures.begin(), p.slot_pictures.end(),
                                 [&](const SlotPicture& s) { return s.slot == slot; });
    return it == p.slot_pictures.end() ? nullptr : &*it;
}

const DiagramText* text_of(const DiagramPage& p, const std::string& t) {
    const auto it = std::find_if(p.texts.begin(), p.texts.end(), [&](const DiagramText& x) { return x.text == t; });
    return it == p.texts.end() ? nullptr : &*it;
}

TEST(ConnectionDiagramAdmission, ModuleBlocksShowWhereTheExtensionOffersTheirSection) {
    struct Case {
        int type, number, sb, sc, rel;
        bool shown;
    } cases[] = {
        {46, 72, 2, 0, 0, true},   {46, 72, 1, 0, 0, false},  {46, 72, 0, 2, 0, false},
        {106, 68, 0, 1, 0, true},  {106, 68, 0, 2, 0, false}, {47, 81, 0, 0, 1, true},
        {47, 81, 0, 0, 0, false},  {108, 71, 8, 0, 0, true},  {108, 70, 0, 8, 0, true},
        {105, 74, 1, 0, 0, true},  {105, 73, 1, 0, 0, false},
        // No sub-row for an extension value of 3 to 7: everything shows.
        {46, 72, 3, 0, 0, true},   {106, 71, 5, 0, 0, true},
        // Outside the module numbers, and types without a row, always show.
        {46, 65, 0, 0, 0, true},   {110, 72, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(admitted(c.type, c.number, {0, c.rel, 0, c.sb, c.sc, 6}), c.shown)
            << c.type << " at " << c.number << " sb " << c.sb << " sc " << c.sc << " rel " << c.rel;
    }
}

TEST(ConnectionDiagram, BasePicturesFollowTheOptions) {
    Diagram d;
    struct Case {
        int m1, sb, sc;
        std::vector<int> base;
    } cases[] = {
        {0, 0, 0, {158}},           {1, 0, 0, {158, 155}},      {2, 1, 0, {158, 157, 174}},
        {3, 2, 1, {158, 157, 153, 176}}, {4, 8, 2, {158, 156, 153, 154}}, {7, 5, 8, {158, 155, 154}},
    };
    for (const Case& c : cases) {
        d.options(0, 0, c.m1, c.sb, c.sc);
        EXPECT_EQ(d.page().base_pictures, c.base) << c.m1 << " " << c.sb << " " << c.sc;
    }
}

TEST(ConnectionDiagram, PlainDeviceHasTitleSupplyAndTheBaseSlots) {
    Diagram d;
    d.options(0, 0, 0, 0, 0);
    d.block(110, 61, {{0, 20}}, "  Oven temp  ");
    d.block(116, 81, {}, "Heater");
    d.block(110, 71, {{0, 2}}, "hidden");
    const DiagramPage p = d.page();
    // The supply picture at slot 0, AINP1 as Pt100 in the A4 section (kind 5), OUT1 as relay.
    ASSERT_NE(in_slot(p, 0), nullptr);
    EXPECT_EQ(in_slot(p, 0)->number, 182);
    EXPECT_EQ(in_slot(p, 0)->rect, (Rect{8, 181, 209, 242}));
    ASSERT_NE(in_slot(p, 12), nullptr);
    EXPECT_EQ(in_slot(p, 12)->number, 162);
    EXPECT_EQ(in_slot(p, 12)->rect, (Rect{593, 431, 794, 532}));
    ASSERT_NE(in_slot(p, 5), nullptr);
    EXPECT_EQ(in_slot(p, 5)->number, 177);
    EXPECT_EQ(in_slot(p, 6), nullptr);
    // Nothing of row B without the extension, though a block carries its number.
    EXPECT_TRUE(std::none_of(p.slot_pictures.begin(), p.slot_pictures.end(),
                             [](const SlotPicture& s) { return s.slot >= 13; }));
    ASSERT_NE(text_of(p, "Connecting diagram"), nullptr);
    EXPECT_EQ(text_of(p, "Connecting diagram")->points, 24);
    EXPECT_EQ(*text_of(p, "90 .. 250V AC"), (DiagramText{"90 .. 250V AC", platform::kAlignRight, 12, 175, 190,
                                                         {0, 0, 2000, 2000}}));
    // The label trimmed at its slot, the relay's label in its slot; no text for a hidden block.
    ASSERT_NE(text_of(p, "Oven temp"), nullptr);
    EXPECT_EQ(text_of(p, "Oven temp")->x, 790);
    EXPECT_EQ(text_of(p, "Oven temp")->y, 430);
    ASSERT_NE(text_of(p, "Heater"), nullptr);
    EXPECT_EQ(text_of(p, "Heater")->y, 454);
    EXPECT_EQ(text_of(p, "hidden"), nullptr);
    // The sensor's name in the five-terminal section's place for it.
    ASSERT_NE(text_of(p, "Pt100 850"), nullptr);
    EXPECT_EQ(text_of(p, "Pt100 850")->x, 640);
    EXPECT_EQ(text_of(p, "Pt100 850")->y, 450);
}

TEST(ConnectionDiagram, SlotRulesChoosePictureKindAndMirror) {
    struct Expect {
        int slot, picture;
        bool mirrored;
    };
    struct Case {
        const char* what;
        int rel, sb, sc;
        std::vector<std::tuple<int, int, std::vector<std::pair<int, int>>>> blocks; // type, number, values
        std::vector<Expect> pictures;
        std::vector<int> empty_slots;
    } cases[] = {
        {"TC_IN with K and 4..20 mA in row C", 0, 0, 2, {{46, 67, {{0, 2}, {5, 31}}}},
         {{13, 195, true}, {14, 196, true}}, {}},
        {"R_IN 4-wire in the last section of row B", 0, 2, 0, {{77, 74, {{0, 1}, {8, 2}}}}, {{36, 190, false}},
         {38}},
        {"AINP5 fills the upper slot with a four-terminal picture", 0, 0, 0, {{114, 65, {{0, 31}}}},
         {{8, 166, false}}, {9}},
        {"I_OUT in slot P with two channels", 1, 0, 0, {{47, 82, {}}}, {{3, 171, true}, {4, 178, false}}, {}},
        {"OUT3 keeps the last slot of row C empty", 0, 0, 2, {{118, 70, {}}}, {{23, 173, true}}, {25}},
        {"S_OUT with the 8-relay extension", 0, 8, 0, {{108, 71, {}}}, {{27, 247, false}, {28, 247, false}}, {}},
        {"D_IN of the digital extension", 0, 1, 0, {{106, 71, {}}}, {{27, 184, false}}, {}},
        {"DINPUT at 91 in A1 and over row B", 0, 1, 0, {{121, 91, {}}}, {{7, 183, false}, {26, 186, false}}, {}},
        {"DIGOUT of the digital extension", 0, 1, 0, {{122, 95, {}}}, {{35, 245, false}}, {}},
        {"TPS_IN's transmitter supply section", 0, 0, 0, {{111, 65, {{0, 2}}}}, {{8, 240, false}, {9, 195, false}},
         {}},
        {"AINP3 and AINP4 beside a module in C3", 0, 0, 2,
         {{46, 69, {{0, 2}, {5, 2}}}, {112, 63, {{0, 2}}}, {113, 64, {{0, 2}}}},
         {{18, 195, true}, {20, 195, true}, {21, 195, true}, {22, 195, true}}, {}},
    };
    for (const Case& c : cases) {
        Diagram d;
        d.options(1, c.rel, 0, c.sb, c.sc);
        for (const auto& [type, number, values] : c.blocks) {
            const int row = d.block(type, number);
            for (const auto& [k, v] : values) {
                d.t().int_value(row, k) = v;
            }
        }
        const DiagramPage p = d.page();
        for (const Expect& e : c.pictures) {
            const SlotPicture* s = in_slot(p, e.slot);
            ASSERT_NE(s, nullptr) << c.what << ": slot " << e.slot;
            EXPECT_EQ(s->number, e.picture) << c.what << ": slot " << e.slot;
            EXPECT_EQ(s->mirrored, e.mirrored) << c.what << ": slot " << e.slot;
            EXPECT_EQ(s->rect.left > s->rect.right, e.mirrored) << c.what << ": slot " << e.slot;
        }
        for (int slot : c.empty_slots) {
            EXPECT_EQ(in_slot(p, slot), nullptr) << c.what << ": slot " << slot;
        }
    }
}

TEST(ConnectionDiagram, ConfigurationTextsAndLabelsLandAtTheirTerminals) {
    Diagram d;
    d.options(1, 1, 0, 2, 2);
    d.block(46, 67, {{0, 2}, {5, 31}}, "Furnace");
    d.block(47, 82, {}, "Valve");
    d.block(108, 71, {}, "Heat");
    d.block(111, 66, {}, "Supply");
    d.block(110, 61, {}, "                ");
    const DiagramPage p = d.page();
    const struct {
        const char* text;
        int32_t x, y;
        uint32_t align;
    } expected[] = {
        {"Furnace", 115, 596, platform::kAlignLeft},
        {"a: Type K", 325, 616, platform::kAlignRight},
        {"b: 4...20mA", 325, 656, platform::kAlignRight},
        {"Valve", 20, 382, platform::kAlignLeft},
        {"a: SSR", 580, 616, platform::kAlignLeft},
        {"b: SSR", 580, 656, platform::kAlignLeft},
        {"24V UC", 175, 190, platform::kAlignRight},
        {"TPS", 640, 352, platform::kAlignLeft},
    };
    for (const auto& e : expected) {
        const DiagramText* t = text_of(p, e.text);
        ASSERT_NE(t, nullptr) << e.text;
        EXPECT_EQ(t->x, e.x) << e.text;
        EXPECT_EQ(t->y, e.y) << e.text;
        EXPECT_EQ(t->align, e.align) << e.text;
    }
    // The two channels of the slot P output read as one line at y 422.
    const auto at_422 = std::count_if(p.texts.begin(), p.texts.end(), [](const DiagramText& t) {
        return t.y == 422 && (t.text.rfind("a: ", 0) == 0 || t.text.rfind("b: ", 0) == 0);
    });
    EXPECT_EQ(at_422, 2);
    ASSERT_NE(text_of(p, "Valve"), nullptr);
    // Its second slot repeats the label only behind an empty clip: the page does not show it.
    const auto valves = std::count_if(p.texts.begin(), p.texts.end(),
                                      [](const DiagramText& t) { return t.text == "Valve" && !t.clip.empty(); });
    EXPECT_EQ(valves, 1);
    // A text of blanks gives no label at all.
    EXPECT_TRUE(std::none_of(p.texts.begin(), p.texts.end(), [](const DiagramText& t) { return t.text.empty(); }));
    // The transmitter supply's section has no pin label: its one text after the label is "TPS".
    const auto at_slot_10 = std::count_if(p.texts.begin(), p.texts.end(), [](const DiagramText& t) {
        return t.x == 640 && t.y >= 332 && t.y < 352;
    });
    EXPECT_EQ(at_slot_10, 0);
}

TEST(ConnectionDiagram, DigitalExtensionPlacesItsOutputsLabelBelowTheRow) {
    Diagram d;
    d.options(0, 0, 0, 1, 0);
    d.block(122, 95, {}, "Alarms");
    const DiagramPage p = d.page();
    EXPECT_EQ(p.base_pictures, (std::vector<int>{158, 174}));
    // Every picture of the row starts at its top.
    ASSERT_NE(in_slot(p, 35), nullptr);
    for (const SlotPicture& s : p.slot_pictures) {
        if (s.slot >= 26) {
            EXPECT_EQ(platform::normalized(s.rect).top, 597) << s.slot;
        }
    }
    // The label of 95 by its own position, not by slot 35's hidden one.
    const DiagramText* label = text_of(p, "Alarms");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x, 785);
    EXPECT_EQ(label->y, 792);
    EXPECT_EQ(label->align, platform::kAlignRight);
    EXPECT_FALSE(label->clip.empty());
}

TEST(ConnectionDiagram, PinLabelsNameTheSignalOrThePin) {
    Diagram d;
    d.options(0, 0, 0, 0, 0);
    const int ainp = d.block(110, 61, {{0, 2}});
    const int target = d.add_block(1, 200);
    // Wired without a net name: the terminal shows an arrow, and the label the pin's own name.
    d.connect(ainp, 7, target, 7);
    std::string own;
    ASSERT_TRUE(d.queries.DiagramQueries::value_text(110, ZB84_ANALOG_OUTPUT, 0, own));
    EXPECT_EQ(pin_label(d.queries, 110, ainp + 1, 0, true, {ZB84_ANALOG_OUTPUT, 0, 1}), own);
    // An unwired pin has no label.
    EXPECT_EQ(pin_label(d.queries, 110, ainp + 1, 1, true, {ZB84_ANALOG_OUTPUT, 1, 1}), "");
    // Modes 2 and 3 count from the second pin: the first has no name to ask for.
    d.queries.indexes.clear();
    EXPECT_EQ(pin_label(d.queries, 110, ainp + 1, 0, true, {ZB84_ANALOG_INPUT, 0, 3}), "->");
    EXPECT_TRUE(d.queries.indexes.empty());
    EXPECT_EQ(pin_label(d.queries, 110, ainp + 1, 0, true, {ZB84_ANALOG_OUTPUT, 1, 3}), own);
    EXPECT_EQ(d.queries.indexes, std::vector<int>{0});
}

// Every I/O block of the catalogue in every slot it may take, all pins wired: the page
// composes and the rules never ask the server for a pin before the first.
TEST(ConnectionDiagram, FullyEquippedDevicesNeverAskForPinMinusOne) {
    const std::vector<std::pair<int, int>> sets[] = {
        {{46, 67}, {47, 68}, {48, 69}, {49, 70}, {77, 71}, {78, 72}, {108, 73}, {128, 74}, {111, 65}, {129, 61},
         {115, 66}, {120, 85}, {119, 84}, {116, 81}, {117, 82}, {121, 91}, {112, 63}, {113, 64}},
        {{106, 67}, {106, 68}, {106, 69}, {105, 70}, {106, 71}, {106, 72}, {106, 73}, {105, 74}, {114, 65},
         {110, 61}, {118, 70}, {122, 95}, {47, 81}, {48, 82}, {121, 91}},
    };
    for (int rel : {0, 1}) {
        for (int ext : {1, 2, 8}) {
            for (const auto& set : sets) {
                Diagram d;
                d.options(0, rel, 2, ext, ext);
                const int sink = d.add_block(1, 300);
                for (const auto& [type, number] : set) {
                    const int row = d.block(type, number, {}, "IO");
                    const auto& desc = d.t().descriptor_of_row(row);
                    const int outputs = desc.analog_out + desc.digital_out;
                    for (int pin = 0; pin < outputs; ++pin) {
                        d.connect(row, 7 + pin, sink, 7);
                    }
                    for (int pin = outputs; pin < outputs + desc.analog_in + desc.digital_in; ++pin) {
                        d.connect(sink, 7, row, 7 + pin);
                    }
                }
                const DiagramPage p = d.page();
                EXPECT_FALSE(p.slot_pictures.empty());
                EXPECT_TRUE(std::all_of(d.queries.indexes.begin(), d.queries.indexes.end(), [](int i) { return i >= 0; }))
                    << "rel " << rel << " extension " << ext;
            }
        }
    }
}

TEST(ConnectionDiagram, PrinterPageIsThePrintableAreaWhateverTheOffsets) {
    Diagram d;
    d.options(0, 0, 0, 0, 0);
    struct Case {
        PrinterPage page;
    } cases[] = {
        {{2480, 3508, 2480, 3508, 0, 0}},
        {{2380, 3408, 2480, 3508, 50, 50}},
        {{4760, 6814, 4960, 7016, 100, 101}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printer_target(c.page), (Rect{0, 0, c.page.width, c.page.height}));
        Recorder dc;
        print_connection_diagram(dc, c.page, d.queries, d.pictures);
        const auto* title = dc.find("Connecting diagram");
        ASSERT_NE(title, nullptr);
        // The page's (215, 70) scaled onto the printable area from its corner.
        EXPECT_NEAR(title->x, 215.0 * c.page.width / kPageWidth, 2.0) << c.page.offset_x;
        EXPECT_NEAR(title->y, 70.0 * c.page.height / kPageHeight, 2.0) << c.page.offset_y;
    }
}

TEST(ConnectionDiagram, RenderedPageShowsOnlyVisibleTextsAndEveryPicture) {
    Diagram d;
    d.options(0, 1, 3, 2, 2);
    d.block(46, 67, {{0, 2}, {5, 31}}, "Furnace");
    d.block(114, 65, {{0, 31}}, "Flow");
    const DiagramPage p = d.page();
    const auto page = render_diagram_page(p, d.pictures);
    Recorder dc;
    platform::play_metafile(dc, page, {0, 0, kPageWidth, kPageHeight});
    std::multiset<std::string> drawn;
    for (const auto& t : dc.texts) {
        drawn.insert(t.text);
    }
    for (const DiagramText& t : p.texts) {
        if (!t.clip.empty()) {
            EXPECT_GT(drawn.count(t.text), 0u) << t.text;
        }
    }
    // A section's second slot repeats nothing visible.
    EXPECT_EQ(drawn.count("Furnace"), 1u);
    // The pictures' own texts come along: the interface's terminals and the rows' names.
    for (const char* t : {"GND", "H", "C1", "B4", "P1", "A4", "a: Type K", "Flow"}) {
        EXPECT_GT(drawn.count(t), 0u) << t;
    }
    // A mirrored picture is drawn too, inside its slot, its terminals facing the other way:
    // the left-hand row's pictures have theirs at the right edge.
    const SlotPicture* mirrored = in_slot(p, 13);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_TRUE(mirrored->mirrored);
    const Rect slot = platform::normalized(mirrored->rect);
    std::vector<Rect> inside;
    std::copy_if(dc.shapes.begin(), dc.shapes.end(), std::back_inserter(inside), [&](const Rect& r) {
        return !r.empty() && r.left >= slot.left && r.right <= slot.right + 1 && r.top >= slot.top &&
               r.bottom <= slot.bottom + 1;
    });
    ASSERT_FALSE(inside.empty());
    const auto small = std::count_if(inside.begin(), inside.end(), [&](const Rect& r) {
        return r.width() < 20 && r.left > slot.left + slot.width() / 2;
    });
    EXPECT_GE(small, 2) << "terminals at the right edge";
    // Each slot picture lands at its bounds moved by its slot's position.
    for (const SlotPicture& s : p.slot_pictures) {
        const auto* pic = d.pictures.get(s.number);
        ASSERT_NE(pic, nullptr) << s.number;
        const int32_t x = s.slot >= 26 ? 527 : s.slot >= 13 ? 173 : s.slot >= 7 ? 592 : 7;
        EXPECT_EQ(platform::normalized(s.rect).left, pic->bounds().left + x) << s.slot;
    }
}

} // namespace
} // namespace zm::terminals
