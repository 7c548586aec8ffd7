#pragma once
// The common file dialogs behind an interface: the Qt layer shows QFileDialog, tests
// answer from a script.
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zm::platform {

struct FileFilter {
    std::string name;    // "ENG-Files(*.edg)"
    std::string pattern; // "*.edg"
};

struct FileDialogRequest {
    bool save = false;
    std::string title; // Windows-1252; empty: the toolkit's own
    std::vector<FileFilter> filters;
    std::string default_extension; // without the dot
    bool overwrite_prompt = false;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path (native bytes), or nothing when the user cancelled. initial is a
    // path or a pattern such as "*.edg".
    virtual std::optional<std::string> choose(const FileDialogRequest& request, const std::string& initial) = 0;
};

// Answers from a queue; an empty queue cancels. Every dialog is recorded.
class ScriptedFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> choose(const FileDialogRequest& request, const std::string& initial) override;
    void answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
    const std::vector<FileDialogRequest>& shown() const { return shown_; }

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<FileDialogRequest> shown_;
};

// The path with the default extension appended when its file name has none.
std::string with_default_extension(const std::string& path, const std::string& extension);

} // namespace zm::platform
