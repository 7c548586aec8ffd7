#pragma once
// Reads from an engineering file (.edg) only what the server needs: the operating version,
// the device line and, for every block, its type, number and stored values.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "devlibserver/block_record.h"
#include "devlibserver/device_library.h"

namespace zm::devlib {

// The combined operating version of a version line: "BV=v" (X line) v, "BVf=v" 20 + v,
// "BVn=v" (ZM84-2) 30 + v; a number above 20 is taken as combined already. 0 without one.
std::int32_t version_of_line(std::string_view line);

// The device name of an engineering without a device line.
inline constexpr const char* kNoDeviceName = "ZM84-000-00000-000";

// Takes the device line's order code and words into `device` when `line` is one ("Gerät
// ZM84 ..."); false otherwise. Both forms are read: "... so=0 gg=n" and "... sb=b sc=c gg=n".
bool read_device_line(std::string_view line, DeviceRecord* device);

// Reads the file into `blocks` (appended) and `device`; the block server of the file's
// version is loaded into `library` for the counts and unloaded at the end. False when the
// file cannot be opened or its block server cannot be loaded (the header fields read so
// far stay in `device`).
bool read_engineering(const std::filesystem::path& path, DeviceLibrary& library, std::vector<BlockRecord>* blocks,
                      DeviceRecord* device);

// Values a block keeps per kind: an item index has 8 bits.
inline constexpr std::size_t kMaxValuesPerKind = 256;

} // namespace zm::devlib
