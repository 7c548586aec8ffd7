/*
 * Chooses the frame metafile by language and loads it, telling the user when there is none to
 * return.
 */
#include "tool/shell/drawing_frame.h"

#include "platform/os/cp1252.h"
#include "platform/ui/strings.h"

namespace zm::editor {

std::filesystem::path drawing_frame_path(const std::filesystem::path& folder, int language) {
    return folder / (language == 1 ? "FramexE.emf" : language == 2 ? "FramexF.emf" : "FramexG.emf");
}

std::optional<platform::EnhancedMetafile> load_drawing_frame(const std::filesystem::path& folder, int language,
                                                             platform::Prompt& prompt) {
    const std::filesystem::path path = drawing_frame_path(folder, language);
    std::error_code ec;
    // With the error code passed in, a failing query counts as an absent file instead of throwing.
    const bool present = std::filesystem::is_regular_file(path, ec);
    auto frame = present ? platform::EnhancedMetafile::load_file(path) : std::nullopt;
    // A file that is present but does not load brings this box and then the one below; a missing
    // file brings only the second.
    if (present && !frame) {
        prompt.ask({"EMF_Format-Error", "SetMetaFileBitsEx", platform::Buttons::ok, platform::Icon::warning});
    }
    if (!frame) {
        prompt.ask({std::string(platform::load_string(language, 339)), platform::utf8_to_cp1252(path.string()), platform::Buttons::ok,
                    platform::Icon::warning});
    }
    return frame;
}

} // namespace zm::editor
