#!/usr/bin/env bash
# The Windows build, made and tested on Debian 12:
#  1. builds Qt base and ICU for Windows once (scripts/build-windows-deps.sh);
#  2. cross-builds the program and its tests into build-windows/;
#  3. deploys lorvu.exe with its DLLs, plugins, Qt's German translation and
#     the icon into build-windows/deploy/ (bin/ and share/lorvu/, the
#     installed layout), and the same DLLs and plugins beside the tests;
#  4. runs the tests under Wine on a virtual display, then the update loop
#     (scripts/windows-update-loop.sh). Exits non-zero when a test fails.
#
#   LORVU_WINDOWS_CACHE  cache of the Qt and ICU builds (default ~/.cache/lorvu-windows)
#   LORVU_WINDOWS_JOBS   parallel jobs (default 8)
#   --no-tests           build and deploy only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export LORVU_WINDOWS_CACHE="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
jobs="${LORVU_WINDOWS_JOBS:-8}"
run_tests=1
[ "${1:-}" = --no-tests ] && run_tests=0

"$root/scripts/build-windows-deps.sh"
cache="$(cd "$LORVU_WINDOWS_CACHE" && pwd)"
qt="$cache/qt"
icu="$cache/icu"
build="$root/build-windows"
triple=x86_64-w64-mingw32

# --- fixtures ---------------------------------------------------------------
# The signature and update tests' signed files, certificates and keys, made
# by their Linux builds with openssl and osslsigncode (which the Windows
# build has not), and tls_relay, the Linux program that holds the TLS side
# of the update tests' server under Wine.
host="$root/build-windows/host"
fixtures="$root/build-windows/update-fixtures"
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host" --parallel "$jobs" --target tst_code_signature tst_update tst_update_shutdown \
    bench_code_signature tls_relay >/dev/null
rm -rf "$fixtures"
(
    cd "$host/tests"
    export QT_QPA_PLATFORM=offscreen
    LORVU_SIGNATURE_EXPORT="$root/build-windows/signature-fixtures" ./tst_code_signature -silent
    LORVU_UPDATE_EXPORT="$fixtures/tst_update" ./tst_update -silent
    LORVU_UPDATE_EXPORT="$fixtures/tst_update_shutdown" ./tst_update_shutdown -silent
    LORVU_UPDATE_EXPORT="$fixtures/bench_code_signature" ../bench/bench_code_signature -iterations 1 -silent
)

# --- build ------------------------------------------------------------------
. "$root/scripts/windows-common.sh"
configure_windows "$build" -DLORVU_HOST_BUILD="$host"
cmake --build "$build" --parallel "$jobs"

# --- deployment ---------------------------------------------------------------
deploy="$build/deploy"
deploy_program "$build/bin" "$deploy"
deploy_runtime "$build/bin" "$qt/bin/Qt6Test.dll"
echo "Deployed: $deploy/bin/lorvu.exe"

[ "$run_tests" -eq 1 ] || exit 0

# --- tests under Wine -----------------------------------------------------------
# A Wine prefix of our own, and a display of our own unless one is given.
export WINEPREFIX="${LORVU_WINEPREFIX:-$cache/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A Wine server left from a run without a display would keep its desktop
# without one: start afresh.
wineserver -k >/dev/null 2>&1 || true
started_display=""
started_manager=""
if [ -z "${LORVU_WINDOWS_DISPLAY:-}" ]; then
    for n in $(seq 130 160); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        started_display=$!
        export DISPLAY=":$n"
        break
    done
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
    # Windows are activated by a window manager, as on a desktop; without
    # one, each window that a test shows waits about two seconds for it.
    openbox >/dev/null 2>&1 &
    started_manager=$!
else
    export DISPLAY="$LORVU_WINDOWS_DISPLAY"
fi
stop_display() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$started_manager" ] && kill "$started_manager" 2>/dev/null || true
    [ -n "$started_display" ] && kill "$started_display" 2>/dev/null || true
}
trap stop_display EXIT
wineboot --init >/dev/null 2>&1 || true

status=0
# Wine shares one server per prefix; the tests run one after the other.
ctest --test-dir "$build" --output-on-failure -j1 || status=$?

# --- the update loop under Wine -------------------------------------------------
# Two releases of the real program made by scripts/release.sh, installed,
# updated through the program's own hand-over and uninstalled, in a Wine
# prefix, a private network and a display of their own.
"$root/scripts/windows-update-loop.sh" || status=$?
exit "$status"
