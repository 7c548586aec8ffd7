#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache lld pkg-config python3
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libgl-dev fonts-liberation2
    # Qt's own dialogs and box buttons in German and French.
    qt6-translations-l10n
    socat libmodbus-dev libxml2-utils poppler-utils
    # The German and French locales the tests run under (localedef and its sources).
    locales
    xvfb xauth
    # A window manager on the tests' own X desktop, which frames windows as a user's does; the
    # X client library the tool asks the frame with, and the X queries a test reads it with.
    openbox libxcb1-dev x11-utils
    # A window manager that tells no frame's sizes, as an older or plainer desktop has, and
    # the X server's test input, with which a test types and clicks as a user does.
    twm libxcb-xtest0-dev
    # Qt's Wayland platform, which a host of the language dialog may name.
    qt6-wayland
)
# Metafile peers of the drawing tests.
packages+=(emf2svg libreoffice-draw-nogui)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
# apt-get as root, waiting while another package manager holds its locks (a second clone's
# install, or the system's own updates at boot) rather than failing: dpkg's lock is waited for
# by apt itself, the lists' lock by trying again. Any other failure ends the script.
apt_waiting() {
    local out status waited=0
    while true; do
        status=0
        out="$("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=1800 "$@" 2>&1)" || status=$?
        if [ "$status" -eq 0 ]; then
            [ -z "$out" ] || echo "$out"
            return 0
        fi
        if ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' <<<"$out" ||
            [ "$waited" -ge 1800 ]; then
            echo "$out" >&2
            return "$status"
        fi
        if [ "$waited" -eq 0 ]; then
            echo "Waiting for another package manager to let go of its lock (apt-get $1)..."
        fi
        sleep 5
        waited=$((waited + 5))
    done
}
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_waiting update -qq
apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
