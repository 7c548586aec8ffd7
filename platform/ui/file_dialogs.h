#pragma once
// The common file dialogs behind an interface: the Qt layer shows QFileDialog, tests
// answer from a script.
#include <deque>
#include <optional>
#include <string>
#include <utility>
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
    // A save dialog with a "read-only" check box (read_only_ticked() after it).
    bool offer_read_only = false;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path (native bytes), or nothing when the user cancelled. initial is a
    // path or a pattern such as "*.edg".
    virtual std::optional<std::string> choose(const FileDialogRequest& request, const std::string& initial) = 0;
    // Whether the last dialog's read-only box was ticked when the path was chosen.
    bool read_only_ticked() const { return read_only_; }
    // The read-only box's text (Windows-1252) in the program's language; empty: "Read-only".
    void set_read_only_text(std::string text) { read_only_text_ = std::move(text); }

protected:
    bool read_only_ = false;
    std::string read_only_text_;
};

// Answers from a queue; an empty queue cancels. Every dialog is recorded.
class ScriptedFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> choose(const FileDialogRequest& request, const std::string& initial) override;
    // read_only: the read-only box ticked, where the dialog offers it.
    void answer(std::optional<std::string> path, bool read_only = false) {
        answers_.push_back({std::move(path), read_only});
    }
    const std::vector<FileDialogRequest>& shown() const { return shown_; }

private:
    std::deque<std::pair<std::optional<std::string>, bool>> answers_;
    std::vector<FileDialogRequest> shown_;
};

// The path with the default extension appended when its file name has none.
std::string with_default_extension(const std::string& path, const std::string& extension);

} // namespace zm::platform
