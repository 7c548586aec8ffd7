#pragma once
// The drawing frame of a language: the metafile that framed printing plays around the
// sheet. A missing or unreadable frame is said once in a box; the tool goes on without.
#include <filesystem>
#include <optional>

#include "platform/draw/metafile.h"
#include "platform/ui/prompt.h"

namespace zm::editor {

// "FramexE.emf" for English (1), "FramexF.emf" for French (2), "FramexG.emf" otherwise.
std::filesystem::path drawing_frame_path(const std::filesystem::path& folder, int language);

// The frame from the folder; nothing after the box (caption string 339, the path as text).
std::optional<platform::EnhancedMetafile> load_drawing_frame(const std::filesystem::path& folder, int language,
                                                             platform::Prompt& prompt);

} // namespace zm::editor
