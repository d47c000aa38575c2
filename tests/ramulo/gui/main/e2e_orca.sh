#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# e2e_orca.sh RAMULO DATA_DIR
#
# Runs the Orca screen reader in a virtual X display, without sound (its
# speech is read from its debug log), starts the built window program on an
# input that never ends, and has orca_speech.py use the window from the
# keyboard and check what Orca says: the ML model box's entry, the status
# bar's messages and a stopped run. Then it starts the program again on a
# real alignment that takes well under a second, and orca_quickrun.py checks
# that Orca says each quick run's start, which comes with the engine's first
# lines in the log.
# Exit code 77 (skipped) without orca, xvfb-run, dbus-run-session, xdotool or
# pyatspi.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: e2e_orca.sh RAMULO DATA_DIR" >&2
    exit 2
fi
ramulo=$(realpath "$1")
data=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

if [[ -z "${RAMULO_E2E_IN_DISPLAY:-}" ]]; then
    for tool in xvfb-run dbus-run-session xdotool "$python"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed; the screen-reader test needs it" \
                "(Debian packages orca, xvfb, xauth, dbus-daemon, xdotool, python3)."
            exit 77
        fi
    done
    if ! "$python" -c 'import pyatspi' 2>/dev/null; then
        echo "SKIP: pyatspi is not installed (Debian packages python3-pyatspi, at-spi2-core)."
        exit 77
    fi
    if ! "$python" -c 'import orca.debug' 2>/dev/null; then
        echo "SKIP: the Orca screen reader is not installed (Debian package orca)."
        exit 77
    fi
    exec env RAMULO_E2E_IN_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ramulo-orca.XXXXXX")
pid=
orca=
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    # Orca keeps nothing worth a clean shutdown here, and its own can hang.
    if [[ -n "$orca" ]]; then
        kill -KILL "$orca" 2>/dev/null || true
        wait "$orca" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

show_logs() {
    echo "--- program output ---" >&2
    cat "$work/ramulo.log" >&2 || true
    echo "--- Orca's speech ---" >&2
    grep -a "SPEECH OUTPUT" "$work/orca-debug.log" >&2 || true
}

# Orca's settings, and whatever else it keeps, go to the work folder; it
# runs without a speech server, so that no sound server is needed: it still
# logs each utterance it would speak.
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export TMPDIR="$work"
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -p "$work/orca"
"$python" "$here/orca_launch.py" "$work/orca" "$work/orca-debug.log" >"$work/orca.log" 2>&1 &
orca=$!
# Orca logs this line as it enters its event loop: "Startup complete
# notification made" in Orca 43, "Starting Atspi main event loop" in Orca 48.
started='ORCA: (Startup complete|Starting Atspi main event loop)'
for _ in $(seq 100); do
    grep -qaE "$started" "$work/orca-debug.log" 2>/dev/null && break
    sleep 0.2
done
if ! grep -qaE "$started" "$work/orca-debug.log" 2>/dev/null; then
    echo "FAIL: Orca did not start" >&2
    cat "$work/orca.log" "$work/orca-debug.log" >&2
    exit 1
fi

mkfifo "$work/endless.fasta"
"$ramulo" "$work/endless.fasta" >"$work/ramulo.log" 2>&1 &
pid=$!

if ! "$python" "$here/orca_speech.py" "$work/orca-debug.log" "$(basename "$ramulo")" \
    "Ramulo - endless.fasta"; then
    show_logs
    exit 1
fi
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true

# 37 protein sequences, read as nucleotides: the engine writes some 30 lines
# in a fraction of a second.
cp "$data/phyml-proteic.phy" "$work/quick.phy"
offset=$(stat -c %s "$work/orca-debug.log")
"$ramulo" "$work/quick.phy" >"$work/ramulo.log" 2>&1 &
pid=$!
if ! "$python" "$here/orca_quickrun.py" "$work/orca-debug.log" "$offset" \
    "$(basename "$ramulo")" "Ramulo - quick.phy"; then
    show_logs
    exit 1
fi
