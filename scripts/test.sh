#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs the whole test suite: in the default
# build, then the default build's again as a German desktop runs it (LANG=de_DE.UTF-8: a
# decimal comma in the locale), and once under AddressSanitizer and UBSan. Every run goes,
# also after one failed, so a run reports all that fails; the exit status says whether any did.
# ZM_TEST_PRESETS="default" runs only the default build (both locales).
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a presets <<< "${ZM_TEST_PRESETS:-default asan}"
# Each phase says when it ended, so that a slow run tells where its time went.
phase() { echo "test.sh: $1 ended after $SECONDS s"; }
export QT_QPA_PLATFORM=offscreen
# At least four tests at a time: many of them wait on other processes much of their time, and
# on two cores two at a time leave the cores idle for a third of the run.
jobs="$(nproc)"
if [ "$jobs" -lt 4 ]; then
    jobs=4
fi
# The tests run with a temporary folder of their own (short: they make sockets below it):
# whatever one leaves there (a test that did not remove what it made, or one that crashed)
# is listed and fails the run.
scratch=""
# The next preset's build, when it runs beside this preset's tests, and what it printed.
background=""
build_log="$(mktemp "${TMPDIR:-/tmp}/zmbuild.XXXXXX")"
# A simulator of the user's own, in the default namespace of the named objects, as a user
# who tries the tool has one running: the tests run beside it and must never meet it.
users_simulator=""
at_exit() {
    [ -z "$scratch" ] || rm -rf "$scratch"
    [ -z "$background" ] || kill "$background" 2>/dev/null || true
    rm -f "$build_log"
}
trap at_exit EXIT
# Every test program runs with a home and XDG folders of its own: what the tests change in
# the user's configuration folder under the names this system and its toolkit write (a file
# dialog's history, a library's profile, the tool's settings, the drivers' registry) is
# listed and fails the run.
case "${XDG_CONFIG_HOME:-}" in
/*) config="$XDG_CONFIG_HOME" ;;
*) config="${HOME:-}/.config" ;;
esac
config_state() {
    if [ -d "$config" ]; then
        { find "$config" -mindepth 1 \( -path "$config/QtProject*" -o -path "$config/Tavo*" -o \
            -path "$config/Qoravex*" -o -path "$config/zm84*" -o -path "$config/ZCURVE*" \) \
            -printf '%P\t%y %s %T@\n' 2>/dev/null || true; } | sort
    fi
}
# The German locale: the system's, or the one the build made (LOCPATH) where it has none.
german=(env -u LC_ALL -u LC_NUMERIC LANG=de_DE.UTF-8 ZM_TEST_LOCALE=de_DE.UTF-8)
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    german+=(LOCPATH="$PWD/build/locales")
fi
# run_tests PRESET [COMMAND PREFIX...]: the preset's whole suite, run through the prefix.
run_tests() {
    local preset="$1" status=0 left before changed
    shift
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/zmt.XXXXXX")"
    before="$(config_state)"
    "$@" env TMPDIR="$scratch" ctest --preset "$preset" -j "$jobs" || status=1
    left="$(find "$scratch" -mindepth 1 -maxdepth 2 | sed "s|^$scratch/||" | sort)"
    if [ -n "$left" ]; then
        echo "test.sh: the $preset tests left this in the temporary folder:" >&2
        echo "$left" | sed 's/^/  /' >&2
        status=1
    fi
    changed="$(diff <(echo "$before") <(config_state) | sed -n 's/^[<>] //p' | cut -f1 | sort -u || true)"
    if [ -n "$changed" ]; then
        echo "test.sh: the $preset tests changed this in $config:" >&2
        echo "$changed" | sed 's/^/  /' >&2
        status=1
    fi
    rm -rf "$scratch"
    scratch=""
    return "$status"
}
failed=""
for index in "${!presets[@]}"; do
    preset="${presets[$index]}"
    built=true
    if [ -n "$background" ]; then
        if ! wait "$background"; then
            cat "$build_log" >&2
            built=false
        fi
        background=""
    elif ! bash scripts/build.sh "$preset"; then
        built=false
    fi
    phase "the $preset build"
    if ! $built; then
        failed="$failed $preset"
        continue
    fi
    # It ends with this script (the signal its parent's death sends it), never by its number:
    # one refused at once (a user's own ran) has long given its number to another process.
    if [ -z "$users_simulator" ] && [ -x build/bin/zm84sim ]; then
        env -u ZM84_IPC_NAMESPACE setpriv --pdeathsig TERM build/bin/zm84sim --device 5:33 >/dev/null 2>&1 &
        users_simulator=started
    fi
    # The next preset builds while this one's tests run, at the lowest priority: the tests
    # spend much of their time waiting for the processes they talk to, and on few cores the
    # build takes that time instead of leaving it idle. What it printed shows if it fails.
    next="${presets[$((index + 1))]:-}"
    if [ -n "$next" ]; then
        nice -n 19 bash scripts/build.sh "$next" >"$build_log" 2>&1 &
        background=$!
    fi
    if ! run_tests "$preset"; then
        failed="$failed $preset"
    fi
    phase "the $preset tests"
    if [ "$preset" = default ]; then
        if ! run_tests default "${german[@]}"; then
            failed="$failed default(LANG=de_DE.UTF-8)"
        fi
        phase "the $preset tests as a German desktop runs them"
    fi
done
if [ -n "$failed" ]; then
    echo "test.sh: failed in:$failed" >&2
    exit 1
fi
