#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks what a desktop and a
# user see there: the desktop entry, MIME types, icons and AppStream metadata
# validate and agree with each other, --version names both versions, FastTree's
# names lead to ramulo-fasttree, and the installed programs find their resources with the build tree's staged copy
# moved away and carry no path of the build machine. Checks whose tool is
# missing are skipped by name (scripts/setup.sh --tests installs them).
# Usage: install_check.sh BUILD SOURCE VERSION ENGINE_VERSION APP_ID PROBE
set -euo pipefail
build=$1 source=$2 version=$3 engine=$4 id=$5 probe=$6

prefix=$(mktemp -d)
staged=$build/share/ramulo
hidden=$build/share/ramulo.moved-by-install-check
cleanup() {
    if [[ -d $hidden ]]; then mv "$hidden" "$staged"; fi
    rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skipped=()
have() { command -v "$1" >/dev/null || { skipped+=("$1"); return 1; }; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
mimexml=$share/mime/packages/ramulo.xml
for f in "$desktop" "$metainfo" "$mimexml" "$share/doc/ramulo/copyright" \
         "$share/doc/ramulo/changelog.gz"; do
    [[ -f $f ]] || fail "not installed: ${f#"$prefix"/}"
done

# Desktop entry: valid without errors or hints, and what the menu needs.
if have desktop-file-validate; then
    out=$(desktop-file-validate "$desktop" 2>&1) || true
    [[ -z $out ]] || fail "desktop-file-validate: $out"
fi
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(entry Exec) == "ramulo %f" ]] || fail "Exec=$(entry Exec)"
[[ $(entry Categories) == "Science;Biology;" ]] || fail "Categories=$(entry Categories)"
[[ $(entry Icon) == "$id" ]] || fail "Icon=$(entry Icon)"
desktop_types=$(entry MimeType | tr ';' '\n' | sed '/^$/d' | sort)
[[ -n $desktop_types ]] || fail "no MimeType in the desktop entry"
for generic in text/plain application/gzip application/x-bzip application/x-bzip2 application/x-xz; do
    grep -qx "$generic" <<<"$desktop_types" && fail "the desktop entry claims $generic"
done

# MIME types: the XML as the desktop reads it, the globs, the parent type, and
# the same types in the desktop entry and the metainfo.
xml_types=$(grep -o '<mime-type type="[^"]*"' "$mimexml" | cut -d'"' -f2 | sort)
[[ $xml_types == "$desktop_types" ]] || fail "desktop entry types differ from the MIME XML"
meta_types=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort)
[[ $meta_types == "$desktop_types" ]] || fail "metainfo types differ from the MIME XML"
if have update-mime-database; then
    if out=$(XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>&1) && [[ -z $out ]]; then
        for glob in fasta fas fa fna faa ffn mfa; do
            grep -qx "50:text/x-fasta:\*\.$glob" "$share/mime/globs2" || fail "no glob *.$glob"
        done
        for glob in phy phylip; do
            grep -qx "50:text/x-phylip:\*\.$glob" "$share/mime/globs2" || fail "no glob *.$glob"
        done
        # Compressed alignments by their whole ending, as kinds of their
        # compressor's type; never a bare compression ending.
        for kind in fasta:fasta phylip:phy; do
            for packed in gzip:gz:application/gzip bzip:bz2:application/x-bzip xz:xz:application/x-xz; do
                type=application/x-${packed%%:*}-compressed-${kind%%:*}
                ending=${packed#*:}
                ending=${ending%%:*}
                grep -qx "50:$type:\*\.${kind#*:}\.$ending" "$share/mime/globs2" ||
                    fail "no glob *.${kind#*:}.$ending"
                grep -qx "$type ${packed##*:}" "$share/mime/subclasses" ||
                    fail "$type is not a kind of ${packed##*:}"
            done
        done
        grep -Eq ':\*\.(gz|bz2|xz)$' "$share/mime/globs2" && fail "a bare compression ending is claimed"
        for type in text/x-fasta text/x-phylip; do
            grep -qx "$type text/plain" "$share/mime/subclasses" ||
                fail "$type is not a kind of text/plain"
        done
    else
        fail "update-mime-database: $out"
    fi
fi

# Icons: each theme size holds a PNG of exactly that size, plus the drawing.
for size in 16 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x$size/apps/$id.png
    if [[ ! -f $png ]]; then
        fail "no ${size}px icon"
        continue
    fi
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
    [[ $width == "$size" && $height == "$size" ]] || fail "${size}px icon is ${width}x$height"
done
[[ -f $share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no scalable icon"
[[ ! -e $share/pixmaps ]] || fail "icons in the legacy pixmaps folder"

# AppStream metadata: valid, launched by the desktop entry, this release.
if have appstreamcli; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"
zcat "$share/doc/ramulo/changelog.gz" | head -1 | grep -q "^ramulo ($version) " ||
    fail "the changelog does not start with $version"

# Versions on the command line; ramulo-fasttree stays the engine's own.
for program in ramulo ramulo-quick; do
    expected=$(printf '%s (Ramulo) %s\nFastTree %s' "$program" "$version" "$engine")
    out=$("$prefix/bin/$program" --version | head -2) || fail "$program --version failed"
    [[ $out == "$expected" ]] || fail "$program --version printed: $out"
done

# FastTree's names: links beside bin/, never in it (Debian's /usr/bin/fasttree*
# stay), each answering by the name it is called under.
names=$prefix/lib/ramulo/fasttree
found=$(cd "$names" 2>/dev/null && ls -A | LC_ALL=C sort | tr '\n' ' ') || true
[[ $found == "FastTree FastTreeDbl FastTreeDblMP FastTreeMP fasttree fasttreeMP " ]] ||
    fail "lib/ramulo/fasttree holds: $found"
for name in $found; do
    link=$(readlink "$names/$name") || { fail "$name is no link"; continue; }
    [[ $link != /* ]] || fail "$name links by an absolute path: $link"
    [[ $(readlink -f "$names/$name") == "$(readlink -f "$prefix/bin/ramulo-fasttree")" ]] ||
        fail "$name leads to $(readlink -f "$names/$name")"
done
compgen -G "$prefix/bin/[fF]ast[tT]ree*" >/dev/null && fail "a FastTree name in bin/"
banner=$(OMP_NUM_THREADS=3 PATH=$names:$PATH env FastTreeDblMP -expert 2>&1) ||
    fail "FastTreeDblMP -expert failed"
banner=${banner%%$'\n'*}
[[ $banner == "Detailed usage for FastTree $engine Double precision (No SSE3), OpenMP (3 threads):" ]] ||
    fail "FastTreeDblMP on PATH printed: $banner"

# No path of the build machine in the installed programs.
for program in "$prefix"/bin/*; do
    for tree in "$source" "$build"; do
        ! grep -qaF "$tree" "$program" || fail "$(basename "$program") contains $tree"
    done
done

# With the build tree's staged resources moved away, a program in the prefix
# still finds every window resource there, and the window starts.
mv "$staged" "$hidden"
cp "$probe" "$prefix/bin/"
out=$("$prefix/bin/$(basename "$probe")" 2>&1) || fail "resource probe: $out"
[[ $out == "root $prefix/share/ramulo"* ]] || fail "resource probe found: $out"
set +e
QT_QPA_PLATFORM=offscreen timeout -k 5 4 "$prefix/bin/ramulo" >"$prefix/window.log" 2>&1
code=$?
set -e
# Still running when the time was up (124) unless it could not build itself.
[[ $code == 124 || $code == 137 ]] || fail "the installed window ended with $code"
! grep -q '^ramulo:' "$prefix/window.log" || fail "window: $(grep '^ramulo:' "$prefix/window.log")"

if ((failures)); then
    exit 1
fi
if ((${#skipped[@]})); then
    echo "SKIPPED checks: ${skipped[*]} not installed (scripts/setup.sh --tests installs them)"
    exit 77
fi
echo "all install checks passed"
