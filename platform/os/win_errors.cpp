/*
 * Translates errno values into two separate families of codes, one switch table for each, with no
 * state shared between them. The same errno can come out differently: ETIMEDOUT is 1460 from the
 * first table and 10060 from the second, so the caller picks the table by the kind of call that
 * failed. Both fall back to a general code for an unlisted value, so a nonzero errno does not turn
 * into 0, which stands for success.
 */
#include "platform/os/win_errors.h"

#include <cerrno>

namespace zm::platform {

std::uint32_t win32_error_from_errno(int error) {
    switch (error) {
    case 0: return 0;
    case ENOTTY: return 1;       // ERROR_INVALID_FUNCTION
    case ENOENT:
    case ENXIO:
    case ENODEV: return 2;       // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;      // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;       // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EBUSY: return 5;        // ERROR_ACCESS_DENIED
    case EBADF: return 6;        // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;       // ERROR_NOT_ENOUGH_MEMORY
    case EROFS: return 19;       // ERROR_WRITE_PROTECT
    case EIO: return 31;         // ERROR_GEN_FAILURE
    case EEXIST: return 80;      // ERROR_FILE_EXISTS
    case EINVAL: return 87;      // ERROR_INVALID_PARAMETER
    case EPIPE: return 109;      // ERROR_BROKEN_PIPE
    case ENOSPC: return 112;     // ERROR_DISK_FULL
    // Busy in this table, while the Winsock table turns the same EAGAIN into 10035, its "would
    // block".
    case EAGAIN: return 170;     // ERROR_BUSY
    case ENAMETOOLONG: return 206; // ERROR_FILENAME_EXCED_RANGE
    case EINTR: return 995;      // ERROR_OPERATION_ABORTED
    case ETIMEDOUT: return 1460; // ERROR_TIMEOUT
    // The same code as EIO, so the result alone does not tell an unlisted errno from an I/O error.
    default: return 31;
    }
}

int wsa_error_from_errno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035; // WSAEWOULDBLOCK (EWOULDBLOCK is the same value)
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    // A write to a connection the peer has closed counts as a reset here; the other table keeps
    // EPIPE apart as 109.
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10022;
    }
}

} // namespace zm::platform
