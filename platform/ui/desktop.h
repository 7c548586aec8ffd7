#pragma once
// Documents opened with the desktop's opener and programs started by name, always
// through an argument vector, never through a shell.
#include <string>
#include <vector>

namespace zm::platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens the document with its default application. 0 when the opener was started;
    // otherwise an error number: 2 file not found or unreadable, 31 the opener failed.
    virtual int open_document(const std::string& path) = 0;
    // The same, at a named place in the document (an HTML anchor); by default the top.
    virtual int open_document_at(const std::string& path, const std::string& /*anchor*/) { return open_document(path); }
    // Starts the program without waiting; false when it cannot be started.
    virtual bool start_program(const std::string& path, const std::vector<std::string>& args) = 0;
};

// xdg-open for documents; posix_spawn for both. Children are reaped in the background.
class SystemDesktop final : public Desktop {
public:
    int open_document(const std::string& path) override;
    int open_document_at(const std::string& path, const std::string& anchor) override;
    bool start_program(const std::string& path, const std::vector<std::string>& args) override;
};

// Records what would be opened; the result of open_document is what the file's
// readability says, as with the system opener.
class RecordingDesktop final : public Desktop {
public:
    int open_document(const std::string& path) override;
    // Recorded as path#anchor.
    int open_document_at(const std::string& path, const std::string& anchor) override;
    bool start_program(const std::string& path, const std::vector<std::string>& args) override;
    std::vector<std::string> opened;
    std::vector<std::string> started;
};

} // namespace zm::platform
