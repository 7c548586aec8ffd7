// Loaded by the dynamic-library tests.
extern "C" __attribute__((visibility("default"))) int zm_test_answer() {
    return 42;
}
