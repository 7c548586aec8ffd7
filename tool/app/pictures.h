#pragma once
// The shell's pictures, drawn by code so that they are sharp at every scale: the 24
// toolbar images, the program icon and the start-up picture.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <string>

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

} // namespace zm::editor
