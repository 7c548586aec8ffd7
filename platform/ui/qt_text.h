#pragma once
// Windows-1252 bytes <-> QString, where Qt shows or takes text.
#include <QString>
#include <string>
#include <string_view>

#include "platform/os/cp1252.h"

namespace zm::platform {

inline QString from_1252(std::string_view bytes) { return QString::fromStdString(cp1252_to_utf8(bytes)); }
inline std::string to_1252(const QString& text) { return utf8_to_cp1252(text.toStdString()); }
// Paths are native bytes (UTF-8 on this system), not 1252.
inline QString from_path(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }
inline std::string to_path(const QString& path) { return path.toLocal8Bit().toStdString(); }

} // namespace zm::platform
