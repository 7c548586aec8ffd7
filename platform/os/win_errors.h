#pragma once
// Callers of the drivers read Windows and Winsock error codes; these tables give the
// code that stands for an errno value.
#include <cstdint>

namespace zm::platform {

// ENOENT 2, EACCES/EPERM/EBUSY 5, EBADF 6, EIO 31, EINVAL 87 ...; 31 (general failure)
// for a value without its own entry, 0 for 0.
std::uint32_t win32_error_from_errno(int error);

// ECONNREFUSED 10061, ETIMEDOUT 10060, ECONNRESET 10054, EADDRINUSE 10048 ...; 10022
// (invalid argument) for a value without its own entry, 0 for 0.
int wsa_error_from_errno(int error);

} // namespace zm::platform
