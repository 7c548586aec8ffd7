#!/usr/bin/env bash
# Takes a screenshot of the trend program recording from the device simulator, under Xvfb:
#   bash scripts/screenshot_zcurve.sh [OUTPUT.png]
# The simulator serves a device without block server on the simulated port COM10 (line 9),
# whose L1READ blocks answer a counting test signal; ZCURVE starts trend 1 sampled every
# second, grabs the screen with its trend window beside the main window, then ends.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/zcurve.png}")"
[ -n "${ZM_NO_BUILD:-}" ] || bash scripts/build.sh default
work="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export ZM84_IPC_NAMESPACE="zcurveshot$$"
build/bin/zm84sim --device 5:29 --com 10 >/dev/null 2>&1 &
sim_pid=$!
mkdir -p "$work/ZCURVE"
# Trend 1: L1READ block 1, one second a sample, 60 steps rolling.
{
    printf 'def:1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \r\n'
    printf 'bl=1 ts=1 ns=100 ak=0 bI=1 t=Boiler house\r\n------------\r\n'
} > "$work/trends.dat"
printf 'com=9,baud=9600,adr=5\r\nModbus=0\r\nFileName=%s\r\n' "$work/trends.dat" > "$work/ZCURVE/zcurve.ini"
XDG_CONFIG_HOME="$work" XDG_RUNTIME_DIR="$work" ZCURVE_SCREENSHOT="$out" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1200x800x24" build/bin/ZCURVE
echo "$out"
