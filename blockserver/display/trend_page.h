#pragma once
// The trend page of VTREND (layout 5): the block's ring of 250 samples, and for older views
// the rings of the VTRENDs cascaded behind it, drawn as a graph whose right edge stands the
// scroll offset behind the newest sample; a zoom shows a quarter of the range. Up and Down
// move between the scroll control, the zoom switch and the zoom control, Enter takes one
// into use. The navigation state, offset and zoom live in the block's record.
#include <array>
#include <cstddef>

#include "blockserver/display/display_state.h"
#include "blockserver/display/vtrend.h"

namespace zm::blockserver::display {

// Navigation states of the page.
enum TrendNavigation : int16_t {
    kTrendIdle = 0, kTrendScrollSelected, kTrendScrolling, kTrendZoomSwitch, kTrendZooming, kTrendZoomSelected,
};

// Draws the whole page again (also the open of the page).
void trend_page_open(DeviceDisplay& d, OppageHead* record);
// One refresh after each update of the block.
void trend_page_cycle(DeviceDisplay& d, const char* edited);
// The page's keys: 1 leave the page, 0 stay.
int trend_page_keys(DeviceDisplay& d, const KeyState& keys);

// What the page shows, for tests: navigation state, offset, zoom, the rings reached.
struct TrendView {
    int16_t navigation = 0, offset = 0, zoom = 0;
    int rings = 0;
    const int16_t* graph = nullptr; // the graph's ring of per-mille points
    int16_t graph_count = 0;
};
TrendView trend_page_view();

// The rings of a VTREND and of the VTRENDs cascaded behind it, in that order, each once: the
// samples further back than the block's own ring come from the next one.
inline constexpr int kTrendCascadeRings = 16; // a device holds fewer VTRENDs in one cascade
struct TrendCascade {
    std::array<const TrendRing*, kTrendCascadeRings> rings{};
    int count = 0;
    int samples() const; // held across the rings
    // The ring and index of the sample k behind the newest; false beyond the last.
    bool at(int k, const TrendRing** ring, int* index) const;
};
TrendCascade trend_cascade(int block);

// The time labels of a graph that shows `span` samples with its right edge `offset` samples
// behind the newest: the times before now with the block's unit letter, or sample counts
// when it has none (the right one empty at the newest).
void trend_time_labels(const VtrendRecord& r, int offset, int span, char* left, char* right, std::size_t size);

} // namespace zm::blockserver::display
