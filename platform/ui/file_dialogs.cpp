/*
 * Plays queued answers in place of a file dialog, and completes file names that lack an extension.
 */
#include "platform/ui/file_dialogs.h"

namespace zm::platform {

std::optional<std::string> ScriptedFileDialogs::choose(const FileDialogRequest& request, const std::string&) {
    shown_.push_back(request);
    read_only_ = false;
    if (answers_.empty()) {
        return std::nullopt;
    }
    auto [path, read_only] = std::move(answers_.front());
    answers_.pop_front();
    // A tick counts only where the box was offered and a path was chosen.
    read_only_ = request.offer_read_only && read_only && path.has_value();
    return path;
}

std::string with_default_extension(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot in a folder does not count: a.b/plan with edg gives a.b/plan.edg.
    if (extension.empty() || name.empty() || name.find('.') != std::string::npos) {
        return path;
    }
    return path + "." + extension;
}

} // namespace zm::platform
