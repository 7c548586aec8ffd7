#pragma once
// The variable list: the net names of the engineering given by its Y-Var (analog) and
// z-Var (binary) blocks, each with the block output that feeds it, as a text file.
#include <filesystem>
#include <string>

#include "platform/os/os_error.h"

namespace zm::model {

struct Model;

// The whole list with CR LF line ends: the analog names, then the binary ones, each in
// ascending byte order of the name, equal names in row order.
std::string format_variable_list(Model& m);
// Written atomically; false when the file cannot be written.
bool write_variable_list(Model& m, const std::filesystem::path& path, platform::OsError* error = nullptr);

} // namespace zm::model
