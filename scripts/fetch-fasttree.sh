#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# fetch-fasttree.sh DESTDIR
#
# Fetches Debian's source package of the FastTree engine and leaves the checked
# FastTree-2.1.11/fasttree.c in DESTDIR. The system's apt configuration, lists
# and caches are left alone: the source index goes to a private folder, so this
# also works for an unprivileged user. Does nothing when DESTDIR already holds a
# checked copy. FASTTREE_APT_DIR and FASTTREE_OS_RELEASE stand in for /etc/apt
# and /etc/os-release (the tests use them).
set -eu

VERSION=2.1.11
TARBALL=fasttree_${VERSION}.orig.tar.xz
SHA256=7f15713f02afb167f4f33dc067b5b2282b219b22fbaa17eb8f771a7147a05a5c
MEMBER=FastTree-${VERSION}/fasttree.c
SOURCES_DIR=${FASTTREE_APT_DIR:-/etc/apt}

die() {
    echo "fetch-fasttree: $*" >&2
    exit 1
}
# Where this script cannot fetch the source, a person can.
by_hand="Download fasttree.c or $TARBALL (SHA-256 $SHA256) yourself and configure\
 with -DRAMULO_FASTTREE_SOURCE=/path/to/it"

[ $# -eq 1 ] || die "usage: fetch-fasttree.sh DESTDIR"
dest=$1
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# The stamp holds the tarball's checksum and the file's own, so a copy that was
# changed afterwards is fetched again rather than trusted.
stamp="$dest/fasttree.c.sha256"
if [ -f "$dest/fasttree.c" ] && [ -f "$stamp" ] \
    && (cd "$dest" && sha256sum --status -c "$stamp" 2>/dev/null); then
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fetch-fasttree.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Run as root, apt downloads as its unprivileged _apt user; let it in.
chmod 755 "$work"

# The release running here. Every Debian release named below ships fasttree
# 2.1.11-2 built from the same upstream tarball, so its checksum pins them all.
OS_RELEASE=${FASTTREE_OS_RELEASE:-/etc/os-release}
codename=$(sed -n 's/^VERSION_CODENAME=["'"'"']\{0,1\}\([a-z]*\).*/\1/p' "$OS_RELEASE" 2>/dev/null || true)
case "$codename" in
bookworm | trixie) ;;
*)
    die "no known Debian release here (VERSION_CODENAME '${codename}' in $OS_RELEASE;" \
        "known: bookworm, trixie). $by_hand"
    ;;
esac

# The deb-src twin of the entry that serves the release itself (not -updates
# or -security): same URI and, if it names one, same signing key. Both of
# apt's formats are read: deb822 stanzas (*.sources, as Debian's images
# write) and one-line entries (sources.list, as the installer and debootstrap
# write).
mkdir -p "$work/sources"
set --
for f in "$SOURCES_DIR"/sources.list "$SOURCES_DIR"/sources.list.d/*.list \
    "$SOURCES_DIR"/sources.list.d/*.sources; do
    [ -r "$f" ] && set -- "$@" "$f"
done
[ $# -gt 0 ] || die "no apt sources in $SOURCES_DIR. $by_hand"
awk -v suite="$codename" -v out="$work/sources/fasttree.sources" '
    function emit(uri, signed) {
        if (written || uri == "") return
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n", uri, suite > out
        if (signed != "") printf "Signed-By:%s\n", signed > out
        written = 1
    }
    function flush() {
        if (deb && match_ && enabled) emit(uri, signed)
        deb = 0; match_ = 0; enabled = 1; uri = ""; signed = ""; field = ""
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    /^[ \t]*#/ { next }
    deb822 && /^[ \t]*$/ { flush(); next }
    # Continuation lines of a field (an inline key under Signed-By).
    deb822 && /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
    deb822 {
        field = tolower($1); sub(/:.*/, "", field)
        if (field == "types") { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        else if (field == "uris") uri = $2
        else if (field == "suites") { for (i = 2; i <= NF; i++) if ($i == suite) match_ = 1 }
        else if (field == "enabled") enabled = tolower($2) != "no"
        else if (field == "signed-by") { signed = $0; sub(/^[^:]*:/, "", signed) }
        next
    }
    $1 == "deb" {
        i = 2; opts = ""
        if ($i ~ /^\[/) {
            while (i <= NF) { opts = opts " " $i; if ($(i++) ~ /\]$/) break }
        }
        if ($(i + 1) != suite) next
        key = ""
        if (match(opts, /signed-by=[^] ]+/)) key = " " substr(opts, RSTART + 10, RLENGTH - 10)
        emit($i, key)
    }
    END { flush() }
' "$@"
[ -s "$work/sources/fasttree.sources" ] \
    || die "no entry for $codename in the apt sources under $SOURCES_DIR. $by_hand"

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work/download"
fi
set -- -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources" \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
apt-get "$@" update >&2 || die "apt-get update failed. $by_hand"
(cd "$work/download" && apt-get "$@" source --download-only fasttree >&2) \
    || die "apt-get source failed. $by_hand"

tarball="$work/download/$TARBALL"
[ -f "$tarball" ] || die "$TARBALL was not downloaded"
echo "$SHA256  $tarball" | sha256sum --status -c - || die "checksum mismatch for $TARBALL"

tar -xJf "$tarball" -C "$work" "$MEMBER" || die "cannot unpack $MEMBER"
cp "$work/$MEMBER" "$dest/fasttree.c.part"
mv "$dest/fasttree.c.part" "$dest/fasttree.c"
(cd "$dest" && sha256sum fasttree.c) >"$stamp"
echo "fetch-fasttree: $dest/fasttree.c" >&2
