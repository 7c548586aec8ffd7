// Undo snapshot and row deletion with the tables full.
#include <benchmark/benchmark.h>

#include "platform/ui/prompt.h"
#include "tool/model/model.h"

namespace {

using namespace zm::model;

// 4999 blocks of two integer, four float and one text value: every pool well used.
struct FullModel {
    FullModel() : model(prompt) {
        model.project.allocate_project_memory();
        model.tables.type_descriptor_table[0] = {2, 4, 1, 0, 1, 1, 1};
        for (int i = 0; i < 4999; ++i) {
            const int row = model.project.append_block_row(0);
            model.tables.row(row).block_number = i + 1;
        }
        for (int c = 0; c < 8999; ++c) {
            model.project.append_connection({c % 4999, 7, (c + 1) % 4999, 9, 0}, route_row{});
        }
    }
    zm::platform::ScriptedPrompt prompt;
    Model model;
};

void BM_SaveUndoFullTables(benchmark::State& state) {
    FullModel f;
    for (auto _ : state) {
        f.model.project.save_undo_state();
    }
}
BENCHMARK(BM_SaveUndoFullTables);

void BM_UndoFullTables(benchmark::State& state) {
    FullModel f;
    f.model.project.save_undo_state();
    for (auto _ : state) {
        f.model.project.undo_last_change();
    }
}
BENCHMARK(BM_UndoFullTables);

// Deletes the first row (the worst case: every row and pool entry moves), then undoes it.
void BM_DeleteFirstRowFullTables(benchmark::State& state) {
    FullModel f;
    f.model.project.save_undo_state();
    for (auto _ : state) {
        f.model.project.delete_block_row(0);
        state.PauseTiming();
        f.model.project.undo_last_change();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteFirstRowFullTables);

} // namespace

BENCHMARK_MAIN();
