#!/usr/bin/env bash
# The Windows build, made and tested on Debian 12:
#  1. builds Qt base and ICU for Windows once (scripts/build-windows-deps.sh);
#  2. cross-builds the program and its tests into build-windows/;
#  3. deploys lorvu.exe with its DLLs, plugins, Qt's German translation and
#     the icon into build-windows/deploy/ (bin/ and share/lorvu/, the
#     installed layout), and the same DLLs and plugins beside the tests;
#  4. runs the tests under Wine on a virtual display of their own. Exits
#     non-zero when a test fails.
#
#   LORVU_WINDOWS_CACHE  cache of the Qt and ICU builds (default ~/.cache/lorvu-windows)
#   LORVU_WINDOWS_JOBS   parallel jobs (default: LORVU_JOBS, else every core)
#   LORVU_WINEPREFIX     the tests' Wine prefix (default build-windows/wineprefix)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
usage() { echo "usage: scripts/windows.sh [--no-tests]   (--no-tests: build and deploy only)"; }
run_tests=1
for arg in "$@"; do
    case "$arg" in
    --no-tests) run_tests=0 ;;
    -h | --help) usage && exit 0 ;;
    *) echo "scripts/windows.sh: unknown argument '$arg'" >&2 && usage >&2 && exit 2 ;;
    esac
done
cache="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
export LORVU_WINDOWS_CACHE="$cache" LORVU_WINDOWS_JOBS="${LORVU_WINDOWS_JOBS:-$lorvu_jobs}"
jobs="$LORVU_WINDOWS_JOBS"
build="$root/build-windows"
host="$root/build"
# Every Wine process of this run, the Wine server included, is this
# prefix's: other runs' servers are not touched.
export WINEPREFIX="${LORVU_WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A shared lock on the cache for the whole run, so that nobody rebuilds it
# while this run builds against it and runs its DLLs.
exec 9>>"$cache/lock"
"$root/scripts/build-windows-deps.sh"
"$root/scripts/setup-debian.sh"
qt="$cache/qt"
icu="$cache/icu"
# The Linux Qt's tools, for the preset.
LORVU_QT_HOST_PATH="$(qt_host_query QT_HOST_PREFIX)"
LORVU_QT_HOST_CMAKE_DIR="$(qt_host_query QT_INSTALL_LIBS)/cmake"
export LORVU_QT_HOST_PATH LORVU_QT_HOST_CMAKE_DIR

# --- fixtures ---------------------------------------------------------------
# The signature and update tests' signed files, certificates and keys, made
# by their Linux builds with openssl and osslsigncode (which the Windows
# build has not), and tls_relay, the Linux program that holds the TLS side
# of the update tests' server under Wine. The Linux build is the one that
# scripts/test.sh makes.
fixtures="$build/update-fixtures"
cmake --preset linux >/dev/null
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

# --- build ------------------------------------------------------------------
# Every program in one folder, so that one set of DLLs serves them all.
cmake --preset windows >/dev/null
cmake --build "$build" --parallel "$jobs"

# --- deployment ---------------------------------------------------------------
# What windeployqt would put beside the program: the Qt, ICU and compiler
# runtime DLLs, the plugins that a widgets program with TLS needs, and Qt's
# German texts. Copied each time: an older file must not stay.
gcc_dir="$(dirname "$($mingw_gxx -print-libgcc-file-name)")"
icu_major="$(debian_source_version "$debian_icu_package")"
icu_major="${icu_major%%.*}"
runtime_dlls=(
    "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll"
    "$qt/bin/Qt6Network.dll" "$qt/bin/Qt6Test.dll"
    "$icu/bin/icuuc$icu_major.dll" "$icu/bin/icuin$icu_major.dll" "$icu/bin/icudt$icu_major.dll"
    "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll"
    "/usr/$mingw_triple/lib/libwinpthread-1.dll"
)
plugins=(platforms/qwindows.dll imageformats/qico.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll)
deploy_runtime() {
    local dir="$1"
    mkdir -p "$dir/translations"
    cp "${runtime_dlls[@]}" "$dir/"
    for p in "${plugins[@]}"; do
        mkdir -p "$dir/$(dirname "$p")"
        cp "$qt/plugins/$p" "$dir/$p"
    done
    cp "$(qt_host_query QT_INSTALL_TRANSLATIONS)/qtbase_de.qm" "$dir/translations/"
}
deploy="$build/deploy"
rm -rf "$deploy"
mkdir -p "$deploy/bin" "$deploy/share/lorvu"
cp "$build/bin/lorvu.exe" "$build/bin/lorvu-fetch.exe" "$deploy/bin/"
deploy_runtime "$deploy/bin"
cp "$root/resources/lorvu.ico" "$deploy/share/lorvu/"
deploy_runtime "$build/bin"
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
# a serif fallback: the metric twins that Debian has give Windows' widths.
for font in "Arial=Liberation Sans" "Tahoma=DejaVu Sans"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" /t REG_SZ /d "${font#*=}" /f >/dev/null
done
wineserver -w
# Wine shares one server per prefix: the tests run one after the other, on
# a virtual display with a window manager, as on a desktop (without one,
# each window that a test shows waits about two seconds to be activated).
cd "$root"
"$root/tests/with_window_manager.sh" ctest --preset windows
