#!/usr/bin/env bash
# The manual page's several-hosts example is the README's recipe (which several_hosts.sh runs),
# word for word once roff's escapes are undone.
#   man_matches_readme.sh <README.md> <vastelle-cli.1.in>
set -euo pipefail
readme=$(awk '/<!-- several hosts recipe/ { on = 1; next }
              on && /^```/ { if (inside) exit; inside = 1; next }
              inside { print }' "$1")
manual=$(awk '/several hosts recipe/ { on = 1; next }
              on && /^\.fi/ { exit }
              on { print }' "$2" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g')
[ -n "$readme" ] || { echo "no recipe in $1"; exit 1; }
[ -n "$manual" ] || { echo "no recipe in $2"; exit 1; }
if [ "$readme" != "$manual" ]; then
    echo "README:"; echo "$readme"; echo "manual page:"; echo "$manual"
    exit 1
fi
echo "the manual page's recipe is the README's"
