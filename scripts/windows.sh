#!/usr/bin/env bash
# The Windows build, made and tested on Debian 12:
#  1. builds Qt base and ICU for Windows once (scripts/build-windows-deps.sh);
#  2. cross-builds the program and its tests into build-windows/;
#  3. deploys lorvu.exe with its DLLs, plugins, Qt's German translation and
#     the icon into build-windows/deploy/ (bin/ and share/lorvu/, the
#     installed layout), and the same DLLs and plugins beside the tests;
#  4. runs the tests under Wine on a virtual display of their own, then the
#     update loop (scripts/windows-update-loop.sh). Exits non-zero when a
#     test fails.
#
#   LORVU_WINDOWS_CACHE  cache of the Qt and ICU builds (default ~/.cache/lorvu-windows)
#   LORVU_WINDOWS_JOBS   parallel jobs (default: LORVU_JOBS, else every core)
#   LORVU_WINEPREFIX     the tests' Wine prefix (default build-windows/wineprefix)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/windows-common.sh"
usage() { echo "usage: scripts/windows.sh [--no-tests]   (--no-tests: build and deploy only)"; }
run_tests=1
for arg in "$@"; do
    case "$arg" in
    --no-tests) run_tests=0 ;;
    -h | --help) usage && exit 0 ;;
    *) echo "scripts/windows.sh: unknown argument '$arg'" >&2 && usage >&2 && exit 2 ;;
    esac
done
export LORVU_WINDOWS_JOBS="${LORVU_WINDOWS_JOBS:-$lorvu_jobs}"
jobs="$LORVU_WINDOWS_JOBS"
build="$root/build-windows"
host="$root/build"
# Every Wine process of this run, the Wine server included, is this
# prefix's: other runs' servers are not touched.
export WINEPREFIX="${LORVU_WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

use_windows_cache
"$root/scripts/setup-debian.sh"

# --- fixtures ---------------------------------------------------------------
# The signature and update tests' signed files, certificates and keys, made
# by their Linux builds with openssl and osslsigncode (which the Windows
# build has not), and tls_relay, the Linux program that holds the TLS side
# of the update tests' server under Wine. The Linux build is the one that
# scripts/test.sh makes.
fixtures="$build/update-fixtures"
(cd "$root" && cmake --preset linux >/dev/null)
cmake --build "$host" --parallel "$jobs" --target tst_code_signature tst_update tst_update_shutdown \
    bench_code_signature tls_relay >/dev/null
rm -rf "$fixtures"
(
    cd "$host/tests"
    export QT_QPA_PLATFORM=offscreen
    LORVU_SIGNATURE_EXPORT="$build/signature-fixtures" ./tst_code_signature -silent
    LORVU_UPDATE_EXPORT="$fixtures/tst_update" ./tst_update -silent
    LORVU_UPDATE_EXPORT="$fixtures/tst_update_shutdown" ./tst_update_shutdown -silent
    LORVU_UPDATE_EXPORT="$fixtures/bench_code_signature" ../bench/bench_code_signature -iterations 1 -silent
)

# --- build and deployment -----------------------------------------------------
configure_windows "$build" -DLORVU_HOST_BUILD="$host"
cmake --build "$build" --parallel "$jobs"
deploy="$build/deploy"
deploy_program "$build/bin" "$deploy"
deploy_runtime "$build/bin" "$qt/bin/Qt6Test.dll"
echo "Deployed: $deploy/bin/lorvu.exe"

[ "$run_tests" -eq 1 ] || exit 0

# --- tests under Wine -----------------------------------------------------------
# The prefix is made without a display, then its server ends: the tests'
# server starts on their display (a server keeps the desktop it began with).
unset DISPLAY
wineserver -k >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1 || true
# The program asks for Arial, and Wine's own fonts are Tahoma's stand-in and
# a serif fallback: the metric twins that Debian has give Windows' widths,
# through GDI's replacement table, and for DirectWrite (Qt 6.8) as a font of
# Arial's name in the prefix's font folder.
for font in "Arial=Liberation Sans" "Tahoma=DejaVu Sans"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" /t REG_SZ /d "${font#*=}" /f >/dev/null
done
"$root/scripts/wine-arial.py" "$WINEPREFIX/drive_c/windows/Fonts" | while IFS='=' read -r name file; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v "$name" /t REG_SZ /d "$file" /f >/dev/null
done
wineserver -w
# Wine shares one server per prefix: the tests run one after the other, on
# a virtual display with a window manager, as on a desktop (without one,
# each window that a test shows waits about two seconds to be activated).
status=0
(cd "$root" && "$root/tests/with_window_manager.sh" ctest --preset windows) || status=$?

# --- the update loop under Wine -------------------------------------------------
# Two releases of the real program made by scripts/release.sh, installed,
# updated through the program's own hand-over and uninstalled, in a Wine
# prefix, a private network and a display of their own.
"$root/scripts/windows-update-loop.sh" || status=$?
exit "$status"
