#!/usr/bin/env bash
# The installed program, moved after installing and started through bin/vastelle from another
# folder, under Xvfb with a window manager: it opens a photograph, enlarges it with the default
# bundled model (Alt+U) and saves the proposed name (Alt+S, Enter). A result four times the size
# shows the model list was filled from the installed models.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
build=$1 photo=$2
work=$(mktemp -d)
app_pid=0 wm_pid=0 xvfb_pid=0
trap 'kill $app_pid $wm_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
# Settings of its own: a model chosen earlier by whoever runs the tests must not be the one used.
export XDG_CONFIG_HOME=$work/config
cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved prefix"
mkdir "$work/photos"
cp "$photo" "$work/photos/photo.png"

start_xvfb
openbox >/dev/null 2>&1 &
wm_pid=$!

# Polls up to $1 tenths of a second for the command that follows.
wait_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        kill -0 $app_pid 2>/dev/null || { echo "program ended early"; cat "$work/log"; exit 1; }
        sleep 0.1
    done
    return 1
}
window_named() { xdotool search --name "$1" >/dev/null 2>&1; }

(cd / && exec "$work/moved prefix/bin/vastelle" "$work/photos/photo.png") >"$work/log" 2>&1 &
app_pid=$!
wait_for 200 window_named "Vastelle — photo.png" || { echo "no window"; cat "$work/log"; exit 1; }
main=$(xdotool search --name "Vastelle — photo.png" | head -1)
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5
xdotool key --window "$main" alt+u

# Save As is enabled once the result is there.
saved=$work/photos/photo_FSRCNN_x4.png
for _ in $(seq 120); do
    window_named "Save As" && break
    xdotool key --window "$main" alt+s
    sleep 0.5
done
wait_for 50 window_named "Save As" || { echo "no Save As dialog: no result"; cat "$work/log"; exit 1; }
sleep 0.5
xdotool key Return
wait_for 200 test -s "$saved" || { echo "nothing saved"; ls -la "$work/photos"; exit 1; }
sleep 0.5
want=$(identify -format '%[fx:w*4]x%[fx:h*4]' "$photo")
got=$(identify -format '%wx%h' "$saved")
[ "$got" = "$want" ] || { echo "saved $got, expected $want"; exit 1; }
echo "installed program enlarged $photo to $got with the default model"
