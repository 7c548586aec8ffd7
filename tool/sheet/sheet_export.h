#pragma once
// The sheet as an enhanced metafile (command 535, "Export WMF"): every block with its
// symbol and label, every connection and the free texts at scale 1, whatever the
// extension of the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/draw/metafile.h"
#include "platform/draw/metafile_recorder.h"

namespace zm::editor {

class Sheet;

// The size the export reports ("b=%d;h=%d; %d pix/inch").
struct WmfInfo {
    int32_t b = 0;
    int32_t h = 0;
    int32_t dpi = 100;
};

// The picture of the current sheet.
platform::EnhancedMetafile record_sheet_metafile(Sheet& sheet, const platform::TextMeasure& measure = {});

// Records and writes the file; the reported size, or none when it could not be written.
std::optional<WmfInfo> export_wmf(Sheet& sheet, const std::filesystem::path& path,
                                  platform::OsError* error = nullptr, const platform::TextMeasure& measure = {});

// The info box text of string 71 in the model's language.
std::string wmf_info_text(int language, const WmfInfo& info);

} // namespace zm::editor
