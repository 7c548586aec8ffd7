#pragma once
// Command 545: the trend program is started (or, when it runs, brought to the front) with
// the trend definitions served to it over the tool's conversation server.
#include <filesystem>
#include <functional>

#include "platform/dde/single_instance.h"
#include "platform/ui/desktop.h"
#include "tool/model/command_router.h"
#include "tool/trend/dde_server.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::trend {

// The program's name in the program folder, and the word on its command line that marks
// a start from the tool.
inline constexpr const char* kTrendProgram = "ZCURVE";
inline constexpr const char* kStartWord = "ZM84_AUFRUF";

struct TrendServices {
    model::Model& model;
    platform::Desktop& desktop;
    ToolDdeServer& server;
    // Where the trend program lies; empty: the program folder.
    std::filesystem::path program_folder;
    // Brings a running trend program to the front: what the knock found. Unset: asks the
    // holder of the program's single-instance name.
    std::function<platform::dde::Knock()> raise_running;
    // The access check of the online functions for a level (0 or below: go on).
    std::function<int(int level)> check_device_access;
    // The trend program opens the line itself: the tool's link is closed first.
    std::function<void()> close_link;
    std::function<void(int command)> done;
};

// start_trend_program results.
inline constexpr int kTrendStarted = 0;
inline constexpr int kNoTrendBlock = 1;
inline constexpr int kTrendRaised = 2;
inline constexpr int kTrendNoAccess = 3;
inline constexpr int kTrendStartFailed = 4;
inline constexpr int kTrendNoAnswer = 5; // a copy runs but does not answer

int start_trend_program(TrendServices& s);
void register_trend_command(editor::CommandRouter& router, TrendServices services);

} // namespace zm::trend
