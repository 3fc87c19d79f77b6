#!/usr/bin/env bash
# Runs the README's recipe for several hosts as written, with this machine as the only host
# (--sshlogin :), then again to show that a restart skips what is done.
#   several_hosts.sh <README.md> <folder of vastelle-cli>
set -euo pipefail
readme=$1
export PATH="$(cd "$2" && pwd):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

recipe=$(awk '/<!-- several hosts recipe/ { on = 1; next }
              on && /^```/ { if (inside) exit; inside = 1; next }
              inside { print }' "$readme")
[ -n "$recipe" ] || { echo "no recipe in $readme"; exit 1; }
recipe=$(sed -E 's/--sshlogin [^ ]+/--sshlogin :/' <<<"$recipe")
echo "recipe: $recipe"

cd "$work"
mkdir photos
for name in a b c; do
    /usr/bin/convert -size 24x20 plasma:fractal "photos/$name.jpg"
done

bash -c "$recipe" </dev/null
for name in a b c; do
    [ -s "out/${name}_EDSR_x4.jpg" ] || { echo "missing out/${name}_EDSR_x4.jpg"; exit 1; }
done

# A restart leaves finished outputs alone and makes only what is missing.
before=$(stat -c '%i %Y' out/a_EDSR_x4.jpg)
rm out/b_EDSR_x4.jpg
bash -c "$recipe" </dev/null
[ "$(stat -c '%i %Y' out/a_EDSR_x4.jpg)" = "$before" ] || { echo "a was redone"; exit 1; }
[ -s out/b_EDSR_x4.jpg ] || { echo "b was not redone"; exit 1; }
[ "$(ls out | wc -l)" = 3 ] || { ls out; exit 1; }
echo "several-hosts recipe: ok"
