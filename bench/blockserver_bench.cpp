// Selecting every type of a block server in three languages and reading all its values:
// what the engineering tool and the device-library server do when they fill their tables.
#include <benchmark/benchmark.h>

#include <string>

#include "blockserver/binding/binding.h"
#include "tests/support/build_paths.h"

namespace {

// Works through the block server's entry points in a fixed order: language, then type, then
// counts, then texts and values. The value and pin calls take no type number, so they answer for
// the type selected last.
void SelectAllTypesThreeLanguages(benchmark::State& st) {
    const auto server = zm::blockserver::LoadedServer::open(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
    if (!server) {
        st.SkipWithError("cannot load ZB84N03.so");
        return;
    }
    const auto& e = server->entries();
    const auto set_language = e.set_language;
    const auto set_function = e.set_function;
    const auto value_count = e.get_value_count;
    const auto pin_count = e.get_pin_count;
    const auto get_value = e.get_value;
    const auto value_text = e.get_value_text;
    const auto get_min = e.get_value_min;
    const auto get_max = e.get_value_max;
    char s[ZB84_TEXT_BUFFER];
    char l[ZB84_TEXT_BUFFER];
    char value[ZB84_TEXT_VALUE_BUFFER];
    int64_t selections = 0;
    for (auto _ : st) {
        for (int lang = 0; lang < 3; ++lang) {
            set_language(lang);
            for (int type = 1; type <= 255; ++type) {
                // Numbers from 1 to 255 that the server refuses are skipped and not counted.
                if (set_function(type) != 0) {
                    continue;
                }
                ++selections;
                int16_t c[5];
                int16_t p[4];
                value_count(&c[0], &c[1], &c[2], &c[3], &c[4]);
                pin_count(&p[0], &p[1], &p[2], &p[3]);
                // The leading 0 lets kind index the array directly from 1: kinds 1 to 5 are the
                // value counts, 6 to 9 the pin counts, so kind 6 reads p[0].
                const int counts[] = {0, c[0], c[1], c[2], c[3], c[4], p[0], p[1], p[2], p[3]};
                for (int kind = 1; kind <= 9; ++kind) {
                    for (int i = 0; i < counts[kind]; ++i) {
                        value_text(kind, i, s, l);
                        // Pins have texts only; values and limits are read for kinds 1 to 5.
                        if (kind <= 5) {
                            int16_t off, choice;
                            get_value(kind, i, value, s, l);
                            get_min(kind, i, value, &off, &choice);
                            get_max(kind, i, value);
                        }
                    }
                }
                benchmark::DoNotOptimize(s);
            }
        }
    }
    // The sum runs over all iterations and kIsRate divides it by the elapsed time. A type accepted
    // in three languages counts three times per iteration.
    st.counters["selections"] = benchmark::Counter(static_cast<double>(selections), benchmark::Counter::kIsRate);
}
BENCHMARK(SelectAllTypesThreeLanguages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
