#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a window manager, as
# on a desktop: window frames, activation and stacking are the window
# system's, not the offscreen platform's. A display that cannot be started
# is a failure, never a run on the caller's display, and so is a display
# that ends before the command does.
set -euo pipefail
for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "with_window_manager: $tool is not installed" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb="" wm=""
stop() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT
# Xvfb picks a free display itself and names it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
[ -s "$work/display" ] || { echo "with_window_manager: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable --startup "touch $work/ready" >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; kill -0 "$wm" 2>/dev/null || break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "with_window_manager: openbox did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
# A display that went away under the command leaves its results worthless.
kill -0 "$xvfb" 2>/dev/null || { echo "with_window_manager: Xvfb ended while the command ran" >&2; cat "$work/xvfb.log" >&2; exit 1; }
exit "$status"
