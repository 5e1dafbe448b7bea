#!/usr/bin/env bash
# The update loop under Wine with the real program (tests/tst_update_loop.cpp):
# a 1.3 and a 1.4 release made by scripts/release.sh with a test certificate,
# installed, updated through the program's own hand-over, refused when
# tampered with or signed by another publisher, and uninstalled, in a fresh
# Wine prefix. Prints what it checked; exits non-zero when a step fails.
#
# It runs in a private network and mount namespace: loopback only, and an
# /etc/hosts of its own that sends the program's download host to 127.0.0.1,
# where the test's HTTPS server listens on 443. Nothing leaves the machine.
#
# scripts/windows.sh runs it after the tests; by hand it runs after
# scripts/windows.sh --no-tests. It shows its windows on a virtual display of
# its own, with openbox as the window manager, which no earlier test has
# touched. LORVU_LOOP_SHOTS names a folder for screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
[ $# -eq 0 ] || { echo "usage: scripts/windows-update-loop.sh (no arguments)" >&2; exit 2; }
build="$root/build-windows"
host="$root/build"
work="$build/update-loop"

"$root/scripts/setup-debian.sh" xdotool iproute2 util-linux nsis osslsigncode xvfb openbox
[ -n "${LORVU_LOOP_SHOTS:-}" ] && "$root/scripts/setup-debian.sh" imagemagick
(cd "$root" && cmake --preset linux >/dev/null)
cmake --build "$host" --parallel "${LORVU_WINDOWS_JOBS:-$lorvu_jobs}" --target tst_update_loop >/dev/null
[ -e "$build/bin/pe_probe.exe" ] || cmake --build "$build" --target pe_probe >/dev/null
mkdir -p "$work"
# Whatever of its Wine is left, were the test to end early.
trap 'WINEPREFIX="$work/wineprefix" wineserver -k >/dev/null 2>&1 || true' EXIT

# As root, or as root of a user namespace of its own.
map_root=()
[ "$(id -u)" -eq 0 ] || map_root=(--map-root-user)
started=$SECONDS
status=0
# The display starts inside the private network as well: its clients there
# reach it by its abstract socket, which is the namespace's own. Its socket
# file in /tmp is not: an X server starting in another namespace may take
# that name over, and the display was then gone for the test.
LORVU_LOOP_WORK="$work" LORVU_PE_PROBE="$build/bin/pe_probe.exe" QTEST_FUNCTION_TIMEOUT=3600000 \
    unshare "${map_root[@]}" --net --mount sh -c '
        set -e
        ip link set lo up
        printf "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 downloads.lorvu.example\n" >"$LORVU_LOOP_WORK/hosts"
        mount --bind "$LORVU_LOOP_WORK/hosts" /etc/hosts
        exec "$0" "$@"' "$root/tests/with_window_manager.sh" "$host/tests/tst_update_loop" || status=$?
echo "The update loop under Wine took $((SECONDS - started)) s."
exit "$status"
