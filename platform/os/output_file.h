#pragma once
// A file of the user's choosing that a program writes in place (a printout to a file): what
// lies at the name is looked at before anything opens it, since opening a FIFO for writing
// waits for a reader that may never come, and a device or another user's file is no place
// for it either.
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/os/os_error.h"

namespace zm::platform {

// Why the file may not be written, told without opening anything: 0 when it may. EISDIR a
// folder; EINVAL a FIFO, socket or device (also behind a link); EPERM a file of another user
// (in a folder open to all, `error` names the owner); EACCES a write-protected file, a folder
// that takes no new file, or a file with a further name (a hard link) in a folder open to all,
// whose other name a write in place would reach as well; ENOENT or ENOTDIR a
// folder on the way that is missing or no folder; ELOOP links in a loop; ENAMETOOLONG. Links
// are followed as a save follows them: another user's link in a folder open to all is refused
// (EACCES), and `error` then names it.
int output_file_refusal(const std::filesystem::path& path, OsError* error = nullptr);

// Whether a file lies at the name that may not be written over: one that this user may not
// write, or that nobody may (no write bit at all: root passes the access check on any file,
// but a file made read-only is to stay so whoever saves). Nothing there is not protected, and
// neither is what a link that a save refuses to follow leads to.
bool write_protected(const std::filesystem::path& path);

// write_file_atomic, except over a write-protected file, which stays as it is (EACCES).
bool write_unless_protected(const std::filesystem::path& path, std::string_view bytes, OsError* error = nullptr);

// Opens the file for writing, made when it is missing, without waiting and without taking a
// terminal, and checks what was opened, so that a name swapped meanwhile for something else
// is refused as well. The descriptor, or -1 with errno set and `error` filled as
// output_file_refusal tells.
int open_output_file(const std::filesystem::path& path, OsError* error = nullptr);

// As open_output_file, for a file that is written only when it is there (a debug log): a
// missing one is not made (ENOENT).
int open_existing_output_file(const std::filesystem::path& path, OsError* error = nullptr);

// A log opened as open_output_file (`make`) or open_existing_output_file opens it, appended to
// or else emptied first; nullptr when it is not there (without `make`) or is refused.
std::FILE* fopen_output_file(const std::filesystem::path& path, bool append, bool make);

// A file written in place as a stream (a telegram trace): opened as open_output_file opens it,
// and emptied. Each piece goes to the file as it is written. The first failure, of the open or
// of a write, is kept in error(), and the stream goes bad: what follows is dropped.
class OutputFileStream : public std::ostream {
public:
    explicit OutputFileStream(const std::filesystem::path& path);
    ~OutputFileStream() override;
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    // The first failure; its code is 0 while there was none.
    const OsError& error() const { return buffer_.error; }

private:
    struct Buffer : std::streambuf {
        int fd = -1;
        std::filesystem::path path;
        OsError error;
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
    };
    Buffer buffer_;
};

} // namespace zm::platform
