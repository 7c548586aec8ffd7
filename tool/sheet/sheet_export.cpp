#include "tool/sheet/sheet_export.h"

#include <algorithm>

#include "platform/ui/strings.h"
#include "tool/sheet/sheet.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {

void draw_sheet(Sheet& sheet, platform::MetafileRecorder& dc) {
    auto& view = sheet.view;
    dc.select_font({.height = 14, .face = "Arial"});
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    sheet.label_metafile_mode = true;
    const auto& t = sheet.model().tables;
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        if (r.sheet_id != view.current_sheet) {
            continue;
        }
        diagram::play_block_symbol(dc, sheet.symbols(), r.type_index, r.x, r.y);
        sheet.draw_block_label(row, r.type_index, dc, 1.0, 0, 0);
    }
    sheet.label_metafile_mode = false;
    for (int i = 0; i < t.connection_count; ++i) {
        if (t.row(t.connection(i).source_row).sheet_id != view.current_sheet) {
            continue;
        }
        Point a, b;
        sheet.connections.get_connection_ends(i, a, b);
        sheet.draw_polyline(dc, sheet.connections.compute_connection_polyline(a, b, i), kDrawOrdinary, 0, 0);
    }
    if (sheet.texts != nullptr) {
        sheet.texts->draw_texts_and_highlight(dc, 0, 0);
    }
}

} // namespace

platform::EnhancedMetafile record_sheet_metafile(Sheet& sheet, const platform::TextMeasure& measure) {
    sheet.compute_extents();
    int32_t width = std::max(sheet.view.extent_x, 1), height = std::max(sheet.view.extent_y, 1);
    // The sheet's extent ends at the blocks and wires; the labels of the lowest blocks and
    // free texts reach beyond it. A first recording finds what was drawn, so that the
    // picture's frame holds all of it and no viewer clips a label.
    {
        platform::MetafileRecorder probe(width, height, {}, platform::kReferenceScreen, measure);
        draw_sheet(sheet, probe);
        const platform::Rect drawn = probe.close().bounds();
        if (drawn.right >= drawn.left && drawn.bottom >= drawn.top) {
            width = std::max(width, drawn.right + 1);
            height = std::max(height, drawn.bottom + 1);
        }
    }
    platform::MetafileRecorder dc(width, height, {}, platform::kReferenceScreen, measure);
    draw_sheet(sheet, dc);
    return dc.close();
}

std::optional<WmfInfo> export_wmf(Sheet& sheet, const std::filesystem::path& path, platform::OsError* error,
                                  const platform::TextMeasure& measure) {
    const platform::EnhancedMetafile picture = record_sheet_metafile(sheet, measure);
    if (!picture.save_file(path, error)) {
        return std::nullopt;
    }
    const auto& view = sheet.view;
    WmfInfo info{view.extent_x + 10, view.extent_y + 30, 100};
    // A marked part of the survey gives the size up to its right and bottom edge.
    if (view.marked_state == 2 && view.marked_scale > 0.0f) {
        info.b = int32_t(view.marked_rect.right / view.marked_scale) + 5;
        info.h = int32_t((view.marked_rect.bottom - view.marked_top) / view.marked_scale) + 5;
    }
    return info;
}

std::string wmf_info_text(int language, const WmfInfo& info) {
    return platform::format_string(language, 71, info.b, info.h, info.dpi);
}

} // namespace zm::editor
