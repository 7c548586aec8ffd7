#pragma once
// What the benchmarks against a zm84sim process share: starting it (one device at address
// 5, operating version 33), a fresh model on the same block server, and the largest
// engineering a ZM84-2 takes.
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/spawn.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/model/time_slices.h"
#include "tests/support/build_paths.h"

namespace zm::bench {

struct Sim {
    test::Child child;
    std::string pty;
    ~Sim() {
        if (child.pid > 0) {
            ::kill(child.pid, SIGTERM);
            test::finish(child);
        }
    }
};

// Starts zm84sim with `extra` arguments and reads its lines up to "ready"; a "pty" line
// gives the pty it serves.
inline bool start_sim(Sim& sim, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5:33:1000", "--idle-timeout",
                                     "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.child = test::spawn_reading(argv);
    if (sim.child.pid <= 0) return false;
    std::string line;
    for (;;) {
        const std::string c = test::read_some(sim.child, 1);
        if (c.empty()) return false;
        if (c != "\n") {
            line += c;
            continue;
        }
        if (line.rfind("pty ", 0) == 0) sim.pty = line.substr(4);
        if (line == "ready") return true;
        line.clear();
    }
}

inline void fresh_model(model::Model& m) {
    m.versions.set_program_folder(zm::test::bin_dir());
    m.versions.probe_block_servers();
    m.versions.enable_version_menus(33);
    m.init_model();
}

// An ABSV in every number it may take (100..1950), in chains over the eight 800 ms slices.
inline int largest_engineering(model::Model& m) {
    constexpr int kAbsv = 1;
    const int type = m.types.get_type_index(kAbsv);
    m.types.select_block_type(kAbsv);
    for (int n = 100; n < 2000; ++n) {
        if (!m.types.is_number_allowed(n)) continue;
        const int row = m.project.append_block_row(type);
        if (row < 0) break;
        model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = n;
        m.tables.row(row).sample_code = model::kGroupCodes[static_cast<std::size_t>(7 + n % 8)];
        m.tables.row(row).value_slot = -2;
        m.tables.row(row).x = 40 + (n % 12) * 160;
        m.tables.row(row).y = 60 + (n / 12) * 140;
    }
    return m.tables.block_count;
}

} // namespace zm::bench
