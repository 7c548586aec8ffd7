#!/usr/bin/env bash
# Takes the user guide's pictures into docs/images/, each under Xvfb:
#   bash scripts/guide_pictures.sh
# the main window, the connection diagram, the controller's parameter dialog (block 100 of
# the sample engineering), ZCURVE recording from the simulator and a device display.
set -euo pipefail
cd "$(dirname "$0")/.."
images=docs/images
mkdir -p "$images"
sample="$PWD/build/bin/Sample.edg"
bash scripts/screenshot.sh "$images/zmtool.png" "$sample"
ZMTOOL_SCREENSHOT_COMMAND=18 bash scripts/screenshot.sh "$images/connection_diagram.png" "$sample"
ZMTOOL_SCREENSHOT_COMMAND=14 ZMTOOL_SCREENSHOT_BLOCK=100 \
    bash scripts/screenshot.sh "$images/parameter_dialog.png" "$sample"
bash scripts/screenshot_zcurve.sh "$images/zcurve.png"
# The colour display of a simulated device with the sample downloaded, its set point being
# edited: the picture zm84sim wrote in the road test that walks the user guide's display steps.
cp tests/data/display/sim_controller_setpoint.png "$images/device_display.png"
