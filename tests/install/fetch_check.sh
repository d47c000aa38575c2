#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fetch_check.sh SOURCE_DIR
#
# Checks which apt entry fetch-fasttree.sh turns into its private deb-src
# entry, for both of apt's formats and each release it knows, and what it says
# where it cannot help. A stand-in apt-get records that entry and stops, so
# nothing is downloaded.
set -euo pipefail
script=$1/scripts/fetch-fasttree.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'APT'
#!/bin/sh
for arg; do
    case $arg in Dir::Etc::SourceParts=*) cat "${arg#*=}"/*.sources >"$FETCH_CHECK_ENTRY" ;; esac
done
exit 1
APT
chmod +x "$work/bin/apt-get"
export FETCH_CHECK_ENTRY=$work/entry

# case RELEASE FILE CONTENT EXPECTED: EXPECTED is the entry fetch-fasttree.sh
# hands to apt, or "!text" for a failure whose message contains text.
check() {
    local name=$1 release=$2 file=$3 content=$4 expected=$5
    rm -rf "$work/apt" "$work/dest" "$FETCH_CHECK_ENTRY"
    mkdir -p "$work/apt/sources.list.d"
    printf '%s\n' "$content" >"$work/apt/$file"
    printf 'ID=debian\nVERSION_CODENAME=%s\n' "$release" >"$work/os-release"
    local out
    out=$(PATH=$work/bin:$PATH FASTTREE_APT_DIR=$work/apt FASTTREE_OS_RELEASE=$work/os-release \
        sh "$script" "$work/dest" 2>&1) && fail "$name: fetch-fasttree.sh succeeded"
    if [[ $expected == !* ]]; then
        [[ $out == *"${expected#!}"* ]] || fail "$name: message lacks '${expected#!}': $out"
        [[ ! -e $FETCH_CHECK_ENTRY ]] || fail "$name: apt-get ran"
    else
        local got
        got=$(cat "$FETCH_CHECK_ENTRY" 2>/dev/null) || got="(apt-get not run: $out)"
        [[ $got == "$expected" ]] || fail "$name: entry"$'\n'"$got"$'\n'"expected"$'\n'"$expected"
    fi
}

key=/usr/share/keyrings/debian-archive-keyring.gpg

check "deb822 as in Debian's images" trixie sources.list.d/debian.sources "\
Types: deb
URIs: http://deb.debian.org/debian
Suites: trixie trixie-updates
Components: main
Signed-By: $key

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: trixie-security
Components: main
Signed-By: $key" "\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: $key"

check "one-line as debootstrap writes" bookworm sources.list "\
# a comment
deb http://mirror.example/debian bookworm main" "\
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main"

check "one-line with options" trixie sources.list "\
deb http://security.debian.org/debian-security trixie-security main
deb [arch=amd64 signed-by=$key] http://deb.debian.org/debian trixie main contrib" "\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: $key"

check "disabled stanza and inline key" bookworm sources.list.d/local.sources "\
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Enabled: no

# the archive
Types: deb-src deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----" "\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----"

check "only the release's updates" trixie sources.list \
    "deb http://deb.debian.org/debian trixie-updates main" "!-DRAMULO_FASTTREE_SOURCE"
check "another release's entry" trixie sources.list \
    "deb http://deb.debian.org/debian bookworm main" "!no entry for trixie"
check "unknown release" forky sources.list \
    "deb http://deb.debian.org/debian forky main" "!-DRAMULO_FASTTREE_SOURCE"
check "no release named" "" sources.list \
    "deb http://deb.debian.org/debian trixie main" "!no known Debian release"

[[ $failures -eq 0 ]] || exit 1
echo "fetch-fasttree: every case passed"
