#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# check-fresh.sh [--keep] [--mirror URL] RELEASE [ROOT]
# check-fresh.sh [--keep] [--mirror URL] --deb PACKAGE RELEASE [ROOT]
#
# A maintainer's check before a release, never part of CI: on freshly
# bootstrapped Debian roots of RELEASE (bookworm, trixie) it does what a new
# user does with a fresh clone of this repository's HEAD, as root and with no
# locale set:
#   scripts/test.sh      every test passes;
#   scripts/run.sh       the window appears (on a virtual X display);
#   scripts/package.sh   the package is made and lintian finds no error or
#                        warning in it;
# then, on a second untouched root, `apt install` of that package pulls in
# what it needs, its programs run (on a gzip and an xz copy of the alignment
# too, for the same tree), and `apt purge` leaves none of its files.
# With --deb only that last part runs, for a package made elsewhere (Debian
# 12's package on Debian 13, say).
#
# Needs root, debootstrap and git; works in ROOT (a new or empty folder,
# default a temporary one under /var/tmp), which is removed at the end unless
# --keep is given. Mounts live in a private mount namespace and every process
# in a private PID namespace, so nothing outlives the check, even when it is
# killed. Prints each step's time.
set -euo pipefail

die() {
    echo "check-fresh: $*" >&2
    exit 1
}
say() { echo "check-fresh: $*" >&2; }

# Runs a step and prints its time; stops the check if it fails.
# In the background: a shell waiting for a foreground command would hold a
# signal back until that command ends.
step() {
    local name=$1 start=$SECONDS code=0
    shift
    say "$name ..."
    "$@" &
    wait $! || code=$?
    [[ $code -eq 0 ]] || die "$name failed (status $code) after $((SECONDS - start)) s"
    say "$name: $((SECONDS - start)) s"
}

# The environment of a fresh root login: no locale, as under cron or in a
# container, which is where programs that depend on one show it.
clean_env=(env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive
           PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

# --- Inside the build root, from the clone --------------------------------

# Starts the window program as scripts/run.sh does and waits for its window.
start_window() {
    local display=:57 log=/tmp/check-fresh-run.log xvfb run code=0
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/check-fresh-xvfb.log 2>&1 &
    xvfb=$!
    # xdotool gives up at once on a display that is not there yet.
    local tries=0
    until DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1; do
        ((++tries < 100)) || { kill "$xvfb"; echo "Xvfb did not start" >&2; return 1; }
        sleep 0.1
    done
    DISPLAY=$display scripts/run.sh tests/data/fasttree-test.fasta >"$log" 2>&1 &
    run=$!
    if ! DISPLAY=$display timeout 900 xdotool search --sync --onlyvisible --name '^Ramulo' \
        >/dev/null; then
        kill "$run" "$xvfb" 2>/dev/null || true
        cat "$log" >&2
        return 1
    fi
    # run.sh ends in an exec, so this ends the window program itself.
    kill -TERM "$run"
    wait "$run" || code=$?
    if ! kill "$xvfb" 2>/dev/null; then
        echo "Xvfb ended before the window program:" >&2
        cat /tmp/check-fresh-xvfb.log "$log" >&2
        return 1
    fi
    wait "$xvfb" || true
    say "the window was shown; it ended on SIGTERM with status $code"
    grep -v '^\[' "$log" >&2 || true
}

lint() {
    apt-get install -y -qq --no-install-recommends lintian >/dev/null
    lintian --fail-on error,warning build-package/ramulo_*.deb
}

inside() {
    cd "$(dirname "$0")/.."
    step "scripts/test.sh" scripts/test.sh
    step "scripts/run.sh" start_window
    step "scripts/package.sh" scripts/package.sh
    step "lintian" lint
}

# --- Inside the untouched root -----------------------------------------

# PACKAGE is installed, used and purged again. Runs in a shell of its own.
try_package() {
    set -euo pipefail
    local deb=$1 window files=/tmp/check-files left=0 f
    apt-get update -qq
    apt-get install -y -q "$deb"
    ramulo --version
    ramulo-quick /tmp/check.fasta >/tmp/check.tre
    grep -q ';$' /tmp/check.tre || { echo "ramulo-quick wrote no tree" >&2; return 1; }
    # The same alignment compressed, through the package's zlib and liblzma.
    ramulo-quick /tmp/check.fasta.gz >/tmp/check-gz.tre
    cmp /tmp/check.tre /tmp/check-gz.tre || { echo "a .gz alignment gave another tree" >&2; return 1; }
    ramulo-fasttree -quiet </tmp/check.fasta.xz >/tmp/check-xz.tre
    ramulo-fasttree -quiet /tmp/check.fasta >/tmp/check-plain.tre
    cmp /tmp/check-plain.tre /tmp/check-xz.tre || { echo "an .xz alignment gave another tree" >&2; return 1; }
    QT_QPA_PLATFORM=offscreen ramulo /tmp/check.fasta 2>/tmp/check-window.log &
    window=$!
    sleep 10
    if ! kill -0 "$window" 2>/dev/null; then
        echo "the window program ended by itself:" >&2
        cat /tmp/check-window.log >&2
        return 1
    fi
    kill -TERM "$window"
    wait "$window" || true
    cat /tmp/check-window.log >&2
    dpkg-query -L ramulo >"$files"
    apt-get purge -y -q ramulo
    apt-get autoremove --purge -y -q
    if dpkg-query -W ramulo >/dev/null 2>&1; then
        echo "ramulo is still known to dpkg" >&2
        return 1
    fi
    while read -r f; do
        if [[ -e $f && ! -d $f ]]; then
            echo "left behind: $f" >&2
            left=1
        fi
    done <"$files"
    return $left
}

# --- On the host ----------------------------------------------------------

roots=()
mount_root() {
    local root=$1
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs shm "$root/dev/shm"
    roots+=("$root")
}

# The namespace would drop the mounts anyway; unmounted here, the roots can
# be removed or kept without them.
unmount_roots() {
    local root m
    for root in "${roots[@]}"; do
        for m in dev/shm dev/pts dev sys proc; do
            umount "$root/$m" 2>/dev/null || umount -l "$root/$m" 2>/dev/null || true
        done
    done
    roots=()
}

in_root() {
    local root=$1
    shift
    chroot "$root" "${clean_env[@]}" "$@"
}

outside() {
    local keep=0 mirror=http://deb.debian.org/debian deb=""
    while [[ $# -gt 0 ]]; do
        case $1 in
        --keep) keep=1 ;;
        --mirror) mirror=$2; shift ;;
        --deb) deb=$(realpath "$2"); shift ;;
        -*) die "unknown option $1" ;;
        *) break ;;
        esac
        shift
    done
    [[ $# -ge 1 && $# -le 2 ]] ||
        die "usage: check-fresh.sh [--keep] [--mirror URL] [--deb PACKAGE] RELEASE [ROOT]"
    local release=$1 root=${2:-}
    [[ $(id -u) -eq 0 ]] || die "run me as root (debootstrap and chroot need it)"
    command -v debootstrap >/dev/null || die "debootstrap is missing: apt-get install debootstrap"
    [[ -z $deb || -f $deb ]] || die "no package $deb"

    local top
    top=$(cd "$(dirname "$0")/.." && pwd)
    if [[ -z $root ]]; then
        root=$(mktemp -d "/var/tmp/check-fresh-$release.XXXXXX")
    else
        mkdir -p "$root"
        [[ -z $(ls -A "$root") ]] || die "$root is not empty"
        root=$(realpath "$root")
    fi
    # As the namespace's first process the shell ignores signals it has no
    # handler for.
    trap 'exit 130' INT TERM HUP
    # The trap runs after this function has returned, so it holds the
    # folder's name itself, not the local variable.
    if [[ $keep -eq 1 ]]; then
        trap "unmount_roots; say $(printf %q "kept $root")" EXIT
    else
        trap "unmount_roots; rm -rf --one-file-system $(printf %q "$root")" EXIT
    fi

    local build=$root/build clean=$root/clean start=$SECONDS
    bootstrap() { debootstrap --variant=minbase "$release" "$clean" "$mirror" >"$root/debootstrap.log" 2>&1; }
    step "debootstrap $release" bootstrap
    cp "$top/tests/data/fasttree-test.fasta" "$clean/tmp/check.fasta"
    gzip -c "$clean/tmp/check.fasta" >"$clean/tmp/check.fasta.gz"
    xz -c "$clean/tmp/check.fasta" >"$clean/tmp/check.fasta.xz"

    if [[ -z $deb ]]; then
        # The untouched root stays for the package; the build happens in a twin.
        cp -a "$clean" "$build"
        local commit
        commit=$(git -C "$top" rev-parse HEAD)
        git clone -q --no-local "$top" "$build/root/ramulo"
        git -C "$build/root/ramulo" checkout -q --detach "$commit"
        say "fresh clone of $commit"
        mount_root "$build"
        step "$release: the README's commands" in_root "$build" /root/ramulo/scripts/check-fresh.sh --inside
        deb=$(ls "$build"/root/ramulo/build-package/ramulo_*.deb)
    fi
    cp "$deb" "$clean/tmp/"
    mount_root "$clean"
    step "$release: apt install, run and purge $(basename "$deb")" \
        in_root "$clean" bash -c "$(declare -f try_package); try_package /tmp/$(basename "$deb")"
    say "all done on $release in $((SECONDS - start)) s"
}

case ${1:-} in
--inside) inside ;;
--private) shift; outside "$@" ;;
# Private mount and PID namespaces: the mounts and every process started go
# away with the check, also when it is killed.
*) exec unshare --mount --propagation private --pid --fork --kill-child "$0" --private "$@" ;;
esac
