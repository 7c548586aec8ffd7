// The range check of every block, which runs after every load, on an engineering of 4999
// blocks of every library type with their defaults; and opening the parameter dialog of
// the largest type (values into the block server, layout, fields filled) beside the
// smallest. Prints the time per block at 500 and at 4999 blocks and their ratio (1 when
// the check grows linearly), and the largest dialog's time over the smallest's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/model/maximal_engineering.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "tool/model/model.h"
#include "tool/model/param_template.h"

namespace {

using namespace zm;
using namespace zm::model;

struct Engineering {
    platform::ScriptedPrompt prompt;
    std::unique_ptr<Model> m = std::make_unique<Model>(prompt);

    explicit Engineering(int blocks) {
        bench::start_model(*m);
        auto& t = m->tables;
        // Every library type in turn, as long as its values fit the pools.
        for (int k = 0; t.block_count < blocks && k < 100 * blocks; ++k) {
            const int index = k % m->types.type_count();
            const int type = m->types.get_block_type_of_index(index);
            if (!is_library_block_type(type)) {
                continue;
            }
            // 4999 blocks hold one text each; once the value pools are full, the types
            // without values fill the rest. The block-list types come with the others, their
            // references checked against the whole table.
            const auto& d = t.type_descriptor_table[static_cast<std::size_t>(index)];
            if (d.n_text > 1) {
                continue;
            }
            const block_row next = t.next_pool_offsets(t.block_count);
            if (next.int_offset + d.n_int > kIntPoolSize || next.float_offset + d.n_float > kFloatPoolSize ||
                next.text_offset + d.n_text > kTextPoolSize) {
                continue;
            }
            const int row = m->project.append_block_row(index);
            if (row < 0) {
                break;
            }
            fill_block_defaults(*m, row);
            t.row(row).block_number = 100 + row;
            t.row(row).value_slot = uses_value_slot(type) ? m->records.value_slots.allocate_value_slot() : -2;
        }
    }
};

double seconds_per_block(int blocks, int rounds) {
    Engineering e(blocks);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        e.m->check.check_all_blocks();
        e.m->check.errors().take();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds / e.m->tables.block_count;
}

void open_dialog(Model& m, int row) {
    m.params.prepare_block_values_at(row, false);
    const auto t = build_parameter_dialog_template(m, m.params.type_index(), false);
    platform::FakeDialogControls c(t->dialog);
    for (int i = 0; i < static_cast<int>(m.params.int_values().size()); ++i) {
        if (m.params.is_choice()[static_cast<std::size_t>(i)] != 0) {
            m.params.load_param_choice_list(i < m.params.short_params() ? ZB84_SHORT_PARAM : ZB84_SHORT_CONFIG,
                                            i < m.params.short_params() ? i : i - m.params.short_params());
        }
        c.set_text(param_ids::kFirstInt + i, std::to_string(m.params.int_values()[static_cast<std::size_t>(i)]));
    }
}

double seconds_per_dialog(int type, int rounds) {
    Engineering e(0);
    const int row = e.m->project.append_block_row(e.m->types.get_type_index(type));
    fill_block_defaults(*e.m, row);
    e.m->tables.row(row).block_number = 100;
    e.m->tables.row(row).value_slot = uses_value_slot(type) ? 0 : -2;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        open_dialog(*e.m, row);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds;
}

void BM_CheckAllBlocks(benchmark::State& state) {
    Engineering e(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.m->check.check_all_blocks());
        e.m->check.errors().take();
    }
    state.counters["blocks"] = e.m->tables.block_count;
}
BENCHMARK(BM_CheckAllBlocks)->Arg(500)->Arg(4999)->Unit(benchmark::kMillisecond);

void BM_OpenParameterDialog(benchmark::State& state) {
    Engineering e(0);
    const int type = static_cast<int>(state.range(0));
    const int row = e.m->project.append_block_row(e.m->types.get_type_index(type));
    fill_block_defaults(*e.m, row);
    e.m->tables.row(row).block_number = 100;
    e.m->tables.row(row).value_slot = uses_value_slot(type) ? 0 : -2;
    for (auto _ : state) {
        open_dialog(*e.m, row);
    }
}
// CONTR+ has the most values (78); STATUS one text.
BENCHMARK(BM_OpenParameterDialog)->Arg(91)->Arg(125)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double small = seconds_per_block(500, 5);
    const double large = seconds_per_block(4999, 2);
    std::printf("whole-engineering check: %.2f us per block at 500 blocks, %.2f us at 4999, ratio %.2f\n", small * 1e6,
                large * 1e6, large / small);
    const double largest = seconds_per_dialog(91, 200);
    const double smallest = seconds_per_dialog(125, 200);
    std::printf("parameter dialog opened: %.1f us for CONTR+ (78 values), %.1f us for STATUS, ratio %.1f\n",
                largest * 1e6, smallest * 1e6, largest / smallest);
    benchmark::Shutdown();
    return 0;
}
