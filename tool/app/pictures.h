#pragma once
// The shell's pictures, drawn by code so that they are sharp at every scale: the 24
// toolbar images, the program icon and the start-up picture.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <string>

#include "tool/diagram/block_symbols.h"

namespace zm::editor {

QIcon toolbar_icon(int image);
// "ENGTICON".
QIcon program_icon();
// The start-up picture without its texts, in logical pixels of kSplashSize.
inline constexpr int kSplashWidth = 480;
inline constexpr int kSplashHeight = 360;
QPixmap splash_picture(qreal device_pixel_ratio);
// Pictures by resource name, for dialog templates.
QIcon named_icon(const std::string& name);

// The markers laid over a palette item with exclusive or: "BM_GELB" over the type chosen
// for insertion, "BM_BLAU" over the highlighted item. Read from the program folder; a
// missing file leaves its marker out.
struct PaletteMarkers {
    QImage current, highlight;
    static PaletteMarkers load(const std::filesystem::path& program_folder);
};
// A palette item of a block-server type: its symbol on white, with the current-type
// marker when it is the type chosen for insertion; the highlighted item (the icon's
// active mode) also with the highlight marker.
QIcon palette_picture(const diagram::SymbolTables& symbols, int type_index, bool current,
                      const PaletteMarkers& markers);

} // namespace zm::editor
