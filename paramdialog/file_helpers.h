#pragma once
// Small path and file helpers of the library's framework, shared with the device-library
// server: the module folder, path macros, folder creation, case resolution, file times,
// line reading, and a text file that lives on disk or in memory. Paths are this system's
// ('/' separated); paths in the Windows form that the data names ("C:\x\y", either
// separator) go through the drive mapping of platform/os.
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/os_error.h"

namespace zm::paramdialog {

// The folder of the module that holds `address` (this library when none), with its
// trailing '/'. False with an empty folder when the module's file name has no folder.
bool GetModuleDirectory(const void* address, std::string& folder);
// The same for a module file name; split out so that a bare name can be tried.
bool ModuleDirectoryOf(const std::string& module_file, std::string& folder);

// Replaces `path` by `pattern` with its macros expanded (none: `path` stays). The macros
// ("<EXECPATH>", "<GIVENNAME>", ...) are found without regard to case. "<WINDOWPATH>" and
// "<SYSTEMPATH>" stand for the folders of drive C's "Windows" and "Windows/System32".
// Both separators count; every pair of separators then becomes one, so that a macro
// ending in a separator may be followed by one in the pattern. module: as in
// GetModuleDirectory; module_file, when given, is taken as the module's file instead.
void ExpandPathMacros(std::string& path, const std::string& pattern, const void* module = nullptr,
                      const std::string* module_file = nullptr);

// Creates every missing folder along an absolute path or a drive path ("C:\a\b"); a
// relative path is left alone. Answers 0 in every case, as callers expect.
int CreateFolderPath(const std::string& path);

// The path with each part spelled as the disk has it (a drive path maps below its drive's
// folder). True, with `path` rewritten, when every part exists; else `path` is unchanged.
bool ResolvePathCase(std::string& path);

// Whether the volume holding the path is an NTFS one; false when it cannot be queried.
bool IsNtfsVolume(const std::string& path);

// Seconds since 1970, 0 when the file's status cannot be read. The creation time is the
// birth time where the file system keeps one, else the last status change.
std::time_t GetFileModifyTime(const std::string& path);
std::time_t GetFileCreateTime(const std::string& path);

// The next line of an open file descriptor, read in steps of 64 bytes: the text up to the
// next LF, without it and one CR before it; the file is left just behind the LF. A last
// line without LF is a line. False at the end with nothing read, and when no LF comes
// within 8192 bytes (the file is then back at the start of the line).
bool ReadTextLine(int fd, std::string& line);

// A text file on disk or in memory. On disk, the whole text is held and a file opened for
// writing is saved atomically by Close (the old file or the new one, never half of it).
// Without a path the text stays in memory and survives Close.
class CTextOutFile {
public:
    // Open flags of the framework.
    static constexpr std::uint32_t kModeRead = 0x0000, kModeWrite = 0x0001, kModeReadWrite = 0x0002,
                                   kModeCreate = 0x1000, kModeNoTruncate = 0x2000, kTypeText = 0x4000;
    enum SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

    CTextOutFile() = default;
    CTextOutFile(const CTextOutFile&) = delete;
    CTextOutFile& operator=(const CTextOutFile&) = delete;
    ~CTextOutFile();

    // With a path the disk file (created and emptied with kModeCreate, unless
    // kModeNoTruncate keeps it); without one memory mode, emptied by kModeCreate and
    // rewound. kTypeText writes each LF as CR LF.
    bool Open(const std::optional<std::filesystem::path>& path, std::uint32_t flags,
              platform::OsError* error = nullptr);
    // Saves a disk file opened for writing; false when that fails. Memory mode keeps its text.
    bool Close(platform::OsError* error = nullptr);
    bool is_open() const { return open_; }
    bool text_mode() const { return text_; }
    bool memory_mode() const { return memory_; }

    void Write(const void* data, std::size_t count);
    void WriteString(const std::string& text) { Write(text.data(), text.size()); }
    void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The next line without LF and one CR before it; false at the end with nothing read.
    bool ReadLine(std::string& line);
    std::size_t Read(void* buffer, std::size_t count);
    std::uint64_t Seek(std::int64_t offset, SeekOrigin origin);
    void SeekToBegin() { Seek(0, kBegin); }
    std::uint64_t SeekToEnd() { return Seek(0, kEnd); }
    std::uint64_t GetLength() const { return text_buffer_.size(); }
    void SetLength(std::uint64_t length);
    // Memory mode: the text written so far (not zero-terminated, GetLength bytes), valid
    // while the object lives. On disk: none.
    const char* GetBuffer() const { return memory_ ? text_buffer_.data() : nullptr; }

private:
    bool open_ = false, text_ = false, memory_ = false, writing_ = false;
    std::optional<std::filesystem::path> path_;
    std::string text_buffer_;
    std::size_t position_ = 0;
};

} // namespace zm::paramdialog
