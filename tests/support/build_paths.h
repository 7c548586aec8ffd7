#pragma once
// The folders of the build a test or benchmark program belongs to. They are found at run
// time from the program's own path (every such program lies in the build tree), not
// compiled in: a path of the checkout in the object code would keep the compiler cache
// from serving a fresh clone.
namespace zm::test {

// The build tree: the nearest folder above this program that holds CMakeCache.txt.
const char* build_dir();
// The programs and libraries of the build ("build/bin").
const char* bin_dir();
// The test programs and what they load ("build/tests").
const char* test_dir();
// The fake block servers of the model's tests ("build/tests/model_fakes").
const char* fake_dir();
// The benchmark programs ("build/bench").
const char* bench_dir();
// The checkout the build was configured from.
const char* source_dir();

} // namespace zm::test
