#pragma once
// The terminal sections of the device: which section an I/O function block serves by
// its block number (61 to 95), with a short name for labels and a long one for lists.
#include <string>

namespace zm::model {

// 0 and the names of the section the number serves for the block type; -1 when the
// number is outside 61 to 95 or serves no section. Either out-argument may be null.
int get_io_function_name(int number, int block_type, std::string* short_name, std::string* long_name);

} // namespace zm::model
