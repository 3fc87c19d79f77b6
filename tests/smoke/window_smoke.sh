#!/usr/bin/env bash
# Starts the real program under Xvfb with an image and checks that its window appears with the
# image's name in the caption.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
exe=$1
work=$(mktemp -d)
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
app_pid=0
xvfb_pid=0
start_xvfb
/usr/bin/convert -size 320x200 gradient:navy-orange "$work/smoke image.png"
"$exe" "$work/smoke image.png" >"$work/log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q "Vastelle — smoke image.png"; then
        echo "window appeared"
        exit 0
    fi
    if ! kill -0 $app_pid 2>/dev/null; then
        echo "program ended early"; cat "$work/log"; exit 1
    fi
    sleep 0.2
done
echo "no window"; cat "$work/log"; xwininfo -root -tree || true
exit 1
