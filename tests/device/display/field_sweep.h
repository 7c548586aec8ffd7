#pragma once
// The sweep of the editable fields of the device's pages: a device runtime of a line whose
// display runs as the device's main loop runs it, worked with its front keys (pressed, held a
// tick, let go), and a view of what its page shows for each line (N colour, F, X): the page's
// fields as its own table lists them, the cursor, the edit under way and each field's cells.
// A field is driven twice from a fresh device, once confirmed and once not, and the blocks'
// values (outputs, parameters and configuration, live and pending) are read after each: what
// the confirmed edit changed is what reached the blocks.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/f_alarms.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"
#include "blockserver/lines/x_menu.h"
#include "blockserver/lines/x_pages.h"
#include "device/device_runtime.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::sweep {

using device::FrontKey;

// One step of a key script: a key pressed for a tick and let go, or idle ticks.
struct Step {
    FrontKey key = FrontKey::kKey1;
    int ticks = 0; // 0: the key; else that many idle ticks
    int held = 0;  // the key held this many ticks
};
using Script = std::vector<Step>;

inline Step key(FrontKey k) {
    return {k, 0, 0};
}
inline Step idle(int n) {
    return {FrontKey::kKey1, n, 0};
}
inline Step hold(FrontKey k, int ticks) {
    return {k, 0, ticks};
}

// What a line's display shows of the page in view.
struct PageView {
    bool on_page = false; // a block's operating page (not the menu)
    int block = 0;
    bool sub_page = false;
    int count = 0; // fields 1..count
    int cursor = 0;
    bool editing = false;
};

// The blocks' values as the block server reads them: per block its outputs, parameters and
// configuration, live and pending, each with its name.
struct Values {
    std::vector<std::string> names;
    std::vector<float> values;
};

inline Values read_values() {
    Values v;
    auto add = [&](int block, const char* what, int n, float x) {
        v.names.push_back(std::to_string(block) + " " + what + " " + std::to_string(n));
        v.values.push_back(x);
    };
    // The device block's settings (the device data), its clock and its network settings.
    for (int n = 0; n < kDeviceSettings; ++n)
        add(0, "setting", n, static_cast<float>(device_setting(n)));
    const ClockFields& c = state().clock.running;
    const int16_t clock[5] = {c.year, c.month, c.day, c.hour, c.minute};
    for (int n = 0; n < 5; ++n)
        add(0, "clock", n, clock[n]);
    const display::EthernetSettings& net = display::ethernet_settings();
    for (size_t n = 0; n < net.address.size(); ++n)
        add(0, "address byte", static_cast<int>(n), net.address[n]);
    add(0, "DHCP", 0, net.dhcp);
    add(0, "device byte", 0, state().device_block.device_byte);
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        const blocks::Unit u(b);
        if (!u.valid())
            continue;
        const CatalogueRow& r = u.row();
        for (int n = 1; n <= r.analog_outputs; ++n)
            add(b, "aout", n, u.aout(n));
        for (int n = 1; n <= r.digital_outputs; ++n)
            add(b, "dout", n, u.dout(n));
        for (int n = 1; n <= r.float_params; ++n) {
            add(b, "fp", n, u.fp(n));
            add(b, "fp pending", n, u.fp_pending(n));
        }
        for (int n = 1; n <= r.short_params; ++n) {
            add(b, "sp", n, u.sp(n));
            add(b, "sp pending", n, u.sp_pending(n));
        }
        for (int n = 1; n <= r.float_configs; ++n) {
            add(b, "fc", n, u.fc(n));
            add(b, "fc pending", n, u.fc_pending(n));
        }
        for (int n = 1; n <= r.short_configs; ++n) {
            add(b, "sc", n, u.sc(n));
            add(b, "sc pending", n, u.sc_pending(n));
        }
    }
    return v;
}

// An engineering of one line and what a test does before the keys: the blocks, then writes
// and inputs set once the device is online.
struct Engineering {
    std::vector<device::BlockEntry> blocks;
    std::function<void(device::DeviceRuntime&)> configure; // after the load, before the start
    std::function<void(device::DeviceRuntime&)> prepare;   // after the start, before any tick
    int page_block = 0;                                    // the block whose page is swept
    std::function<void()> check; // what the end of the road must show (a mode it sets), none
    std::string name;
};

// A device of a line, its display reset as at power-up, worked by its front keys.
class Device {
public:
    explicit Device(const BuildData& build) : rt_(build), line_(build.line) {
        display::reset_menu();
        display::reset_oppage_state();
        fline::reset_f_menu();
        fline::reset_f_pages();
        fline::reset_f_alarms();
        xline::reset_xscreen();
        xline::reset_xmenu();
    }
    ~Device() {
        display::reset_menu();
        display::reset_oppage_state();
        fline::reset_f_menu();
        fline::reset_f_pages();
        fline::reset_f_alarms();
        xline::reset_xscreen();
        xline::reset_xmenu();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    device::DeviceRuntime& rt() { return rt_; }
    char line() const { return line_; }

    bool load(const Engineering& e) {
        std::vector<device::BlockEntry> blocks = e.blocks;
        for (size_t i = 1; i < blocks.size(); ++i)
            blocks[i].predecessor = blocks[i - 1].number;
        if (const std::string error = rt_.load(blocks); !error.empty()) {
            ADD_FAILURE() << "the engineering: " << error;
            return false;
        }
        if (e.configure)
            e.configure(rt_);
        if (!rt_.start())
            return false;
        if (e.prepare)
            e.prepare(rt_);
        return true;
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            rt_.tick();
    }
    // A key pressed for one tick, let go, and three ticks after (the key handlers take a
    // short press at its release).
    void press(FrontKey k) {
        rt_.press_key(k);
        rt_.tick();
        rt_.release_key(k);
        ticks(3);
    }
    void run(const Step& s) {
        if (s.ticks > 0) {
            ticks(s.ticks);
        } else if (s.held > 0) {
            rt_.press_key(s.key);
            ticks(s.held);
            rt_.release_key(s.key);
            ticks(3);
        } else {
            press(s.key);
        }
    }
    void run(const Script& s) {
        for (const Step& step : s)
            run(step);
    }

    // From the start to the operating page of the first listed block: the colour line
    // lands on it of its own, the F and X lines go from their main menu to the operating
    // pages' list and into the first block.
    Script to_first_page() const {
        if (line_ == 'N')
            return {idle(3)};
        return {idle(3), key(FrontKey::kEnter), idle(3), key(FrontKey::kEnter), idle(3)};
    }

    PageView view() const;
    // The text of field n's cells as the page shows them, blanks at the ends cut (the whole
    // line on the F line, where a field is a line of its own).
    std::string field_text(int n) const;
    // The text the editor shows in the field under edit.
    std::string edit_text(int n) const;
    // True for field n opening the page's sub-page.
    bool opens_sub_page(int n) const;
    // The editor's value now, in engineering units (a choice or short: the number).
    double edit_value() const {
        const display::ValueEditor& e = line_ == 'N' ? display::device_display().editor : fline::f_editor();
        if (e.value() == -32000)
            return -32000.0;
        return static_cast<double>(e.value()) * std::pow(10.0, -e.decimals());
    }

private:
    device::DeviceRuntime rt_;
    char line_;
};

inline std::string trimmed(std::string t) {
    const size_t end = t.find('\0');
    if (end != std::string::npos)
        t.resize(end);
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

inline PageView Device::view() const {
    PageView v;
    if (line_ == 'N') {
        const display::OppageState& p = display::oppage_state();
        if (display::menu().owner != display::DisplayOwner::kOperatingPage || p.entry == nullptr)
            return v;
        v.on_page = true;
        v.block = p.block;
        v.sub_page = p.on_sub_page;
        v.count = p.entry->page_fields ? p.entry->page_fields().count : 0;
        v.cursor = p.cursor;
        v.editing = p.editing;
    } else if (line_ == 'F') {
        const fline::FOppageState& p = fline::f_oppage();
        if (fline::f_menu().owns_display || p.kind == nullptr)
            return v;
        v.on_page = true;
        v.block = p.block;
        v.sub_page = p.sub_kind != nullptr && p.kind == p.sub_kind;
        v.count = p.kind->count;
        v.cursor = p.cursor;
        v.editing = p.editing;
    } else {
        const xline::XScreen& s = xline::xscreen();
        if (!s.on_page)
            return v;
        v.on_page = true;
        v.block = s.block;
        v.sub_page = s.base_type != 0;
        v.count = static_cast<int>(s.fields.size()) - 1;
        v.cursor = s.cursor;
        v.editing = s.editing;
    }
    return v;
}

// The F line shows a field on a line of its own: the line the cursor highlights.
inline int f_cursor_line() {
    for (int n = 0; n < fline::kShownLines; ++n)
        if (fline::f_screen().lines[static_cast<size_t>(n)].attributes[0] == fline::kCellCursor)
            return n;
    return -1;
}

inline std::string Device::field_text(int n) const {
    if (line_ == 'N')
        return trimmed(display::oppage_field_text(n));
    if (line_ == 'F') {
        // Remembered by the sweep when the cursor stood on the field.
        return "";
    }
    const xline::XScreen& s = xline::xscreen();
    if (n < 1 || n >= static_cast<int>(s.fields.size()))
        return "";
    const xline::XField& f = s.fields[static_cast<size_t>(n)];
    const std::string row(reinterpret_cast<const char*>(s.rows[static_cast<size_t>(f.row)].text));
    return trimmed(static_cast<size_t>(f.col) < row.size()
                       ? row.substr(static_cast<size_t>(f.col), static_cast<size_t>(f.width))
                       : "");
}

inline std::string f_line_text(int line) {
    if (line < 0 || line >= fline::kShownLines)
        return "";
    // Blanks at the end cut only: the value cells keep their columns.
    const fline::LineRecord& l = fline::f_screen().lines[static_cast<size_t>(line)];
    std::string t(l.text, strnlen(l.text, fline::kLineCells));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

inline std::string Device::edit_text(int n) const {
    if (line_ == 'N')
        return field_text(n);
    if (line_ == 'F')
        return "";
    const xline::XScreen& s = xline::xscreen();
    if (n < 1 || n >= static_cast<int>(s.fields.size()))
        return "";
    const xline::XField& f = s.fields[static_cast<size_t>(n)];
    if (s.list_kind >= 0 && f.list_item >= 0)
        return trimmed(std::string(s.edit_line.text + f.col,
                                   strnlen(s.edit_line.text + f.col, static_cast<size_t>(f.width))));
    return trimmed(
        std::string(s.edit_cells.data(), strnlen(s.edit_cells.data(), static_cast<size_t>(f.width))));
}

inline bool Device::opens_sub_page(int n) const {
    if (line_ == 'N') {
        const display::PageKindEntry* e = display::oppage_state().entry;
        if (e == nullptr || e->page_fields == nullptr)
            return false;
        const display::PageFields t = e->page_fields();
        return n >= 1 && n <= t.count && t.fields[n].kind == display::kFieldSubPage &&
               display::oppage_state().kind == display::PageKind::kController;
    }
    if (line_ == 'F') {
        const fline::FOppageState& p = fline::f_oppage();
        return p.kind != nullptr && p.sub_kind != nullptr && p.kind != p.sub_kind &&
               p.kind->fields != nullptr && n >= 1 && n <= p.kind->count && p.kind->fields[n].kind == 0;
    }
    const xline::XScreen& s = xline::xscreen();
    return n >= 1 && n < static_cast<int>(s.fields.size()) && s.fields[static_cast<size_t>(n)].kind == 0 &&
           s.base_type == 0;
}

// A device driven from its start, each step kept, so that the same steps can run again on a
// fresh device.
class Driven {
public:
    Driven(const BuildData& build, const Engineering& e) : build_(build), e_(e) { fresh(); }
    Device& d() { return *d_; }
    const Engineering& engineering() const { return e_; }
    const Script& steps() const { return steps_; }
    bool loaded() const { return loaded_; }
    void run(const Step& s) {
        steps_.push_back(s);
        d_->run(s);
    }
    void run(const Script& s) {
        for (const Step& step : s)
            run(step);
    }
    void press(FrontKey k) { run(key(k)); }
    void idle_ticks(int n) { run(idle(n)); }
    void drop() { d_.reset(); }
    // A fresh device that runs `s` (without keeping it as this one's steps).
    std::unique_ptr<Device> replay(const Script& s) const {
        auto d = std::make_unique<Device>(build_);
        if (!d->load(e_))
            return nullptr;
        d->run(s);
        return d;
    }

private:
    void fresh() {
        d_ = std::make_unique<Device>(build_);
        loaded_ = d_->load(e_);
    }
    const BuildData& build_;
    const Engineering& e_;
    std::unique_ptr<Device> d_;
    Script steps_;
    bool loaded_ = false;
};

// Down until `here` holds for the item under the cursor, then Enter; false when no item of
// the page does.
inline bool choose(Driven& dr, const std::function<bool()>& here, int most = 60) {
    for (int n = 0; n < most; ++n) {
        if (here()) {
            dr.press(FrontKey::kEnter);
            dr.idle_ticks(3);
            return true;
        }
        dr.press(FrontKey::kDown);
    }
    return false;
}

// The item under the menu's cursor: its id (a page, a block), on each line.
inline int menu_item_id(char line) {
    if (line == 'N') {
        const display::MenuState& m = display::menu();
        return m.owner == display::DisplayOwner::kMenu && m.current != nullptr ? m.current->id : -1;
    }
    if (line == 'F') {
        const fline::FPage& p = fline::f_page();
        if (!fline::f_menu().owns_display || p.cursor < 0 || p.cursor >= p.count)
            return -1;
        const fline::FItem& i = p.items[static_cast<size_t>(p.cursor)];
        return i.block != 0 ? i.block : i.id;
    }
    const xline::XMenu& m = xline::xmenu();
    if (xline::xscreen().on_page || m.current < 0 || m.current >= static_cast<int>(m.items.size()))
        return -1;
    return m.items[static_cast<size_t>(m.current)].id;
}

inline bool choose_item(Driven& dr, int id) {
    const char line = dr.d().line();
    return choose(dr, [line, id] { return menu_item_id(line) == id; });
}

// What a field did when driven.
struct FieldOutcome {
    std::string page; // the page and field, for the messages
    bool selectable = false;
    bool opens_sub_page = false;
    bool edits = false;   // Enter started an edit (or key 1 acted on a line of its own)
    bool changed = false; // the keys changed the value under edit
    std::string before, entered, after;
    std::string fault; // empty: the entry reached the block as shown
};

inline constexpr int kSettleTicks = 40;

// The tokens of a text that read as numbers (a time as minutes:seconds in seconds).
inline std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> out;
    std::string token;
    auto take = [&] {
        if (token.empty())
            return;
        const size_t colon = token.find(':');
        char* end = nullptr;
        if (colon != std::string::npos) {
            const std::string a = token.substr(0, colon), b = token.substr(colon + 1);
            const double m = platform::strtod_c(a.c_str(), &end);
            const bool whole = !a.empty() && end != nullptr && *end == 0;
            const double sec = platform::strtod_c(b.c_str(), &end);
            if (whole && !b.empty() && end != nullptr && *end == 0)
                out.push_back(m * 60 + sec);
            else if (whole && b.empty())
                out.push_back(m); // "12:", the hour of a time
        } else {
            // A number behind a letter ("P2") reads as the number.
            size_t at = 0;
            while (at < token.size() && std::isalpha(static_cast<unsigned char>(token[at])))
                ++at;
            const double x = platform::strtod_c(token.c_str() + at, &end);
            if (at < token.size() && end != nullptr && *end == 0)
                out.push_back(x);
        }
        token.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '=' || c == '(' || c == ')')
            take();
        else
            token += c;
    }
    take();
    return out;
}

// The cells a field's value stands in: behind the label's '=' where the line has one (the
// F line's fields and the menus' value lines), else the field's own.
inline std::string value_cells(char, const std::string& text) {
    const size_t eq = text.find('=');
    return eq == std::string::npos ? text : text.substr(eq + 1);
}

inline bool near(double a, double b, int decimals) {
    return std::fabs(a - b) <= 0.5 * std::pow(10.0, -decimals) + 1e-5 * std::fabs(b);
}

inline bool shows_number(char line, const std::string& text, double v, int decimals) {
    for (double x : numbers_in(value_cells(line, text)))
        if (near(x, v, decimals))
            return true;
    return false;
}

// The blocks' values that differ between two reads, as text; whether one holds v.
inline std::string differences(const Values& edited, const Values& plain, double v, int decimals,
                               bool* holds) {
    std::string out;
    *holds = false;
    for (size_t i = 0; i < edited.values.size() && i < plain.values.size(); ++i) {
        const float a = edited.values[i], b = plain.values[i];
        if (a == b || (std::isnan(a) && std::isnan(b)))
            continue;
        out += " [" + edited.names[i] + ": " + std::to_string(b) + " -> " + std::to_string(a) + "]";
        if (near(a, v, decimals))
            *holds = true;
    }
    return out;
}

// The bytes of the data pool, which hold every block's instance and page record.
inline std::vector<uint8_t> pool_image() {
    const auto* at = reinterpret_cast<const uint8_t*>(state().data_pool.data());
    return std::vector<uint8_t>(at, at + 2 * static_cast<size_t>(state().data_high));
}
inline size_t pool_offset(const void* p) {
    return static_cast<size_t>(static_cast<const uint8_t*>(p) -
                               reinterpret_cast<const uint8_t*>(state().data_pool.data()));
}

// Where a page field's own bytes lie in the data pool: its value, state and done bytes, and a
// request byte of its own (what an edit writes, whether or not the block takes it).
using Spans = std::vector<std::pair<size_t, size_t>>;
inline void add_field_spans(const uint8_t* record, const display::PageField& f, Spans& out) {
    size_t size = 15;
    switch (f.kind) {
    case display::kFieldSubPage:
        size = 1;
        break;
    case display::kFieldShort:
        size = 8;
        break;
    case display::kFieldChoice:
        size = 12;
        break;
    case display::kFieldChoiceWide:
        size = 14;
        break;
    case display::kFieldRequest:
        size = 4;
        break;
    case display::kFieldRequestByte:
        size = 1;
        break;
    default:
        break;
    }
    out.push_back({pool_offset(record + f.offset), size});
    if (f.request != 0)
        out.push_back({pool_offset(record + f.request), 1});
}

// The fields of the page kinds the F line shares with the colour line, by block type.
inline display::PageFields shared_fields(int16_t type, bool sub) {
    switch (type) {
    case display::kTypeContr:
    case display::kTypeContrPlus:
    case display::kTypePidma:
        return display::controller_fields(type, sub);
    case display::kTypeVbar:
        return display::bar_fields();
    case blocks::kTypeAprog:
    case blocks::kTypeDprog:
        return display::profile_fields();
    default:
        return display::output_fields(type);
    }
}

inline Spans field_spans(char line, int n) {
    Spans out;
    if (line == 'N') {
        const display::OppageState& p = display::oppage_state();
        const auto* record = reinterpret_cast<const uint8_t*>(p.current ? p.current : p.base);
        if (p.entry != nullptr && p.entry->page_fields != nullptr) {
            const display::PageFields t = p.entry->page_fields();
            if (n >= 1 && n <= t.count)
                add_field_spans(record, t.fields[n], out);
        }
    } else if (line == 'F') {
        const fline::FOppageState& p = fline::f_oppage();
        const auto* record = reinterpret_cast<const uint8_t*>(p.base);
        if (p.base != nullptr && p.base->type == display::kTypeVwert) {
            const auto* r = reinterpret_cast<const display::VwertRecord*>(p.base);
            const int i = n - 2;
            if (i >= 0 && i < 6) {
                out.push_back({pool_offset(&r->analog_edit[i]), sizeof r->analog_edit[i]});
                out.push_back({pool_offset(&r->digital_edit[i]), sizeof r->digital_edit[i]});
            }
        } else if (p.base != nullptr) {
            const display::PageFields t = shared_fields(p.base->type, p.kind == p.sub_kind);
            if (n >= 1 && n <= t.count)
                add_field_spans(record, t.fields[n], out);
        }
    } else {
        const xline::XScreen& s = xline::xscreen();
        if (n >= 1 && n < static_cast<int>(s.fields.size())) {
            const xline::XField& f = s.fields[static_cast<size_t>(n)];
            if (f.value)
                out.push_back({pool_offset(f.value), f.kind == display::kEditFloat ? 4u : 2u});
            if (f.done)
                out.push_back({pool_offset(f.done), 1});
        }
    }
    return out;
}

// The first bytes of the data pool that differ between two images outside the spans, as
// text; empty when none does.
inline std::string pool_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                    const Spans& skip) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && shown < 4; ++i) {
        if (a[i] == b[i])
            continue;
        bool skipped = false;
        for (const auto& [at, size] : skip)
            skipped = skipped || (i >= at && i < at + size);
        if (skipped)
            continue;
        out += " [pool byte " + std::to_string(i) + "]";
        ++shown;
    }
    return out;
}

// Whether the page in view has fields that Enter does not edit but that still take the
// device's keys: the value list's radio, toggle and push-button lines (key 1), and the
// profile page's first field (Enter shows the next programmer of the chain).
inline bool key1_lines(char line) {
    if (line == 'N') {
        const display::PageKindEntry* e = display::oppage_state().entry;
        return e != nullptr && e->key != nullptr;
    }
    if (line == 'F') {
        const fline::FPageKind* k = fline::f_oppage().kind;
        return k != nullptr && k->key1 != nullptr;
    }
    return false;
}
// A value list's block link line: Enter goes to the block it names, it takes no entry.
inline bool link_line(char line, int n) {
    const display::OppageHead* base = line == 'N'   ? display::oppage_state().base
                                      : line == 'F' ? fline::f_oppage().base
                                                    : nullptr;
    if (base == nullptr || base->type != display::kTypeVwert || n < 2 || n > 7)
        return false;
    return reinterpret_cast<const display::VwertRecord*>(base)->modes[n - 2] == display::kLineMenu;
}
inline bool shows_next_programmer(char line, int n) {
    if (n != 1)
        return false;
    if (line == 'N')
        return display::oppage_state().kind == display::PageKind::kProfile;
    if (line == 'F')
        return fline::f_oppage().kind != nullptr && fline::f_oppage().kind->layout == 2;
    return false;
}

// What a line's page shows of the value under edit and around it, for judging an entry.
struct Entry {
    std::function<std::string()> shown, under_edit;
    std::function<bool()> editing;
    bool choice = false; // a choice whatever the editor shows
    Spans spans;         // the field's own bytes
};

// An edit under way on `dr`: Up (or Down where Up changes nothing), Enter (one a digit for a
// digit-switch value) and the ticks the block and the page need; then the same without the
// confirming Enter on a fresh device. The entry must show once the page's hold ran out, or
// what the block made of it, and must have reached the blocks: a number in one of their
// values, a choice as any change the block made of it.
inline void judge_entry(Driven& dr, FieldOutcome& o, const Entry& en) {
    Device& d = dr.d();
    const char line = d.line();
    const display::ValueEditor& editor = line == 'N' ? display::device_display().editor : fline::f_editor();
    const double start = d.edit_value();
    dr.press(FrontKey::kUp);
    if (d.edit_value() == start) {
        dr.press(FrontKey::kDown);
        dr.press(FrontKey::kDown);
    }
    if (d.edit_value() == start) {
        // A value held to one (a setting the device keeps while online) offers no other.
        if (!editor.one_value())
            o.fault = "Up and Down change nothing under edit";
        return;
    }
    o.changed = true;
    o.entered = en.under_edit();
    // A number the editor shows as a word (a month's name) is judged as a choice, and so is a
    // pattern of six digit switches, which its block holds as bits.
    std::string cells = trimmed(value_cells(line, o.entered));
    cells = cells.substr(0, cells.find(' '));
    const bool pattern = cells.size() == 6 && cells.find_first_not_of("01") == std::string::npos;
    const bool numeric =
        editor.edits_number() && !en.choice && !pattern && !numbers_in(value_cells(line, o.entered)).empty();
    double value = d.edit_value();
    const int decimals = editor.decimals();
    if (numeric) {
        // A digit-switch value shows its digits, not the editor's one digit.
        const std::vector<double> shown_numbers = numbers_in(value_cells(line, o.entered));
        if (shown_numbers.size() == 1)
            value = shown_numbers[0];
    }
    Script control = dr.steps();
    // The network settings are the device's, not its blocks': what the confirm changed in
    // them shows against the values just before it.
    const Values unconfirmed = read_values();
    // Enter confirms; a digit-switch value takes one Enter a digit.
    for (int k = 0; k < 8 && en.editing(); ++k) {
        dr.press(FrontKey::kEnter);
        control.push_back(idle(4));
    }
    dr.idle_ticks(kSettleTicks);
    control.push_back(idle(kSettleTicks));
    o.after = en.shown();
    if (en.editing()) {
        o.fault = "the edit did not end on Enter";
        return;
    }
    const Values edited = read_values();
    const std::vector<uint8_t> edited_pool = pool_image();
    dr.drop();
    const std::unique_ptr<Device> c = dr.replay(control);
    if (!c) {
        o.fault = "the control run did not load";
        return;
    }
    bool holds = false, held_since = false;
    std::string changed = differences(edited, read_values(), value, decimals, &holds);
    if (changed.empty() || !holds) {
        const std::string since = differences(edited, unconfirmed, value, decimals, &held_since);
        for (const char* name : {"address byte", "DHCP"})
            if (since.find(name) != std::string::npos) {
                changed += since;
                holds = holds || held_since;
                break;
            }
    }
    if (numeric) {
        if (!holds) {
            o.fault = "no block holds the value entered (" + std::to_string(value) + ")" + changed;
        } else if (!shows_number(line, o.after, value, decimals)) {
            // The field may show what the block made of the entry (its effective value).
            bool shows_block_value = false;
            for (double x : numbers_in(value_cells(line, o.after)))
                for (float b : edited.values)
                    if (near(b, x, decimals))
                        shows_block_value = true;
            if (o.after == o.before)
                o.fault = "shown as entered, then dropped";
            else if (!shows_block_value)
                o.fault = "the field shows a value no block holds after the entry";
        }
    } else if (changed.empty() && pool_differences(edited_pool, pool_image(), en.spans).empty()) {
        o.fault =
            o.after == o.before ? "shown as entered, then dropped" : "the blocks did not act on the choice";
    }
}

// Drives field n of the page that `prefix` leads to: Down to it, Enter, Up (or Down where Up
// changes nothing), Enter, and the ticks the block and the page need; then the same without
// the confirming Enter on a fresh device. The entry must show once the page's hold ran out,
// or what the block made of it, and must have reached the blocks: a number in one of their
// values, a choice as any change the block made of it. A field under the keys only (an
// output the keys drive) must change what its block puts out while a key is held; a line that
// key 1 works, while key 1 is held.
inline FieldOutcome drive_field(const BuildData& build, const Engineering& e, const Script& prefix, int n,
                                const std::string& page) {
    FieldOutcome o;
    o.page = page + " field " + std::to_string(n);
    Driven dr(build, e);
    if (!dr.loaded()) {
        o.fault = "the engineering did not load";
        return o;
    }
    dr.run(prefix);
    Device& d = dr.d();
    const int count = d.view().count;
    for (int tries = 0; tries <= count + 1 && d.view().cursor != n; ++tries)
        dr.press(FrontKey::kDown);
    if (d.view().cursor != n)
        return o;
    o.selectable = true;
    if (d.opens_sub_page(n)) {
        o.opens_sub_page = true;
        return o;
    }
    const char line = d.line();
    const int f_line = line == 'F' ? f_cursor_line() : -1;
    auto shown = [&] { return line == 'F' ? f_line_text(f_line) : d.field_text(n); };
    auto under_edit = [&] { return line == 'F' ? f_line_text(f_line) : d.edit_text(n); };
    o.before = shown();
    Script control = dr.steps();
    dr.press(FrontKey::kEnter);
    const display::ValueEditor& editor = line == 'N' ? display::device_display().editor : fline::f_editor();
    // A key held for a while, what the blocks put out while it is held against the same ticks
    // without it on a fresh device.
    auto held_changes = [&](FrontKey k, Script before) {
        d.rt().press_key(k);
        d.ticks(8);
        const Values held = read_values();
        d.rt().release_key(k);
        d.ticks(3);
        dr.drop();
        before.push_back(idle(8));
        const std::unique_ptr<Device> c = dr.replay(before);
        bool holds = false;
        return c ? differences(held, read_values(), 0, 0, &holds)
                 : std::string("the control run did not load");
    };
    if (!d.view().editing) {
        if (shows_next_programmer(line, n) || link_line(line, n))
            return o;
        // The X line moves over every field, those only shown too (their state byte set).
        if (line == 'X') {
            const xline::XField& f = xline::xscreen().fields[static_cast<size_t>(n)];
            if (f.state != nullptr && *f.state != 0)
                return o;
        }
        o.edits = o.changed = true;
        if (!key1_lines(line)) {
            o.fault = "Enter starts no edit on a field the cursor stops at";
            return o;
        }
        // A line of key 1: what it does while the key is held.
        control.push_back(idle(4));
        if (held_changes(FrontKey::kKey1, control).empty())
            o.fault = "key 1 on the line changes nothing";
        return o;
    }
    o.edits = true;
    if (editor.down_notify != nullptr) {
        // The keys only: held Up and Down are the block's own keys.
        o.changed = true;
        const Script edit = dr.steps();
        if (held_changes(FrontKey::kUp, edit).empty())
            o.fault = "Up held on the field changes nothing its block puts out";
        return o;
    }
    Entry en;
    en.shown = shown;
    en.under_edit = under_edit;
    en.editing = [&d] { return d.view().editing; };
    // The X line's choices show their number under edit: what they are, their limit record says.
    en.choice = line == 'X' && xline::xscreen().fields[static_cast<size_t>(n)].short_limit != nullptr;
    en.spans = field_spans(line, n);
    judge_entry(dr, o, en);
    return o;
}

// Every field of the page that `prefix` leads to, and of the sub-pages its fields open.
inline void sweep_page(const BuildData& build, const Engineering& e, const Script& prefix,
                       const std::string& page, std::vector<FieldOutcome>& out, int depth = 0) {
    Driven dr(build, e);
    if (!dr.loaded()) {
        ADD_FAILURE() << page << ": the engineering did not load";
        return;
    }
    dr.run(prefix);
    const PageView v = dr.d().view();
    dr.drop();
    if (!v.on_page || v.block != e.page_block) {
        ADD_FAILURE() << page << ": the page of block " << e.page_block << " is not shown";
        return;
    }
    for (int n = 1; n <= v.count; ++n) {
        FieldOutcome o = drive_field(build, e, prefix, n, page);
        if (o.opens_sub_page && depth == 0) {
            // The sub-page: the same road, then Enter on this field.
            Driven to(build, e);
            to.run(prefix);
            for (int tries = 0; tries <= v.count + 1 && to.d().view().cursor != n; ++tries)
                to.press(FrontKey::kDown);
            to.press(FrontKey::kEnter);
            const bool sub = to.d().view().sub_page;
            const Script road = to.steps();
            to.drop();
            if (sub)
                sweep_page(build, e, road, page + " sub-page", out, depth + 1);
        }
        out.push_back(o);
    }
}

// ---- The menus' value lines (the colour and F lines; the X line edits its value lists on
// pages with fields).

struct MenuView {
    bool in_menu = false;
    int page = 0;
    int count = 0;   // items of the page
    int cursor = -1; // the item under the cursor
    bool editing = false;
    bool cursor_hidden = false;
};

inline MenuView menu_view(char line) {
    MenuView v;
    if (line == 'N') {
        const display::MenuState& m = display::menu();
        if (m.owner != display::DisplayOwner::kMenu || m.table == nullptr || m.current == nullptr)
            return v;
        v.in_menu = true;
        v.page = m.page_id;
        v.count = static_cast<int>(m.last - m.table);
        v.cursor = static_cast<int>(m.current - m.table) - 1;
        v.editing = m.editing;
        v.cursor_hidden = m.cursor_hidden;
    } else if (line == 'F') {
        const fline::FMenuState& m = fline::f_menu();
        const fline::FPage& p = fline::f_page();
        if (!m.owns_display)
            return v;
        v.in_menu = true;
        v.page = p.id;
        v.count = p.count;
        v.cursor = p.cursor;
        v.editing = m.editing;
        v.cursor_hidden = p.cursor_hidden;
    }
    return v;
}

// Item k of the menu's page is a value the operator may change.
inline bool menu_value_line(char line, int k) {
    if (line == 'N') {
        const display::MenuEntry& e = display::menu().table[k + 1];
        return (e.flags & display::kMenuValue) != 0 && (e.flags & display::kMenuShowOnly) == 0;
    }
    const fline::FPage& p = fline::f_page();
    return k >= 0 && k < p.count && (p.items[static_cast<size_t>(k)].flags & kItemValue) != 0;
}

// The line of the item under the menu's cursor (on the date and network pages its own cell).
inline std::string menu_line_text(char line) {
    if (line == 'N') {
        const display::MenuState& m = display::menu();
        const int slot = display::menu_cell_page(m.page_id) ? m.current->id : 37 + m.cursor_line;
        const display::ScreenLine& l = display::menu_slot(slot);
        std::string t(l.text, strnlen(l.text, static_cast<size_t>(l.size > 0 ? l.size : 0)));
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    const fline::FPage& p = fline::f_page();
    return f_line_text(p.cursor - p.top);
}

// Drives value line k of the menu page that `prefix` leads to, as drive_field a field.
inline FieldOutcome drive_menu_line(const BuildData& build, const Engineering& e, const Script& prefix, int k,
                                    const std::string& page) {
    FieldOutcome o;
    o.page = page + " line " + std::to_string(k);
    Driven dr(build, e);
    if (!dr.loaded()) {
        o.fault = "the engineering did not load";
        return o;
    }
    dr.run(prefix);
    Device& d = dr.d();
    const char line = d.line();
    // A list that opens without a cursor shows it on the first Down.
    if (menu_view(line).cursor_hidden)
        dr.press(FrontKey::kDown);
    const int count = menu_view(line).count;
    for (int tries = 0; tries <= count + 1 && menu_view(line).cursor != k; ++tries)
        dr.press(FrontKey::kDown);
    if (menu_view(line).cursor != k) {
        o.fault = "the cursor does not reach the value line";
        return o;
    }
    o.selectable = true;
    o.before = menu_line_text(line);
    dr.press(FrontKey::kEnter);
    if (!menu_view(line).editing) {
        o.fault = "Enter starts no edit on the value line";
        return o;
    }
    o.edits = true;
    Entry en;
    en.shown = [line] { return menu_line_text(line); };
    en.under_edit = en.shown;
    en.editing = [line] { return menu_view(line).editing; };
    judge_entry(dr, o, en);
    return o;
}

// Every value line of the menu page that `prefix` leads to.
inline void sweep_menu_page(const BuildData& build, const Engineering& e, const Script& prefix,
                            const std::string& page, std::vector<FieldOutcome>& out) {
    Driven dr(build, e);
    if (!dr.loaded()) {
        ADD_FAILURE() << page << ": the engineering did not load";
        return;
    }
    dr.run(prefix);
    const char line = dr.d().line();
    const MenuView v = menu_view(line);
    std::vector<int> values;
    for (int k = 0; v.in_menu && k < v.count; ++k)
        if (menu_value_line(line, k))
            values.push_back(k);
    dr.drop();
    if (values.empty()) {
        ADD_FAILURE() << page << ": no value line shown (page " << v.page << ")";
        return;
    }
    for (int k : values)
        out.push_back(drive_menu_line(build, e, prefix, k, page));
}

// ---- The programmer's segment editor, on the lines of its surface on each line's display.

// The text of line n of the segment editor.
inline std::string segment_line_text(char line, int n) {
    if (line == 'N') {
        const display::ScreenLine& l = display::device_display().screen().table_line(7, 37 + n);
        std::string t(l.text, strnlen(l.text, static_cast<size_t>(l.size > 0 ? l.size : 0)));
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    if (line == 'F')
        return f_line_text(n);
    return xline::xline_row_text(n);
}

// Drives value k (0 the program number, then the values in their order) of the segment
// editor that `prefix` opens: Down k times, then as drive_field. False past the program's end.
inline bool drive_segment_value(const BuildData& build, const Engineering& e, const Script& prefix, int k,
                                const std::string& page, FieldOutcome& o) {
    o.page = page + " value " + std::to_string(k);
    Driven dr(build, e);
    if (!dr.loaded()) {
        o.fault = "the engineering did not load";
        return false;
    }
    dr.run(prefix);
    const char line = dr.d().line();
    if (!display::segment_editor_active()) {
        o.fault = "the segment editor is not open";
        return false;
    }
    for (int n = 0; n < k; ++n)
        dr.press(FrontKey::kDown);
    const int at = display::segment_editor_cursor();
    o.before = segment_line_text(line, at);
    if (o.before.find("End") != std::string::npos || display::segment_editor_window() + at < k)
        return false;
    o.selectable = true;
    dr.press(FrontKey::kEnter);
    if (!display::segment_editor_editing()) {
        o.fault = "Enter starts no edit on the value";
        return true;
    }
    o.edits = true;
    Entry en;
    en.shown = [line] { return segment_line_text(line, display::segment_editor_cursor()); };
    en.under_edit = en.shown;
    en.editing = [] { return display::segment_editor_editing(); };
    judge_entry(dr, o, en);
    return true;
}

// Every value of the segment editor that `prefix` opens, down to the program's end.
inline void sweep_segments(const BuildData& build, const Engineering& e, const Script& prefix,
                           const std::string& page, std::vector<FieldOutcome>& out) {
    for (int k = 0; k < 40; ++k) {
        FieldOutcome o;
        const bool more = drive_segment_value(build, e, prefix, k, page, o);
        if (!o.fault.empty() || more)
            out.push_back(o);
        if (!more)
            break;
    }
}

} // namespace zm::blockserver::sweep
