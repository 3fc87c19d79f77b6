# Sourced by test scripts that start the real program: start_xvfb starts a private X server on a
# free-looking display, exports DISPLAY for it (Qt's offscreen platform off) and sets xvfb_pid for
# the caller's clean-up.
start_xvfb() {
    local display=:$((90 + RANDOM % 400))
    Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    unset QT_QPA_PLATFORM
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
