#pragma once
// Where the program and its libraries live, and what the libraries are called on Linux.
#include <filesystem>
#include <string>
#include <string_view>

namespace zm::platform {

// Folder of the running executable (from /proc/self/exe). Every program, library and
// shipped resource sits there.
std::filesystem::path program_folder();

// The file name a library named in Windows form has here: "X.dll" (extension in any case)
// is "X.so", a name without extension gets ".so", any other extension is kept. Only the
// last component of the name counts, so a name read from a file cannot point outside
// the program folder; an empty name, "." or ".." gives "".
std::string library_file_name(std::string_view windows_name);

// program_folder() / library_file_name(windows_name); empty when the name is.
std::filesystem::path program_library_path(std::string_view windows_name);

// File name of a library linked at load time: "ZLINK32" -> "libZLINK32.so".
std::string linked_library_file_name(std::string_view base);

} // namespace zm::platform
