#pragma once
// Block symbols: one metafile per block type of the current operating version, drawn
// once from the block server's pin counts and names, with the per-type records that the
// sheet, the hit tests, the routing, the listings and the printouts work from.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/draw/metafile.h"
#include "platform/draw/metafile_recorder.h"

namespace zm::diagram {

using platform::DrawingContext;
using platform::EnhancedMetafile;

// What the builder asks about a type index: the type map and the access layer.
class SymbolTypeSource {
public:
    virtual ~SymbolTypeSource() = default;
    // The `block_type` in slot `index` of the type map, 0 after the last one.
    virtual int32_t block_type_of_index(int32_t index) = 0;
    // 0 when the type was selected.
    virtual int16_t select_type(int32_t block_type) = 0;
    // Kinds 1 to 5: short configuration, float configuration, short parameters, float
    // parameters, texts. 0 on success.
    virtual int16_t value_counts(int16_t counts[5]) = 0;
    virtual int16_t pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) = 0;
    // Short name of pin `index` of kind 6 (AI), 7 (DI), 8 (AO) or 9 (DO).
    virtual std::string pin_name(int32_t kind, int32_t index) = 0;
    virtual void type_text(std::string& short_name, std::string& long_name) = 0;
};

// Shows an error of the build; true for OK (go on with the type), false for Cancel.
using SymbolErrorBox = std::function<bool(const std::string& text)>;

struct SymbolOptions {
    double scaling = 1.0; // the ScreenScaling setting / 100
    platform::ScreenMetrics screen = platform::kReferenceScreen;
    platform::TextMeasure measure{};
    SymbolErrorBox error_box{}; // none: OK
};

constexpr int32_t kSymbolTypes = 256;
constexpr int32_t kDescriptorPoolWords = 4999;
constexpr int32_t kDescriptorHeader = 7;

// `block_symbol_table`, `symbol_rect_table`, `symbol_body_origin_table`,
// `type_value_count_table` and `type_descriptor_table` with its pool.
struct SymbolTables {
    // A type's picture may be left for its first showing (the sizes and pins are always
    // there): draw_later then makes it, once.
    mutable std::array<std::optional<EnhancedMetafile>, kSymbolTypes> symbols;
    std::function<std::optional<EnhancedMetafile>(int32_t type_index)> draw_later;
    std::array<std::array<int32_t, 4>, kSymbolTypes> rects{};
    std::array<std::array<int32_t, 2>, kSymbolTypes> body_origins{};
    std::array<std::array<int32_t, 4>, kSymbolTypes> value_counts{};
    std::array<int32_t, kDescriptorPoolWords> pool{};
    // Word index of each type's descriptor in the pool, -1 for none.
    std::array<int32_t, kSymbolTypes + 1> descriptor_start{};
    int32_t count = 0;

    // The `type_descriptor` of a type index: 7 counts, then x, y of every pin; empty
    // when the type has none.
    std::span<const int32_t> type_descriptor(int32_t type_index) const;
    // Pin position of pin number p (7 + index in the pin list), relative to the block.
    std::optional<platform::Point> pin_position(int32_t type_index, int32_t pin_number) const;
};

// Builds every symbol; the result (also kept in `count`) is the number built.
int32_t build_block_symbols(SymbolTypeSource& source, SymbolTables& tables, const SymbolOptions& options = {});

// Draws one symbol with its top-left corner at x0, y0 into a new recorder (the caller
// closes it) and appends the type's descriptor at `cursor`. 0, or -1 when the type index
// is empty, the user cancelled an error box or the descriptor would not fit the pool.
int32_t build_block_symbol(SymbolTypeSource& source, int32_t type_index, SymbolTables& tables, int32_t& cursor,
                           std::unique_ptr<platform::MetafileRecorder>& out, int32_t x0, int32_t y0,
                           const SymbolOptions& options = {});

void play_block_symbol(DrawingContext& dc, const SymbolTables& tables, int32_t type_index, int32_t x, int32_t y);
void play_block_symbol_scaled(DrawingContext& dc, const SymbolTables& tables, int32_t type_index, int32_t x,
                              int32_t y, double zoom);
std::array<int32_t, 2> get_symbol_body_origin(const SymbolTables& tables, int32_t type_index);

// 1 when `text` begins with `prefix` (case-sensitive), else 0.
int32_t starts_with(std::string_view text, std::string_view prefix);

} // namespace zm::diagram
