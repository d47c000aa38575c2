#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# fetch-fasttree.sh DESTDIR
#
# Fetches Debian's source package of the FastTree engine and leaves the checked
# FastTree-2.1.11/fasttree.c in DESTDIR. The system's apt configuration, lists
# and caches are left alone: the source index goes to a private folder, so this
# also works for an unprivileged user. Does nothing when DESTDIR already holds a
# checked copy.
set -eu

VERSION=2.1.11
TARBALL=fasttree_${VERSION}.orig.tar.xz
SHA256=7f15713f02afb167f4f33dc067b5b2282b219b22fbaa17eb8f771a7147a05a5c
MEMBER=FastTree-${VERSION}/fasttree.c
SOURCES=${FASTTREE_APT_SOURCES:-/etc/apt/sources.list.d/debian.sources}

die() {
    echo "fetch-fasttree: $*" >&2
    exit 1
}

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

# The deb-src twin of the stanza that serves bookworm itself (not -updates or
# -security): same URI and signing key.
[ -r "$SOURCES" ] || die "cannot read $SOURCES"
mkdir -p "$work/sources"
awk -v out="$work/sources/fasttree.sources" '
    function flush() {
        if (!written && suite && uri != "") {
            printf "Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n%s\n", \
                uri, signed > out
            written = 1
        }
        uri = ""; signed = ""; suite = 0
    }
    /^[ \t]*$/ { flush(); next }
    /^URIs:/ { uri = $2 }
    /^Signed-By:/ { signed = $0 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
    END { flush() }
' "$SOURCES"
[ -s "$work/sources/fasttree.sources" ] || die "no bookworm stanza in $SOURCES"

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work/download"
fi
set -- -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources" \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
apt-get "$@" update >&2 || die "apt-get update failed"
(cd "$work/download" && apt-get "$@" source --download-only fasttree >&2) \
    || die "apt-get source failed"

tarball="$work/download/$TARBALL"
[ -f "$tarball" ] || die "$TARBALL was not downloaded"
echo "$SHA256  $tarball" | sha256sum --status -c - || die "checksum mismatch for $TARBALL"

tar -xJf "$tarball" -C "$work" "$MEMBER" || die "cannot unpack $MEMBER"
cp "$work/$MEMBER" "$dest/fasttree.c.part"
mv "$dest/fasttree.c.part" "$dest/fasttree.c"
(cd "$dest" && sha256sum fasttree.c) >"$stamp"
echo "fetch-fasttree: $dest/fasttree.c" >&2
