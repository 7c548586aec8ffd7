/*
 * Shows a trend record as a scrolling, zoomable graph with a value, time labels and key-driven
 * controls. trend_page_open binds the page to a record, gathers the chained rings and draws
 * everything; trend_page_cycle then follows new samples, and trend_page_keys changes the
 * selection, offset and zoom. These three settings live in the record and are worked on in a copy
 * inside g_page, so each entry point loads them first and saves them after a change. Samples are
 * addressed by their distance behind the newest one, which TrendCascade::at turns into a ring and
 * an index.
 */
#include "blockserver/display/trend_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "blockserver/display/page_cells.h"
#include "blockserver/display/vtrend.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {
namespace {

constexpr int kLayout = 5;
constexpr int kSlotTitle = 0, kSlotValue = 1, kSlotLeftTime = 3, kSlotRightTime = 4, kSlotMin = 5, kSlotMax = 6,
              kSlotScroll = 7, kSlotZoom = 8, kSlotZoomSwitch = 9;
constexpr int kEdgeHold = 6, kFastStep = 25;

struct PageState {
    VtrendRecord* record = nullptr;
    OppageHead* head = nullptr; // the same record
    int16_t block = 0;
    // The graph, write index, count and zoom are handed to the screen by pointer. g_page is static
    // and is reset by assignment, so these addresses stay the same when the record changes.
    std::array<int16_t, kTrendPoints> graph{};
    // This zoom is the one the screen sees, with 0 for off; the signed setting is in fields[2].
    int16_t write_index = 0, count = 1, zoom = 0;
    TrendCascade cascade;
    int16_t seen_write = 0;
    bool drawing = false;
    bool reset_shown = false;
    int16_t fields[3] = {}; // navigation, offset, zoom: kept in the record between calls
};
PageState g_page;

int16_t& navigation() { return g_page.fields[0]; }
int16_t& offset() { return g_page.fields[1]; }
int16_t& zoom() { return g_page.fields[2]; }
void load_fields() { std::memcpy(g_page.fields, g_page.record->page_fields, sizeof g_page.fields); }
void save_fields() { std::memcpy(g_page.record->page_fields, g_page.fields, sizeof g_page.fields); }

int available() { return g_page.cascade.samples(); }

// The per-mille point k samples behind the newest, across the rings.
int16_t point_behind(int k) {
    const TrendRing* ring = nullptr;
    int at = 0;
    // -1 stands for a place with no sample, as when the rings are still empty.
    return g_page.cascade.at(k, &ring, &at) ? ring->positions[static_cast<size_t>(at)] : int16_t{-1};
}

// Refills the graph so that its right edge is the sample `offset` behind the newest; the
// write index moves on so that the screen draws it again.
void fill_graph() {
    // At least one point is kept, so the modulo below has no zero divisor even with empty rings.
    const int n = std::clamp(available() - offset(), 1, kTrendPoints);
    const int w = n > 1 ? (g_page.write_index + 1) % n : 0;
    for (int k = 0; k < n; ++k) {
        // The oldest point goes to the write index and the newest just before it, as in a ring
        // that has wrapped. With n = 4 and w = 1, k = 0 lands in slot 1 and k = 3 in slot 0.
        const int at = ((w - n + k) % n + n) % n;
        g_page.graph[static_cast<size_t>(at)] = point_behind(offset() + n - 1 - k);
    }
    g_page.count = static_cast<int16_t>(n);
    g_page.write_index = static_cast<int16_t>(w);
}

void put_value(float v) {
    char number[16] = {}, text[24] = {};
    format_float(number, v, g_page.record->decimals, 1, 6);
    std::snprintf(text, sizeof text, "[%s]", number);
    put_cell(kLayout, kSlotValue, text);
}

void time_labels() {
    char left[24] = {}, right[24] = {};
    trend_time_labels(*g_page.record, offset(), kTrendPoints, left, right, sizeof left);
    put_cell(kLayout, kSlotLeftTime, left);
    put_cell(kLayout, kSlotRightTime, right);
}

void controls() {
    const int16_t st = navigation();
    char z[8] = {};
    // A negative zoom is switched off but remembered, so its size is still shown beside "off".
    std::snprintf(z, sizeof z, "%d", zoom() > 0 ? zoom() : -zoom());
    put_cell(kLayout, kSlotScroll, "<>");
    put_cell(kLayout, kSlotZoom, z);
    put_cell(kLayout, kSlotZoomSwitch, zoom() > 0 ? "on" : "off");
    struct Control {
        int slot;
        int16_t selected, active;
    };
    // The zoom switch has no active state of its own, since Enter toggles it at once; -1 fills
    // that place.
    for (const Control c : {Control{kSlotScroll, kTrendScrollSelected, kTrendScrolling},
                            Control{kSlotZoomSwitch, kTrendZoomSwitch, -1},
                            Control{kSlotZoom, kTrendZoomSelected, kTrendZooming}}) {
        ScreenLine& l = device_display().screen().table_line(kLayout, c.slot);
        const uint8_t a = st == c.active ? kAttrBlink : st == c.selected ? kAttrInverse : 0;
        std::memset(l.attributes, a, static_cast<size_t>(l.size - 1));
        l.dirty = 1;
    }
}

// Offset at most 250 x n - 1 for the n rings reached.
void limit_offset() {
    offset() = static_cast<int16_t>(std::clamp<int>(offset(), 0, kTrendPoints * std::max(g_page.cascade.count, 1) - 1));
}

} // namespace

void trend_page_open(DeviceDisplay& d, OppageHead* record) {
    // Stops a nested call from drawing over a page that is half built.
    if (g_page.drawing) {
        return;
    }
    g_page.drawing = true;
    if (reinterpret_cast<VtrendRecord*>(record) != g_page.record) {
        // A new record starts from a clean page state. This also clears the drawing mark, which is
        // therefore set again below.
        g_page = PageState{};
        g_page.record = reinterpret_cast<VtrendRecord*>(record);
        g_page.head = record;
        g_page.drawing = true;
    }
    load_fields();
    g_page.block = static_cast<int16_t>(record_block(record));
    g_page.cascade = trend_cascade(g_page.block);
    limit_offset();
    const VtrendRecord& r = *g_page.record;
    clear_cells(kLayout);
    char text[24] = {};
    // Only 16 of the 24 zeroed bytes are filled, so the text is terminated even if the title uses
    // its full width.
    std::memcpy(text, r.head.title, 16);
    put_cell(kLayout, kSlotTitle, text);
    float lo = r.x0, hi = r.x100;
    if (zoom() > 0) {
        // The zoomed window is a quarter of the range and moves in steps of an eighth. With x0 =
        // 0, x100 = 80 and zoom 3, the axis runs from 20 to 40; zoom 7 ends exactly at x100.
        lo = r.x0 + (r.x100 - r.x0) * static_cast<float>(zoom() - 1) / 8;
        hi = lo + 2 * (r.x100 - r.x0) / 8;
    }
    // The axis labels fill their six cells.
    format_float(text, lo, r.decimals, 1, 6);
    put_cell(kLayout, kSlotMin, text);
    format_float(text, hi, r.decimals, 1, 6);
    put_cell(kLayout, kSlotMax, text);
    time_labels();
    controls();
    g_page.zoom = std::max<int16_t>(zoom(), 0);
    fill_graph();
    if (g_page.cascade.count > 0) {
        // The graph now holds everything up to this index, so the next cycle counts only later
        // samples as fresh.
        g_page.seen_write = g_page.cascade.rings[0]->write_index;
    }
    put_value(r.value);
    d.screen().set_trend_source({g_page.graph.data(), &g_page.write_index, &g_page.count, &g_page.zoom});
    d.screen().set_layout(kLayout, 1);
    d.screen().set_layout(kLayout, 0);
    save_fields();
    g_page.drawing = false;
}

void trend_page_cycle(DeviceDisplay& d, const char*) {
    VtrendRecord* r = g_page.record;
    if (r == nullptr || g_page.cascade.count == 0) {
        return;
    }
    // The page is redrawn once when the reset begins; after that only the word is written until
    // the reset ends.
    if (r->reset != 0) {
        if (!g_page.reset_shown) {
            g_page.reset_shown = true;
            trend_page_open(d, g_page.head);
        }
        put_cell(kLayout, kSlotValue, "Reset");
        return;
    }
    g_page.reset_shown = false;
    if (r->head.updated == 0) {
        return;
    }
    r->head.updated = 0;
    load_fields();
    const TrendRing& ring = *g_page.cascade.rings[0];
    // Adding the ring size covers a write index that has wrapped: from 248 to 3 gives 5 fresh
    // samples, with 250 points in a ring.
    const int fresh = (ring.write_index - g_page.seen_write + kTrendPoints) % kTrendPoints;
    g_page.seen_write = ring.write_index;
    if (offset() == 0) {
        if (fresh > 0) {
            fill_graph();
        }
        if (r->disable != 0) {
            put_cell(kLayout, kSlotValue, "Stop");
        } else {
            put_value(r->value);
        }
        return;
    }
    // Scrolled back: the view stays on the same samples while new ones come in.
    offset() = static_cast<int16_t>(offset() + fresh);
    limit_offset();
    save_fields();
    const TrendRing* edge = nullptr;
    int at = 0;
    // While scrolled back, the value shown belongs to the sample at the right edge, not to the
    // newest one.
    if (g_page.cascade.at(offset(), &edge, &at)) {
        put_value(edge->samples[static_cast<size_t>(at)]);
    }
    time_labels();
}

// Returns 1 for a short Escape and for Enter with nothing selected, else 0. A selected control is
// entered and left with Enter; while it is active, Up and Down change its value instead of moving
// the selection.
int trend_page_keys(DeviceDisplay& d, const KeyState& k) {
    if (g_page.record == nullptr) {
        return 0;
    }
    load_fields();
    int16_t& st = navigation();
    const int16_t before_state = st, before_offset = offset(), before_zoom = zoom();
    if (k.escape >= 1 && k.escape < 30) {
        st = kTrendIdle;
        save_fields();
        return 1;
    }
    const bool zoom_on = zoom() > 0;
    // Holding a key past the edge count moves fast; the counter that decays after the
    // release moves nothing.
    const bool fast_up = k.idle_ticks == 0 && k.up_hold > kEdgeHold;
    const bool fast_down = k.idle_ticks == 0 && k.down_hold > kEdgeHold;
    if (k.enter) {
        switch (st) {
        case kTrendIdle: save_fields(); return 1;
        case kTrendScrollSelected: st = kTrendScrolling; break;
        case kTrendScrolling: st = kTrendScrollSelected; break;
        // The sign is the switch: 3 becomes -3 and then 3 again, so the level survives. A zoom
        // that was never set starts at 1.
        case kTrendZoomSwitch: zoom() = static_cast<int16_t>(zoom() > 0 ? -zoom() : zoom() == 0 ? 1 : -zoom()); break;
        case kTrendZooming: st = kTrendZoomSelected; break;
        case kTrendZoomSelected: st = kTrendZooming; break;
        default: break;
        }
    } else if (k.up || fast_up) {
        switch (st) {
        case kTrendScrolling: offset() = static_cast<int16_t>(offset() + (fast_up ? kFastStep : 1)); break;
        case kTrendZooming: zoom() = static_cast<int16_t>(std::min(zoom() + 1, 7)); break;
        default:
            // The selection moves on a key press only; a held key repeats just for scrolling and
            // zooming. Up goes from idle through scroll, zoom and switch back to idle, and Down
            // goes the other way; the zoom level is passed over while zoom is off.
            if (k.up) {
                st = st == kTrendIdle              ? kTrendScrollSelected
                     : st == kTrendScrollSelected ? (zoom_on ? kTrendZoomSelected : kTrendZoomSwitch)
                     : st == kTrendZoomSelected   ? kTrendZoomSwitch
                                                  : kTrendIdle;
            }
            break;
        }
    } else if (k.down || fast_down) {
        switch (st) {
        case kTrendScrolling:
            offset() = static_cast<int16_t>(offset() - (fast_down ? kFastStep : 1));
            break;
        case kTrendZooming: zoom() = static_cast<int16_t>(std::max(zoom() - 1, 1)); break;
        default:
            if (k.down) {
                st = st == kTrendIdle            ? kTrendZoomSwitch
                     : st == kTrendZoomSwitch   ? (zoom_on ? kTrendZoomSelected : kTrendScrollSelected)
                     : st == kTrendZoomSelected ? kTrendScrollSelected
                                                : kTrendIdle;
            }
            break;
        }
    } else if (k.idle_ticks >= kEditTimeout) {
        st = kTrendIdle;
    }
    // Limiting comes before the comparison, so a step beyond the end changes nothing and draws
    // nothing. Saving must come before trend_page_open, which loads the fields from the record
    // again and would lose the change.
    limit_offset();
    save_fields();
    if (offset() != before_offset || zoom() != before_zoom) {
        trend_page_open(d, g_page.head);
    } else if (st != before_state) {
        controls();
    }
    return 0;
}

TrendView trend_page_view() {
    if (g_page.record == nullptr) {
        return {};
    }
    load_fields();
    return {navigation(), offset(), zoom(), g_page.cascade.count, g_page.graph.data(), g_page.count};
}

// Ring 0 belongs to the block itself, and each next_page adds the ring that continues it further
// back. The chain ends at 0, at a block without a ring or record, at a repeated block, or when the
// array is full.
TrendCascade trend_cascade(int block) {
    TrendCascade c;
    std::array<int, kTrendCascadeRings> seen{};
    while (block != 0 && c.count < kTrendCascadeRings) {
        if (std::find(seen.begin(), seen.begin() + c.count, block) != seen.begin() + c.count) {
            break; // a circular cascade: each ring is shown once
        }
        const TrendRing* ring = vtrend_ring(block);
        const VtrendRecord* r = vtrend_record(block);
        if (ring == nullptr || r == nullptr) {
            break;
        }
        seen[static_cast<size_t>(c.count)] = block;
        c.rings[static_cast<size_t>(c.count++)] = ring;
        block = r->next_page;
    }
    return c;
}

int TrendCascade::samples() const {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += rings[static_cast<size_t>(i)]->count;
    }
    return n;
}

bool TrendCascade::at(int k, const TrendRing** ring, int* index) const {
    if (k < 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const TrendRing& r = *rings[static_cast<size_t>(i)];
        // With counts 250 and 40, k = 260 passes the first ring and becomes 10 in the second. If
        // that ring's write index is 5, the result is 5 - 1 - 10 = -6, wrapped to 244. On failure
        // the outputs are left untouched.
        if (k < r.count) {
            *ring = &r;
            *index = ((r.write_index - 1 - k) % kTrendPoints + kTrendPoints) % kTrendPoints;
            return true;
        }
        k -= r.count;
    }
    return false;
}

void trend_time_labels(const VtrendRecord& r, int offset, int span, char* left, char* right, std::size_t size) {
    if (size == 0) {
        return;
    }
    left[0] = right[0] = 0;
    if (r.unit_code >= 1 && r.unit_code <= 3) {
        const char unit = "SMH"[r.unit_code - 1];
        const double t = r.sample;
        // The decimals depend on the span alone, so both labels match and keep their format while
        // scrolling. With span 250, a sample time of 0.5 and offset 10, unit code 1 gives "-130.0
        // S" and "-5.0 S".
        const char* f = span * t > 1000 ? "%.0f %c" : span * t > 100 ? "%.1f %c" : "%.2f %c";
        platform::snprintf_c(left, size, f, -(offset + span) * t, unit);
        platform::snprintf_c(right, size, f, -offset * t, unit);
    } else {
        // Without a time unit the labels count samples, and the right one stays empty at offset 0.
        std::snprintf(left, size, "%d", offset + span);
        if (offset != 0) {
            std::snprintf(right, size, "%d", offset);
        }
    }
}

} // namespace zm::blockserver::display
