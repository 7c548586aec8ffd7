#!/usr/bin/env bash
# Takes a screenshot of the engineering tool's main window under Xvfb:
#   bash scripts/screenshot.sh [OUTPUT.png] [ZMTOOL arguments...]
# The tool grabs the virtual screen itself once its window has settled, then ends.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/zmtool.png}")"
shift || true
[ -n "${ZM_NO_BUILD:-}" ] || bash scripts/build.sh default
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
# A settings file of its own: the short start-up picture and a window that fills the screen.
mkdir -p "$config/Tavo Tools/ZMTOOL"
printf '[Settings]\r\nLOGO=1\r\nWindow=0,0,1200,800\r\nlanguage=%s\r\n' "${ZMTOOL_LANGUAGE:-1}" \
    > "$config/Tavo Tools/ZMTOOL/ENG_ZM84-2.ini"
XDG_CONFIG_HOME="$config" ZMTOOL_SCREENSHOT="$out" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1200x800x24" build/bin/ZMTOOL "$@"
echo "$out"
