#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs the whole test suite:
# once in the default build and once under AddressSanitizer and UBSan.
# ZM_TEST_PRESETS="default" runs only the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
presets="${ZM_TEST_PRESETS:-default asan}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
for preset in $presets; do
    bash scripts/build.sh "$preset"
    ctest --preset "$preset" -j "$jobs"
done
