#pragma once
// The command router of the engineering tool. Each module registers the commands it
// carries out by their names in commands.h, next to its handler (the shell its own in
// shell.cpp, the sheet window in sheet_window.cpp, the main window in main_window.cpp); the
// shell hands every command to the router. A named command nobody registered answers "not
// available", so a module that is built registers its commands and that list shrinks.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/draw/draw_types.h"

namespace zm::editor {

struct Command {
    int id = 0;
    // The high word that came with a notice (the modified notices 1000 and 1114).
    int notice = 0;
    // Where on the sheet (window pixels) the click that led to the command was; none when
    // it came from no click on the sheet.
    std::optional<platform::Point> at;
};

class CommandRouter {
public:
    using Handler = std::function<void(const Command&)>;
    // A range of commands served by one handler; it answers false for those it does not
    // take (the palette is as long as the block server's type list).
    using RangeHandler = std::function<bool(const Command&)>;

    // A later registration of the same command replaces the earlier one: the sheet window
    // takes over what the shell does before the sheet exists.
    void add(int id, Handler handler) { handlers_[id] = std::move(handler); }
    void add_range(int first, int last, RangeHandler handler) {
        ranges_.push_back({first, last, std::move(handler)});
    }
    // Every registration of `other`, replacing those of the same commands here.
    void add_all(const CommandRouter& other) {
        for (const auto& [id, handler] : other.handlers_) {
            handlers_[id] = handler;
        }
        ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    }

    bool registered(int id) const { return handlers_.count(id) != 0; }
    // Carries the command out: false when no handler took it. A command registered by
    // itself goes before a range that holds it.
    bool route(const Command& c) const {
        if (const auto it = handlers_.find(c.id); it != handlers_.end()) {
            it->second(c);
            return true;
        }
        return std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& r) {
            return c.id >= r.first && c.id <= r.last && r.handler(c);
        });
    }
    // The commands of `named` that no module registered.
    template <typename List> std::vector<int> unregistered(const List& named) const {
        std::vector<int> out;
        for (int id : named) {
            if (!registered(id)) {
                out.push_back(id);
            }
        }
        return out;
    }

private:
    struct Range {
        int first;
        int last;
        RangeHandler handler;
    };
    std::map<int, Handler> handlers_;
    std::vector<Range> ranges_;
};

} // namespace zm::editor
