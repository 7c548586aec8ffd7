#pragma once
// Whether the Qt platform this process's environment names would show the language dialog to
// a user, asked before the library makes a Qt application for a host without one. Qt ends a
// process whose platform cannot start (a plugin that does not load, no framebuffer or DRM
// device, a display server that refuses or drops the connection), so the platform is tried
// in a helper process of its own, where that end cannot take the host along.
#include <filesystem>
#include <string>
#include <string_view>

namespace zm::langselect {

// The helper, beside the library.
inline constexpr const char* kProbeProgram = "zlocsel_probe";
// What the helper writes once a window could be made there: this, the platform's name and a
// line break.
inline constexpr std::string_view kProbeCameUp = "zlocsel_probe: came up on ";

struct ProbeAnswer {
    bool shows = false;
    // Why not, in one line; and what the helper said (Qt's own reasons), where it said anything.
    std::string reason;
    std::string said;
};

// Runs the helper `probe` in the host's environment and waits for its end (at most a time
// that only a hung display server reaches, after which the helper is killed).
ProbeAnswer probe_platform(const std::filesystem::path& probe);

// Whether windows made on the platform named so are seen by a user: not on the platforms
// that draw into memory only or, as Qt's Vulkan display platform, show no widget.
bool platform_shows_windows(std::string_view name);

} // namespace zm::langselect
