#pragma once
// Which device a serial port COMn is. One map for both drivers and the port list:
// ZM84_COM<n> (for example ZM84_COM1=/dev/ttyUSB0, or a pty in a test), else the registry
// string COM<n> under Software\Qoravex\ZLINK32, else /dev/ttyS<n-1>.
#include <cstdint>
#include <string>

namespace zm::platform {

class Registry;

// Port numbers start at 1; a number below 1 gives an empty text. With no registry given
// the default registry files are read.
std::string com_device_path(int port_number, const Registry* registry = nullptr);

// Opens a port's device as both drivers use it: read and write, no controlling terminal,
// non-blocking, closed on exec, and claimed for the processes that share the port through
// its lock, whose common number is `sharers` (port_claim.h): while one of them has it open,
// anyone else's open is refused with EBUSY, as theirs is while another holds it. Anything
// that is not a terminal (a regular file, /dev/null, a folder) is refused with ENOTTY, since
// telegrams written there would vanish without an answer. Returns the descriptor, or -1
// with the errno in *error and the reason, naming the device, in *why.
int open_serial_device(const std::string& device, std::uint64_t sharers, int* error, std::string* why);

} // namespace zm::platform
