#pragma once
// The address check and header of every request text, shared by the services.
#include <cstddef>
#include <string>

#include "drivers/line/driver.h"

namespace zm::line {

// Turns the caller's mode into the address kind and internal mode and checks prefix and
// device address: 0, 114, 115 or 118.
int check_address_range(RequestRecord& r);
// "ZM" or two prefix digits, the address, STX for a write, the function code in hex,
// block and item, "=" for a write.
std::string build_address_header(const RequestRecord& r, bool write);
// One value of an item list: a lone character of 0x40 or above stands for its low six bits.
float single_value_at(const char* text, std::size_t* pos);
int execute_service(RequestRecord* record);

// Shared by the service files: the text handed to the line as a request (110 when it
// would not fit the request area), and the answer text of the line's last transaction.
int send_text(RequestRecord& r, const std::string& text, FrameKind kind, int hint, int tag);
const char* answer_text(const RequestRecord& r);

} // namespace zm::line
