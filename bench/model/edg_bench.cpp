// Writing and reading a maximal engineering: 4999 blocks (the most a file can hold),
// the integer and text pools nearly full, 8999 connections, 250 free texts, 20 trends
// and a full project description; and how writing and reading grow from 100 blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench/model/maximal_engineering.h"
#include "platform/os/atomic_file.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace {

using namespace zm;
using namespace zm::model;

using Maximal = bench::MaximalEngineering;

Maximal& maximal() {
    static Maximal m;
    return m;
}

long peak_rss_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_WriteMaximalEngineering(benchmark::State& state) {
    auto& m = maximal();
    for (auto _ : state) {
        auto bytes = format_engineering_file(*m.m);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(m.bytes.size());
    state.counters["peak_rss_kb"] = static_cast<double>(peak_rss_kb());
}
BENCHMARK(BM_WriteMaximalEngineering)->Unit(benchmark::kMillisecond);

void BM_SaveMaximalEngineeringToDisk(benchmark::State& state) {
    auto& m = maximal();
    const auto path = std::filesystem::temp_directory_path() / "zm_edg_bench.edg";
    for (auto _ : state) {
        benchmark::DoNotOptimize(write_engineering_file(*m.m, path));
    }
    std::filesystem::remove(path);
    state.counters["peak_rss_kb"] = static_cast<double>(peak_rss_kb());
}
BENCHMARK(BM_SaveMaximalEngineeringToDisk)->Unit(benchmark::kMillisecond);

void BM_ReadMaximalEngineering(benchmark::State& state) {
    auto& m = maximal();
    for (auto _ : state) {
        const EdgStatus s = read_engineering_bytes(*m.m, m.bytes);
        if (!s.ok()) {
            state.SkipWithError(s.message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes.size()));
    state.counters["blocks"] = m.m->tables.block_count;
    state.counters["connections"] = m.m->tables.connection_count;
    state.counters["peak_rss_kb"] = static_cast<double>(peak_rss_kb());
}
BENCHMARK(BM_ReadMaximalEngineering)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole file the plain way: read(2) into one string.
std::string read_whole(const std::filesystem::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buf[64 * 1024];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) {
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Save and read back the maximal engineering as the tool does, beside the least any
// program can do for it: the same bytes through the same atomic save (temp file, fsync,
// rename, fsync of the folder) and read back whole. Each iteration runs both, so both
// see the same disk and machine load; the time shown is the tool's, "ratio" is the
// median of the tool's times over the median of the reference's.
void BM_SaveAndReadBackBesideCopy(benchmark::State& state) {
    auto& m = maximal();
    const auto dir = std::filesystem::temp_directory_path();
    const auto path = dir / "zm_edg_bench_tool.edg";
    const auto copy = dir / "zm_edg_bench_copy.edg";
    std::vector<double> tool, reference;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!write_engineering_file(*m.m, path).ok() || !read_engineering_file(*m.m, path).ok()) {
            state.SkipWithError("save or read back failed");
            break;
        }
        tool.push_back(seconds_since(start));
        state.SetIterationTime(tool.back());

        start = std::chrono::steady_clock::now();
        platform::write_file_atomic(copy, m.bytes);
        const std::string back = read_whole(copy);
        reference.push_back(seconds_since(start));
        if (back.size() != m.bytes.size()) {
            state.SkipWithError("copy read back short");
            break;
        }
    }
    std::filesystem::remove(path);
    std::filesystem::remove(copy);
    state.counters["file_bytes"] = static_cast<double>(m.bytes.size());
    state.counters["tool_ms"] = median(tool) * 1e3;
    state.counters["reference_ms"] = median(reference) * 1e3;
    state.counters["ratio"] = median(tool) / std::max(median(reference), 1e-12);
}
BENCHMARK(BM_SaveAndReadBackBesideCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// The same split into the tool's two halves, without the disk: formatting the file and
// parsing it back, each beside a plain copy of the same bytes in memory.
void BM_FormatAndParseHalves(benchmark::State& state) {
    auto& m = maximal();
    std::vector<double> format, parse;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto bytes = format_engineering_file(*m.m);
        format.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        const EdgStatus s = read_engineering_bytes(*m.m, *bytes);
        parse.push_back(seconds_since(start));
        state.SetIterationTime(format.back() + parse.back());
        if (!s.ok()) {
            state.SkipWithError(s.message.c_str());
            break;
        }
    }
    state.counters["format_ms"] = median(format) * 1e3;
    state.counters["parse_ms"] = median(parse) * 1e3;
}
BENCHMARK(BM_FormatAndParseHalves)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

// Formatting and parsing at 100, 1000 and 4999 blocks of the same mix: "exponent_write"
// and "exponent_read" are log(time ratio) / log(block ratio) from 100 to 4999 blocks
// (1 is linear). Times are medians over the iterations.
void BM_WriteReadGrowth(benchmark::State& state) {
    const int sizes[] = {100, 1000, kMaxBlocks - 1};
    static std::map<int, std::unique_ptr<Maximal>> made;
    for (const int blocks : sizes) {
        if (!made[blocks]) made[blocks] = std::make_unique<Maximal>(blocks);
    }
    std::vector<double> write[3], read[3];
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < 3; ++i) {
            Maximal& e = *made[sizes[i]];
            auto start = std::chrono::steady_clock::now();
            auto bytes = format_engineering_file(*e.m);
            write[i].push_back(seconds_since(start));
            start = std::chrono::steady_clock::now();
            const EdgStatus s = read_engineering_bytes(*e.m, *bytes);
            read[i].push_back(seconds_since(start));
            total += write[i].back() + read[i].back();
            if (!s.ok()) {
                state.SkipWithError(s.message.c_str());
                return;
            }
        }
        state.SetIterationTime(total);
    }
    const double ratio = std::log(double(sizes[2]) / sizes[0]);
    for (size_t i = 0; i < 3; ++i) {
        state.counters["write_ms_" + std::to_string(sizes[i])] = median(write[i]) * 1e3;
        state.counters["read_ms_" + std::to_string(sizes[i])] = median(read[i]) * 1e3;
    }
    state.counters["exponent_write"] = std::log(median(write[2]) / median(write[0])) / ratio;
    state.counters["exponent_read"] = std::log(median(read[2]) / median(read[0])) / ratio;
}
BENCHMARK(BM_WriteReadGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
