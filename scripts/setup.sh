#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Ramulo needs to build (and, with --tests, to
# run its tests; with --package, to make its Debian package). As root it
# installs what is missing with apt-get; otherwise it prints the apt-get line
# to run. Fast when everything is already there. Debian 12 and 13 name them
# alike.
set -euo pipefail

# zlib1g-dev, libbz2-dev, liblzma-dev: the engine reads gzip, bzip2 and xz
# alignments with these libraries.
packages=(build-essential cmake pkg-config xz-utils patch
          qt6-base-dev qt6-svg-dev qt6-scxml-dev libqt6svg6 qt6-qpa-plugins libgl-dev
          zlib1g-dev libbz2-dev liblzma-dev)
if [[ "${1:-}" == "--tests" ]]; then
    # fasttree: the stock engine the tests compare trees with; xvfb/xdotool: the
    # end-to-end test drives the real window in a virtual X display.
    # desktop-file-utils, appstream, shared-mime-info: the install test
    # validates the desktop entry, the metainfo and the MIME types with them.
    # python3-pyatspi, at-spi2-core, dbus-daemon: the accessibility test reads
    # the window's accessible tree as a screen reader does; orca: a screen
    # reader's own words are checked against it; openbox: focus after a dialog
    # is checked under a window manager. python3-biopython:
    # a real client of FastTree runs with the folder of FastTree's names.
    # python3: the check that src/ includes in one direction only.
    packages+=(fasttree xvfb xauth xdotool desktop-file-utils appstream shared-mime-info
               python3-pyatspi at-spi2-core dbus-daemon orca openbox
               python3-biopython python3)
elif [[ "${1:-}" == "--package" ]]; then
    # dpkg-shlibdeps (dpkg-dev) and file compute the package's dependencies.
    packages+=(dpkg-dev file)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
