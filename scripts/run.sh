#!/usr/bin/env bash
# Builds and starts the engineering tool ZMTOOL on the sample engineering (or on the
# arguments given, e.g. another .edg file). Without a display it starts the tool
# offscreen, reports what it opened and ends; ZMTOOL_QUIT_AFTER_START=1 does the same
# with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
if [ ! -x build/bin/ZMTOOL ]; then
    exec build/bin/zb84dump build/bin/ZB84N03.so --all --lang en "$@"
fi
if [ $# -eq 0 ]; then
    set -- "$PWD/build/bin/Sample.edg"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting ZMTOOL offscreen once. With a display: build/bin/ZMTOOL $*" >&2
    export QT_QPA_PLATFORM=offscreen ZMTOOL_QUIT_AFTER_START=1
fi
exec build/bin/ZMTOOL "$@"
