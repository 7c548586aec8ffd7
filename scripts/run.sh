#!/usr/bin/env bash
# Builds and starts the engineering tool ZMTOOL (arguments go to it, e.g. an .edg file);
# in a build without the tool it shows what the ZM84-2 block server of version 3 holds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
if [ -x build/bin/ZMTOOL ]; then
    exec build/bin/ZMTOOL "$@"
fi
exec build/bin/zb84dump build/bin/ZB84N03.so --all --lang en "$@"
