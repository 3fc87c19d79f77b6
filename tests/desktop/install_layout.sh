#!/usr/bin/env bash
# Installs into a temporary prefix and checks the layout: the program with its models and
# licences in a private folder, the bin/ link to it, and the desktop data, each validated by
# the desktop's own tools.
set -euo pipefail
build=$1 source=$2 id=$3 version=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAIL: $*"; status=1; }
private=$prefix/lib/vastelle

# The program and the link that starts it; the link is relative, so the tree can move.
[ -x "$private/Vastelle" ] && [ -f "$private/Vastelle" ] || fail "no program in lib/vastelle"
link=$(readlink "$prefix/bin/vastelle" || true)
[ "$link" = ../lib/vastelle/Vastelle ] || fail "bin/vastelle links to '$link'"
[ "$(readlink -f "$prefix/bin/vastelle")" = "$(readlink -f "$private/Vastelle")" ] ||
    fail "bin/vastelle does not reach the program"

# Every bundled model, and nothing else, beside the program.
diff <(cd "$source/res/models" && ls -- *.pb) <(cd "$private/models" && ls) ||
    fail "installed models differ from res/models"

# The licences, found from the program's folder as the About box says.
[ -d "$private/licenses" ] && [ -L "$private/licenses" ] || fail "no licenses folder beside the program"
[ "$(readlink -f "$private/licenses")" = "$(readlink -f "$prefix/share/doc/vastelle")" ] ||
    fail "licenses is not share/doc/vastelle"
for f in copyright LICENSE OpenCV-LICENSE Qt-LGPL-NOTICE MODEL-DATA changelog.gz; do
    [ -s "$private/licenses/$f" ] || fail "licenses/$f missing or empty"
done
grep -q "GNU GENERAL PUBLIC LICENSE" "$private/licenses/LICENSE" || fail "LICENSE is not the GPL"
grep -q "Apache License" "$private/licenses/OpenCV-LICENSE" || fail "OpenCV-LICENSE lacks the Apache text"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$private/licenses/Qt-LGPL-NOTICE" ||
    fail "Qt-LGPL-NOTICE lacks the LGPL text"
tail -n +2 "$source/tools/data/manifest.tsv" | cut -f3 | while read -r photo; do
    grep -qF "$photo" "$private/licenses/MODEL-DATA" || echo "FAIL: MODEL-DATA lacks $photo"
done | grep . && status=1
gzip -t "$private/licenses/changelog.gz" || fail "changelog.gz is not gzip"
gzip -t "$prefix/share/man/man1/vastelle.1.gz" || fail "no manual page"

# Menu entry and metainfo, as the desktop's validators see them.
desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=vastelle %F' "$desktop" || fail "Exec line"
grep -qx "Icon=$id" "$desktop" || fail "Icon line"
grep -q '^Categories=.*RasterGraphics;' "$desktop" || fail "Categories"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release entry for $version"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"

# Icons: the scalable mark and PNGs of every size, with transparent corners and the logo's
# orange core in the middle; the 64-pixel PNG matches the SVG drawn by librsvg.
icons=$prefix/share/icons/hicolor
svg=$icons/scalable/apps/$id.svg
[ -s "$svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x$size/apps/$id.png
    got=$(identify -format '%wx%h %[channels]' "$png" 2>/dev/null || true)
    [ "$got" = "${size}x$size srgba" ] || fail "$png is '$got'"
    corner=$(convert "$png" -format '%[fx:int(255*u.a)]' info:)
    [ "$corner" -lt 16 ] || fail "$png corner alpha $corner"
    core=$(convert "$png" -format "%[fx:int(255*p{$((size / 2)),$((size / 2))}.r)],%[fx:int(255*p{$((size / 2)),$((size / 2))}.g)]" info:)
    [ "$core" = "229,138" ] || fail "$png centre is $core, not the orange core"
done
rsvg-convert -w 64 -h 64 "$svg" -o "$prefix/svg64.png"
# (compare exits 1 when the pictures differ at all.)
difference=$({ compare -metric RMSE "$prefix/svg64.png" "$icons/64x64/apps/$id.png" null: 2>&1 || true; } |
    sed 's/.*(\(.*\))/\1/')
awk -v d="$difference" 'BEGIN { exit !(d < 0.05) }' || fail "SVG and PNG icons differ (RMSE $difference)"

[ $status -eq 0 ] && echo "install layout as intended"
exit $status
