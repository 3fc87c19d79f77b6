#!/usr/bin/env bash
# Builds the Debian package with cpack into a temporary folder and checks its control fields,
# its contents and what lintian says of it (no errors).
set -euo pipefail
build=$1 id=$2 version=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$out/vastelle_${version}_amd64.deb
[ -f "$deb" ] || { echo "no $deb"; ls "$out"; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vastelle ] || fail "Package $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section $(field Section)"
grep -q "qt6-xdgdesktopportal-platformtheme" <<<"$(field Recommends)" || fail "Recommends $(field Recommends)"
# Dependencies come from dpkg-shlibdeps: the libraries the program links, with versions.
depends=$(field Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libopencv-core406 \
    libopencv-imgcodecs406 libopencv-dnn406 libheif1 libexiv2-27 liblcms2-2 libdnnl2; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$package" ||
        fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb -c "$deb")
expect() { grep -qE "$1" <<<"$contents" || fail "contents lack $1"; }
expect ' root/root .* \./usr/bin/vastelle -> \.\./lib/vastelle/Vastelle$'
expect '^-rwxr-xr-x root/root .* \./usr/lib/vastelle/Vastelle$'
expect ' root/root .* \./usr/bin/vastelle-cli -> \.\./lib/vastelle/vastelle-cli$'
expect '^-rwxr-xr-x root/root .* \./usr/lib/vastelle/vastelle-cli$'
expect ' \./usr/lib/vastelle/models/FSRCNN_x4\.pb$'
expect ' \./usr/lib/vastelle/codecs/libvastelle-codecs\.so$'
expect ' \./usr/lib/vastelle/codecs/libvastelle-opencv-codecs\.so$'
expect ' \./usr/lib/vastelle/licenses -> \.\./\.\./share/doc/vastelle$'
expect " \./usr/share/applications/$id\.desktop$"
expect " \./usr/share/metainfo/$id\.metainfo\.xml$"
expect " \./usr/share/icons/hicolor/scalable/apps/$id\.svg$"
expect " \./usr/share/icons/hicolor/48x48/apps/$id\.png$"
expect ' \./usr/share/doc/vastelle/copyright$'
expect ' \./usr/share/man/man1/vastelle\.1\.gz$'
expect ' \./usr/share/man/man1/vastelle-cli\.1\.gz$'
models=$(grep -c ' \./usr/lib/vastelle/models/.*\.pb$' <<<"$contents" || true)
[ "$models" -eq "$(ls "$(dirname "$0")/../../res/models/"*.pb | wc -l)" ] || fail "$models models in the package"
outside=$(awk '{print $6}' <<<"$contents" | grep -vE '^\./(usr/?|usr/(bin|lib|share)(/.*)?|)$' || true)
[ -z "$outside" ] || fail "files outside /usr/{bin,lib,share}: $outside"

# Nothing to run at install or removal: a removed package leaves nothing behind.
dpkg-deb -e "$deb" "$out/control"
scripts=$(cd "$out/control" && ls preinst postinst prerm postrm 2>/dev/null || true)
[ -z "$scripts" ] || fail "maintainer scripts: $scripts"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || {
    fail "lintian reports errors"
}
cat "$out/lintian.log"
[ $status -eq 0 ] && echo "package $(basename "$deb") as intended"
exit $status
