#pragma once
// Status-line hint and help context of each command.
#include <vector>

namespace zm::editor {

// The string number of the command's hint; 0 when it has none.
int get_hint_string_id(int command);
// The help-file context of the command; 999 when it has none.
int get_help_context_id(int command);
// The commands that have a hint, in table order.
std::vector<int> hinted_commands();

} // namespace zm::editor
