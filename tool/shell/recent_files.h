#pragma once
// The four most recently used engineering files and the program's command line.
#include <array>
#include <optional>
#include <string>

namespace zm::editor {

using RecentFiles = std::array<std::string, 4>;

// Puts the path first; the others move down and the last one drops out. A path that is
// already in the list moves up from its place; one beginning with "*" changes nothing.
void update_recent_files(RecentFiles& recent, const std::string& path);

// The engineering file named on the command line: one leading and one trailing double
// quote removed. Nothing when the line is shorter than 5 characters or longer than a
// path can be.
std::optional<std::string> command_line_file(const std::string& line);

// Why a command line that names no engineering still deserves a word: a name longer than
// a path can be (shown by its beginning), and, too short to name an engineering, an empty
// name in quotes, or a folder or other thing that is no plain file ("/", "/tmp"). Nothing
// for an empty line (no name given) and for a short name of a plain file or of nothing.
// In the language, as Windows-1252 bytes.
std::optional<std::string> command_line_problem(const std::string& line, int language);

} // namespace zm::editor
