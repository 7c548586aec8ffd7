#include "tool/trend/trend_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/dde/single_instance.h"
#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/os/program_folder.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/file_reasons.h"
#include "tool/model/model.h"

namespace zm::trend {

namespace {

constexpr int kStringError = 63;
constexpr int kStringNoTrendBlock = 341;
constexpr int kStringStartFailed = 4961;
constexpr int kStringNoAnswer = 4962;

void error_box(model::Model& m, const std::string& text) {
    m.prompt.ask({std::string(platform::load_string(m.language, kStringError)), text, platform::Buttons::ok,
                  platform::Icon::error});
}

} // namespace

int start_trend_program(TrendServices& s) {
    model::Model& m = s.model;
    if (m.records.trends.collect_trend_blocks(m.tables, m.types) == 0) {
        error_box(m, std::string(platform::load_string(m.language, kStringNoTrendBlock)));
        return kNoTrendBlock;
    }
    using platform::dde::Knock;
    const Knock found =
        s.raise_running ? s.raise_running() : platform::dde::raise_running_instance(kTrendProgram);
    if (found == Knock::raised) {
        return kTrendRaised;
    }
    // A copy that holds the name but takes no knocks (stopped, or hung) keeps a new one from
    // starting: said, or the user would wait for a window that never comes.
    if (found == Knock::silent) {
        error_box(m, std::string(platform::load_string(m.language, kStringNoAnswer)));
        return kTrendNoAnswer;
    }
    if (s.check_device_access && s.check_device_access(2) >= 1) {
        return kTrendNoAccess;
    }
    if (s.close_link) {
        s.close_link();
    }
    const auto folder = s.program_folder.empty() ? platform::program_folder() : s.program_folder;
    const auto program = folder / kTrendProgram;
    platform::OsError error;
    const bool armed = s.server.dde_enable_initiate(&error);
    // A program that cannot start, or could not be served, is said: it would otherwise
    // leave the user waiting for a window that never comes.
    if (!armed || !s.desktop.start_program(program.string(), {kStartWord})) {
        // The program, or why its conversation could not be offered, in the tool's language;
        // the system's own words go to the error output.
        std::string why = platform::utf8_to_cp1252(program.string());
        if (!armed) {
            std::fprintf(stderr, "ZMTOOL: %s\n", error.message.c_str());
            why = model::file_reason_text(m.language, error.code != 0 ? error.code : EIO);
        }
        error_box(m, platform::format_string(m.language, kStringStartFailed, why.c_str()));
        return kTrendStartFailed;
    }
    return kTrendStarted;
}

void register_trend_command(editor::CommandRouter& router, TrendServices services) {
    auto s = std::make_shared<TrendServices>(std::move(services));
    router.add(editor::cmd::kTrend, [s](const editor::Command&) {
        start_trend_program(*s);
        if (s->done)
            s->done(editor::cmd::kTrend);
    });
}

} // namespace zm::trend
