// Every editable field of every page of the device's display, on the colour, F and X lines,
// driven with the device's keys through its main loop, and the blocks read back: an entry
// that a field shows and then drops, or that never reaches its block, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_options.h"
#include "blockserver/display/menu_values.h"
#include "device/io_driver.h"
#include "tests/device/display/field_sweep.h"

namespace zm::blockserver::sweep {
namespace {

using device::BlockEntry;
using device::InputSource;

device::BlockEntry entry(int type, int number) {
    const CatalogueRow& row = catalogue_row(type);
    return {type,
            number,
            1,
            0,
            std::vector<InputSource>(static_cast<size_t>(row.analog_inputs)),
            std::vector<InputSource>(static_cast<size_t>(row.digital_inputs))};
}

void write_short(device::DeviceRuntime& rt, int block, int code, int16_t v) {
    int16_t bad = 0;
    EXPECT_EQ(rt.write(ParameterWriteMessage::single_short(static_cast<int16_t>(block),
                                                           static_cast<int16_t>(code), v),
                       &bad),
              0)
        << block << " " << code;
}
void write_float(device::DeviceRuntime& rt, int block, int code, float v) {
    int16_t bad = 0;
    EXPECT_EQ(rt.write(ParameterWriteMessage::single_float(static_cast<int16_t>(block),
                                                           static_cast<int16_t>(code), v),
                       &bad),
              0)
        << block << " " << code;
}

constexpr int kAbsv = 1, kAprog = 24, kAprogd = 25, kDprog = 27, kDprogd = 28, kRIn = 77, kContr = 90,
              kContrPlus = 91, kPidma = 93, kVwert = 96, kVbar = 97, kAinp1 = 110, kAinp6 = 115, kUniIn = 129;

// A setup of the sweep: what is loaded, the road to the page and the keys on it before its
// fields are driven.
using Road = std::function<void(Driven&)>;
struct Case {
    std::string name;
    std::vector<int> types; // the types it needs in the build
    std::function<Engineering()> engineering;
    Script keys;
    Road road = {};            // none: the operating page of the first listed block
    std::string lines = "NFX"; // the lines whose pages have what it needs
    bool menu = false;         // the road ends on a menu page of value lines (colour and F lines)
    bool segments = false;     // the road ends in the programmer's segment editor
    int settle = 60;           // ticks after the road, before the keys (a controller comes to rest)
};

// The road to the page of a device input: on the colour and X lines through the calibration
// list (the operating pages list no block below 100), on the F line through the operating
// pages' list.
void to_input_page(Driven& dr) {
    const char line = dr.d().line();
    const int block = dr.engineering().page_block;
    dr.idle_ticks(3);
    if (line == 'N') {
        // The operating pages list none: the menu lands on their empty list.
        dr.press(FrontKey::kEscape);
        ASSERT_TRUE(choose(
            dr, [] { return display::menu().current != nullptr && display::menu().current->text == 5269; }));
        ASSERT_TRUE(choose_item(dr, 2312));
    } else if (line == 'F') {
        dr.press(FrontKey::kEnter);
    } else {
        ASSERT_TRUE(choose_item(dr, xline::kXListCalibration));
    }
    ASSERT_TRUE(choose_item(dr, block));
}

Script manual() {
    return {key(FrontKey::kKey1), idle(10)};
}

// What tells the controller types apart here: the short parameter "W Block", the input Casc
// and the output Bl-no.
int w_block_code(int type) {
    return type == kContr ? 1250 : type == kContrPlus ? 1251 : 1253;
}
int casc_input(int type) {
    return type == kContrPlus ? 11 : 10;
}
int blno_output(int type) {
    return type == kContrPlus ? 9 : 8;
}

// A controller with X 1 from a source at 50, W2 30.
Engineering controller(int type) {
    Engineering e;
    e.page_block = 200;
    BlockEntry c = entry(type, 200);
    c.analog[0] = {100, 1};
    e.blocks = {entry(kAbsv, 100), c};
    e.configure = [](device::DeviceRuntime& rt) { write_float(rt, 200, 1002, 30.0f); };
    e.prepare = [](device::DeviceRuntime& rt) { rt.unit(100).set_aout(1, 50.0f); };
    return e;
}

// A cascade: the slave 200 (its page) takes its setpoint from the master 201's Y and its
// Casc from the master's Bl-no, "SP/Casc".
Engineering cascade(int type) {
    Engineering e;
    e.page_block = 200;
    BlockEntry master = entry(type, 201), slave = entry(type, 200);
    master.analog[0] = {100, 1};
    slave.analog[0] = {100, 1};
    slave.analog[3] = {201, 3};
    slave.analog[static_cast<size_t>(casc_input(type) - 1)] = {201, static_cast<int16_t>(blno_output(type))};
    e.blocks = {entry(kAbsv, 100), master, slave};
    // The slave's "W Block" "None": its cascade selector may switch the cascade.
    e.configure = [type](device::DeviceRuntime& rt) {
        write_short(rt, 200, 3002, 1);
        write_short(rt, 200, w_block_code(type), 3);
    };
    e.prepare = [](device::DeviceRuntime& rt) { rt.unit(100).set_aout(1, 50.0f); };
    return e;
}

// A block number the type may take: `wanted` where it can, else the first it allows.
int number_for(int type, int wanted = 200) {
    const int16_t* r = catalogue_row(type).block_number_ranges;
    int first = 0;
    for (; r != nullptr && r[0] != 0; r += 2) {
        if (first == 0)
            first = r[0];
        if (r[0] <= wanted && wanted <= r[1])
            return wanted;
    }
    return first != 0 ? first : wanted;
}

// A device input (AINP1, AINP6, UNI_IN) as a voltage input, whose page it has, or R_IN, with
// its module fitted.
Engineering input(int type) {
    Engineering e;
    e.page_block = number_for(type);
    e.blocks = {entry(type, e.page_block)};
    const int n = e.page_block;
    e.configure = [n, type](device::DeviceRuntime& rt) {
        if (type != kRIn)
            write_short(rt, n, 3000, 40);
        // The F line's AINP1 is there only where the device says so.
        state().hardware.input_flags |= kInputAinp1;
    };
    // A measured value for the calibration to take, and R_IN's module count for its lead.
    e.prepare = [n, type](device::DeviceRuntime& rt) {
        const blocks::IoPlace place = device::FakeIoDriver::at(n);
        rt.io().fit(place, type == kRIn ? 12 : 1);
        rt.io().deliver(place, 'a', 42.0f);
        rt.io().position(place).a.reference = 7;
    };
    return e;
}

// VWERT 200 with every line shown and adjustable, each line's value its own output, the
// lines in the modes given.
Engineering vwert(std::vector<int16_t> modes) {
    Engineering e;
    e.page_block = 200;
    BlockEntry b = entry(kVwert, 200);
    for (int i = 0; i < 6; ++i) {
        b.analog[static_cast<size_t>(i)] = {200, static_cast<int16_t>(i + 1)};
        b.digital[static_cast<size_t>(2 + i)] = {200, static_cast<int16_t>(i + 1)};
    }
    e.blocks = {b};
    e.configure = [modes](device::DeviceRuntime& rt) {
        for (int i = 0; i < 6; ++i) {
            write_short(rt, 200, 3000 + i, 0);                             // "Disp+adj"
            write_short(rt, 200, 3006 + i, modes[static_cast<size_t>(i)]); // Mode
            write_short(rt, 200, 3012 + i, static_cast<int16_t>(i % 4));   // Dp
        }
    };
    return e;
}

// VBAR 200, both values adjustable and shown as its own outputs, across or upright.
Engineering vbar(int16_t upright) {
    Engineering e;
    e.page_block = 200;
    BlockEntry b = entry(kVbar, 200);
    b.analog[0] = {200, 1};
    b.analog[1] = {200, 2};
    e.blocks = {b};
    e.configure = [upright](device::DeviceRuntime& rt) {
        write_short(rt, 200, 3000, 0);
        write_short(rt, 200, 3001, 0);
        write_short(rt, 200, 3002, 1);
        write_short(rt, 200, 3004, upright);
    };
    return e;
}

// A programmer 200 behind its data block 300, three segments.
Engineering programmer(int type) {
    Engineering e;
    e.page_block = 200;
    const int data = type == kAprog ? kAprogd : kDprogd;
    BlockEntry p = entry(type, 200);
    p.analog[1] = {300, 1};
    e.blocks = {entry(data, 300), p};
    e.configure = [](device::DeviceRuntime& rt) {
        const float segments[3][2] = {{10, 50}, {20, 80}, {10, 20}};
        for (int i = 0; i < 3; ++i) {
            write_float(rt, 300, 1000 + 2 * i, segments[i][0]);
            write_float(rt, 300, 1001 + 2 * i, segments[i][1]);
        }
    };
    return e;
}

// The programmer with "manfree" from a source at 1 (the manual switch is the operator's),
// switched to manual on its page: Up twice to the switch, Enter, Up, Enter.
Engineering free_programmer(int type) {
    Engineering e = programmer(type);
    // The input reads a word of the pool held at 1, as a source's output would be.
    e.prepare = [type](device::DeviceRuntime&) {
        uint32_t slot = 0;
        ASSERT_EQ(digital_input_ptr(200, type == kAprog ? 9 : 8, &slot), 1);
        const uint32_t word = kDataPoolWords - 100;
        set_pool_u32(slot, word);
        state().data_pool[word] = 1;
    };
    // The road ends in manual mode.
    e.check = [] {
        const auto* p = reinterpret_cast<const uint8_t*>(display::oppage_head(200));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[offsetof(blocks::ProgrammerPage, manual)], 1) << "the programmer is manual";
    };
    return e;
}
Script to_manual() {
    return {key(FrontKey::kUp),    key(FrontKey::kUp),
            key(FrontKey::kEnter), key(FrontKey::kUp),
            key(FrontKey::kEnter), idle(20),
            key(FrontKey::kUp),    key(FrontKey::kUp),
            key(FrontKey::kUp),    idle(3)};
}

// The keys that start the program: Up to the command field, the page's last, Enter, Up to
// "run", Enter.
Script run_program() {
    return {key(FrontKey::kUp),
            key(FrontKey::kEnter),
            key(FrontKey::kUp),
            key(FrontKey::kEnter),
            idle(20),
            key(FrontKey::kDown),
            idle(3)};
}

// From the start to the main menu: the colour line lands on the empty list of operating
// pages (or a block's page), from which Escape goes back; the F and X lines start on it.
void to_main_menu(Driven& dr) {
    dr.idle_ticks(3);
    if (dr.d().line() == 'N') {
        dr.press(FrontKey::kEscape);
        dr.press(FrontKey::kEscape);
    }
}

// The device data page (the device block's configuration).
void to_device_data(Driven& dr) {
    to_main_menu(dr);
    const char line = dr.d().line();
    if (line == 'N') {
        ASSERT_TRUE(choose(
            dr, [] { return display::menu().current != nullptr && display::menu().current->text == 5269; }));
        ASSERT_TRUE(choose_item(dr, display::kPageDeviceData));
    } else if (line == 'F') {
        ASSERT_TRUE(choose(dr, [] {
            const fline::FPage& p = fline::f_page();
            return p.cursor < p.count &&
                   p.items[static_cast<size_t>(p.cursor)].text == fline::kTextDeviceData;
        }));
    } else {
    }
}

// The date and time page, on the colour line in the device settings.
void to_date_time(Driven& dr) {
    to_main_menu(dr);
    ASSERT_TRUE(choose(
        dr, [] { return display::menu().current != nullptr && display::menu().current->text == 5269; }));
    ASSERT_TRUE(choose_item(dr, display::kPageDateTime));
}

// The network page, from the device data of a colour device with a network.
void to_network(Driven& dr) {
    to_device_data(dr);
    ASSERT_TRUE(choose_item(dr, display::kPageEthernet));
}

// A list of the main menu (parameters, I/O data, configuration) and in it the page's block.
Road to_block_list(int list) {
    return [list](Driven& dr) {
        to_main_menu(dr);
        ASSERT_TRUE(choose_item(dr, list));
        ASSERT_TRUE(choose_item(dr, dr.engineering().page_block));
    };
}

// VPARA 200 showing six parameters of the controller 300: W Block, W0, W100, W2, Xsd1, Tn.
Engineering vpara() {
    Engineering e;
    e.page_block = 200;
    e.blocks = {entry(98, 200), entry(kContr, 300)};
    e.configure = [](device::DeviceRuntime& rt) {
        const int16_t numbers[6] = {1, 2, 3, 4, 13, 26};
        for (int i = 0; i < 6; ++i) {
            write_short(rt, 200, 3000 + 2 * i, 300);
            write_short(rt, 200, 3001 + 2 * i, numbers[i]);
        }
    };
    return e;
}

std::vector<Case> cases() {
    std::vector<Case> s;
    for (int type : {kContr, kContrPlus, kPidma}) {
        const std::string t = std::to_string(type);
        s.push_back({"controller " + t, {type}, [type] { return controller(type); }, {}});
        s.push_back({"controller " + t + " manual", {type}, [type] { return controller(type); }, manual()});
        s.push_back({"controller " + t + " W Block None",
                     {type},
                     [type] {
                         Engineering e = controller(type);
                         e.configure = [type](device::DeviceRuntime& rt) {
                             write_float(rt, 200, 1002, 30.0f);
                             write_short(rt, 200, w_block_code(type), 3);
                         };
                         return e;
                     },
                     {}});
        s.push_back({"controller " + t + " cascade slave", {type}, [type] { return cascade(type); }, {}});
    }
    for (int type : {kAinp1, kAinp6, kUniIn, kRIn}) {
        const std::string t = "input " + std::to_string(type);
        s.push_back({t, {type}, [type] { return input(type); }, {}, to_input_page});
        s.push_back({t + " manual", {type}, [type] { return input(type); }, manual(), to_input_page});
    }
    s.push_back({"VWERT analog, digital, time", {kVwert}, [] { return vwert({0, 1, 2, 0, 1, 2}); }, {}});
    s.push_back({"VWERT radio, toggle, push button", {kVwert}, [] { return vwert({3, 3, 4, 5, 3, 4}); }, {}});
    // Line 1 a bit pattern of TEXT 150's entries: its value is the TEXT block's output, which
    // follows the line's own start value.
    s.push_back({"VWERT bit pattern, block link",
                 {kVwert, 79},
                 [] {
                     Engineering e = vwert({6, 0, 1, 2, 0, 7});
                     BlockEntry text = entry(79, 150);
                     text.analog[0] = {200, 1};
                     e.blocks[0].analog[0] = {150, 1};
                     e.blocks.insert(e.blocks.begin(), text);
                     return e;
                 },
                 {}});
    s.push_back({"VBAR across", {kVbar}, [] { return vbar(0); }, {}});
    s.push_back({"VBAR upright", {kVbar}, [] { return vbar(1); }, {}});
    for (int type : {kAprog, kDprog}) {
        const std::string t = "programmer " + std::to_string(type);
        // The X line's digital programmer page shows its program, with no field.
        s.push_back({t, {type}, [type] { return programmer(type); }, {}, {}, type == kDprog ? "NF" : "NFX"});
        // The X line's programmer pages have no command field.
        s.push_back({t + " running", {type}, [type] { return programmer(type); }, run_program(), {}, "NF"});
        s.push_back({t + " manual", {type}, [type] { return free_programmer(type); }, to_manual(), {}, "NF"});
    }
    auto menu_case = [&s](std::string name, std::vector<int> types, std::function<Engineering()> e, Road road,
                          std::string lines) {
        Case c{std::move(name), std::move(types), std::move(e), Script{}, std::move(road), std::move(lines)};
        c.menu = true;
        s.push_back(std::move(c));
    };
    // The X line's device settings menu is the device's own table, not value lines.
    menu_case(
        "device data", {}, [] { return Engineering{}; }, to_device_data, "NF");
    menu_case(
        "VPARA", {98}, [] { return vpara(); }, Road{}, "NFX");
    // Offline the device data have one line more.
    menu_case(
        "device data offline", {},
        [] {
            Engineering e;
            e.prepare = [](device::DeviceRuntime& rt) { rt.go_offline(); };
            return e;
        },
        to_device_data, "NF");
    menu_case(
        "date and time", {}, [] { return Engineering{}; }, to_date_time, "N");
    menu_case(
        "network", {},
        [] {
            Engineering e;
            // An interface variant with a network.
            e.configure = [](device::DeviceRuntime&) { ASSERT_EQ(set_hardware(1, 1, 0), 0); };
            return e;
        },
        to_network, "N");
    for (int type : {kContr, kVwert, kAprog}) {
        const std::string t = std::to_string(type);
        auto alone = [type] {
            Engineering e;
            e.page_block = 200;
            e.blocks = {entry(type, 200)};
            return e;
        };
        menu_case("parameters of " + t, {type}, alone, to_block_list(3843), "NX");
    }
    // The segment editor: key 1 held on the profile page.
    for (int type : {kAprog, kDprog}) {
        Case c{"segments of " + std::to_string(type),
               {type},
               [type] { return programmer(type); },
               Script{hold(FrontKey::kKey1, 40), idle(10)}};
        c.segments = true;
        // The X line's digital programmer page has no segment list.
        if (type == kDprog)
            c.lines = "NF";
        s.push_back(c);
    }
    return s;
}

// Sweeps a case on a line: every field its road leads to, each from a fresh device. Each
// fault fails the test with what the field showed before, under edit and after; a case that
// reaches no field that takes an entry fails too, so that no road silently misses its page.
void sweep(const BuildData& build, const Case& setup) {
    if (setup.lines.find(build.line) == std::string::npos)
        return;
    {
        Device probe(build);
        for (int t : setup.types)
            if (catalogue_row(t).block_template == nullptr)
                return;
    }
    const std::string name = std::string(build.name) + " " + setup.name;
    SCOPED_TRACE(name);
    const Engineering e = setup.engineering();
    Driven road(build, e);
    ASSERT_TRUE(road.loaded());
    if (setup.road)
        setup.road(road);
    else
        road.run(road.d().to_first_page());
    if (::testing::Test::HasFatalFailure())
        return;
    road.idle_ticks(setup.settle);
    road.run(setup.keys);
    if (e.check)
        e.check();
    const Script prefix = road.steps();
    road.drop();
    std::vector<FieldOutcome> out;
    if (setup.segments)
        sweep_segments(build, e, prefix, name, out);
    else if (setup.menu && build.line != 'X')
        sweep_menu_page(build, e, prefix, name, out);
    else
        sweep_page(build, e, prefix, name, out);
    int entries = 0;
    for (const FieldOutcome& o : out) {
        entries += o.edits ? 1 : 0;
        EXPECT_EQ(o.fault, "") << o.page << ": shown \"" << o.before << "\", under edit \"" << o.entered
                               << "\", after \"" << o.after << "\"";
    }
    EXPECT_GT(entries, 0) << "no field took an entry";
}

// The cases of the sweep that end on pages of one kind.
enum class Kind { kOperatingPage, kMenu, kSegments };
void sweep_cases(const BuildData& build, Kind kind) {
    for (const Case& c : cases()) {
        const Kind k = c.segments ? Kind::kSegments : c.menu ? Kind::kMenu : Kind::kOperatingPage;
        if (k == kind)
            sweep(build, c);
    }
}

// Every block type of a build whose list of the main menu (parameters, configuration) has
// values: each of its values through the list's page, the configuration with the device
// offline, where the device data let the menu edit it. The types go in `parts` shares, this
// one the `part`-th.
void sweep_every_type(const BuildData& build, int list, int part = 0, int parts = 1) {
    std::vector<int> types;
    {
        Device probe(build);
        for (int t = 1; t < 256; ++t) {
            const CatalogueRow& r = catalogue_row(t);
            const int values =
                list == 3843 ? r.float_params + r.short_params : r.float_configs + r.short_configs;
            if (r.block_template != nullptr && values > 0)
                types.push_back(t);
        }
    }
    ASSERT_FALSE(types.empty());
    for (size_t i = static_cast<size_t>(part); i < types.size(); i += static_cast<size_t>(parts)) {
        const int type = types[i];
        Case c{(list == 3843 ? "parameters of " : "configuration of ") + std::to_string(type),
               {type},
               [type, list] {
                   Engineering e;
                   e.page_block = number_for(type);
                   e.blocks = {entry(type, e.page_block)};
                   if (list == 3333)
                       e.prepare = [](device::DeviceRuntime& rt) {
                           rt.go_offline();
                           rt.hooks().display = [] { display::menu().device.offline_parameters = true; };
                       };
                   return e;
               },
               Script{},
               to_block_list(list),
               "NX"};
        c.menu = true;
        c.settle = 5;
        sweep(build, c);
    }
}

TEST(FieldSweep, OperatingPagesOfTheColourLine) {
    sweep_cases(catalogue_ZB84N03(), Kind::kOperatingPage);
}
TEST(FieldSweep, OperatingPagesOfTheFLine) {
    sweep_cases(catalogue_ZB84F02(), Kind::kOperatingPage);
}
TEST(FieldSweep, OperatingPagesOfTheXLine) {
    sweep_cases(catalogue_ZB84X09(), Kind::kOperatingPage);
}

TEST(FieldSweep, MenuValueLinesAndSegmentEditor) {
    for (const BuildData* build : {&catalogue_ZB84N03(), &catalogue_ZB84F02(), &catalogue_ZB84X09()}) {
        sweep_cases(*build, Kind::kMenu);
        sweep_cases(*build, Kind::kSegments);
    }
}

// The colour line's lists are long: each in two halves of its types.
TEST(FieldSweep, ParametersOfEveryTypeOfTheColourLineFirstHalf) {
    sweep_every_type(catalogue_ZB84N03(), 3843, 0, 2);
}
TEST(FieldSweep, ParametersOfEveryTypeOfTheColourLineSecondHalf) {
    sweep_every_type(catalogue_ZB84N03(), 3843, 1, 2);
}
TEST(FieldSweep, ParametersOfEveryTypeOfTheXLine) {
    sweep_every_type(catalogue_ZB84X09(), 3843);
}
TEST(FieldSweep, ConfigurationOfEveryTypeOfTheColourLineFirstHalf) {
    sweep_every_type(catalogue_ZB84N03(), 3333, 0, 2);
}
TEST(FieldSweep, ConfigurationOfEveryTypeOfTheColourLineSecondHalf) {
    sweep_every_type(catalogue_ZB84N03(), 3333, 1, 2);
}
TEST(FieldSweep, ConfigurationOfEveryTypeOfTheXLine) {
    sweep_every_type(catalogue_ZB84X09(), 3333);
}

// Every block type that shows an operating page with fields on a line has a case: a new page
// kind fails here until the sweep drives it. The trend and alarm pages take keys of their own
// and no entries, the user page takes touches, INFO has a record and no page; QM_AI+ and the
// inputs show their page only with their hardware, which their cases fit.
TEST(FieldSweep, EveryPageWithFieldsHasACase) {
    const std::vector<int> without_fields = {99, 109, 124, 180};
    std::vector<int> covered;
    for (const Case& c : cases())
        covered.insert(covered.end(), c.types.begin(), c.types.end());
    for (const BuildData* build : {&catalogue_ZB84N03(), &catalogue_ZB84F02(), &catalogue_ZB84X09()}) {
        for (int type = 1; type < 256; ++type) {
            device::DeviceRuntime rt(*build);
            if (catalogue_row(type).block_template == nullptr)
                continue;
            const int n = number_for(type);
            if (!rt.load({entry(type, n)}).empty() || !rt.start())
                continue;
            rt.tick();
            if (display::oppage_head(n) == nullptr)
                continue;
            const bool known =
                std::find(without_fields.begin(), without_fields.end(), type) != without_fields.end() ||
                std::find(covered.begin(), covered.end(), type) != covered.end();
            EXPECT_TRUE(known) << build->name << ": block type " << type
                               << " shows a page the sweep has no case for";
        }
    }
}

} // namespace
} // namespace zm::blockserver::sweep
