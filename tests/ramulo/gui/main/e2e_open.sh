#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# e2e_open.sh RAMULO DATA_DIR
#
# Starts the built window program at a display scale of 2 on a 1400 x 1000
# virtual screen with the openbox window manager and the AT-SPI bridge on,
# and opens nine files in a row by typing their paths into the Open dialog
# (atspi_open.py): after each, a control of the window must take the focus.
# A window manager hands the focus back on its own schedule, so the dialog
# closing and the focus returning race; without one the race does not happen.
# Exit code 77 (skipped) without xvfb-run, dbus-run-session, openbox, xdotool
# or pyatspi.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: e2e_open.sh RAMULO DATA_DIR" >&2
    exit 2
fi
ramulo=$(realpath "$1")
data=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

if [[ -z "${RAMULO_E2E_IN_DISPLAY:-}" ]]; then
    for tool in xvfb-run dbus-run-session openbox xdotool "$python"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed; the Open dialog test needs it" \
                "(Debian packages xvfb, xauth, dbus-daemon, openbox, xdotool, python3)."
            exit 77
        fi
    done
    if ! "$python" -c 'import pyatspi' 2>/dev/null; then
        echo "SKIP: pyatspi is not installed (Debian packages python3-pyatspi, at-spi2-core)."
        exit 77
    fi
    exec env RAMULO_E2E_IN_DISPLAY=1 xvfb-run -a -s "-screen 0 1400x1000x24 -noreset" \
        dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ramulo-open.XXXXXX")
pid=
wm=
cleanup() {
    for child in "$pid" "$wm"; do
        if [[ -n "$child" ]] && kill -0 "$child" 2>/dev/null; then
            kill -TERM "$child" 2>/dev/null || true
            wait "$child" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work" TMPDIR="$work"
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_SCALE_FACTOR=2
openbox >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is up once it tells the number of desktops.
for _ in $(seq 100); do
    xdotool get_num_desktops >/dev/null 2>&1 && break
    sleep 0.1
done

"$ramulo" >"$work/ramulo.log" 2>&1 &
pid=$!

files=()
for _ in 1 2 3; do
    files+=("$data/phyml-nucleic.phy" "$data/fasttree-test.fasta" "$data/iqtree-example.phy")
done
if ! "$python" "$here/atspi_open.py" "$(basename "$ramulo")" "Ramulo" "${files[@]}"; then
    echo "--- program output ---" >&2
    cat "$work/ramulo.log" >&2
    exit 1
fi
