#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs the whole test suite:
# once in the default build and once under AddressSanitizer and UBSan. Every preset runs,
# also after one failed, so a run reports all that fails; the exit status says whether any did.
# ZM_TEST_PRESETS="default" runs only the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
presets="${ZM_TEST_PRESETS:-default asan}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
failed=""
for preset in $presets; do
    if ! bash scripts/build.sh "$preset" || ! ctest --preset "$preset" -j "$jobs"; then
        failed="$failed $preset"
    fi
done
if [ -n "$failed" ]; then
    echo "test.sh: failed in:$failed" >&2
    exit 1
fi
