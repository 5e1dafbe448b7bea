#!/usr/bin/env bash
# Builds the Windows forms of ICU and Qt base once, from Debian's own source
# packages of the versions the Linux build uses, into a cache folder outside
# the checkout. A finished stage leaves a stamp that records what it was
# built from (the Debian release, the ICU and Qt versions); a stage whose
# stamp records anything else is built again, and so is every stage after it.
#
# Several runs may share one cache: each holds a shared lock on it while it
# uses it, and a run that must build waits until it holds the lock alone.
# A caller that keeps the cache's lock file open on descriptor 9 keeps the
# shared lock after this script ends (scripts/windows.sh does).
#
#   --check              only tell, by the exit status, whether the cache is
#                        built for what is installed (0) or would be built (1)
#   LORVU_WINDOWS_CACHE  cache folder (default ~/.cache/lorvu-windows)
#   LORVU_WINDOWS_JOBS   parallel jobs (default: LORVU_JOBS, else every core)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
usage() { echo "usage: scripts/build-windows-deps.sh [--check]"; }
check_only=0
for arg in "$@"; do
    case "$arg" in
    --check) check_only=1 ;;
    -h | --help) usage && exit 0 ;;
    *) echo "scripts/build-windows-deps.sh: unknown argument '$arg'" >&2 && usage >&2 && exit 2 ;;
    esac
done
cache="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
jobs="${LORVU_WINDOWS_JOBS:-$lorvu_jobs}"

# --- packages ---------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix wine wine64 xvfb
    # a window manager for that display: without one, every window that a
    # test shows under Wine waits about two seconds to be activated
    openbox
    # the window-system test's input and window state through the X server
    xdotool x11-utils wmctrl
    # Wine's own stand-ins for the Windows fonts, and the metric twins of
    # Arial and the others that the test prefix maps them to
    fonts-wine fonts-liberation2 fonts-dejavu-core
    dpkg-dev xz-utils ca-certificates python3 cmake ninja-build make util-linux
    # host tools (moc, rcc, uic) and the German Qt translation
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    libicu-dev nlohmann-json3-dev
)

# --- what the stages are built from -------------------------------------------
# The installed Linux build's versions (once the packages are there).
installed_versions() {
    icu_version="$(debian_source_version "$debian_icu_package")" &&
        qt_version="$(debian_source_version "$debian_qt_package")"
}
[ -n "$debian_release" ] || { echo "Cannot tell the Debian release from /etc/os-release" >&2; exit 1; }
built_from() {
    echo "debian=$debian_release"
    case "$1" in
    source-icu | icu-native | icu-windows) echo "icu=$icu_version" ;;
    source-qt6-base) echo "qt6-base=$qt_version" ;;
    qt-windows) echo "icu=$icu_version" && echo "qt6-base=$qt_version" ;;
    *) echo "unknown stage $1" >&2 && exit 1 ;;
    esac
}
stages=(source-icu source-qt6-base icu-native icu-windows qt-windows)
# Earlier forms of this script left empty stamps. Such a stage counts as
# built from the installed versions when the source package in the cache is
# theirs and what the stage built names the same upstream version, so that a
# cache that is right is not built again.
upstream() {
    local v="${1#*:}"
    v="${v%-*}"
    echo "${v%+dfsg*}"
}
has_source() { [ -e "$cache/src/$1/${1}_${2#*:}.dsc" ]; }
empty_stamp_holds() {
    case "$1" in
    source-icu) has_source icu "$icu_version" ;;
    source-qt6-base) has_source qt6-base "$qt_version" ;;
    icu-native)
        has_source icu "$icu_version" &&
            grep -qx "VERSION = $(upstream "$icu_version")" "$cache/build/icu-native/icudefs.mk" 2>/dev/null
        ;;
    icu-windows)
        has_source icu "$icu_version" &&
            grep -qx "Version: $(upstream "$icu_version")" "$cache/icu/lib/pkgconfig/icu-uc.pc" 2>/dev/null
        ;;
    qt-windows)
        has_source icu "$icu_version" && has_source qt6-base "$qt_version" &&
            grep -qxF "set(PACKAGE_VERSION \"$(upstream "$qt_version")\")" \
                "$cache/qt/lib/cmake/Qt6/Qt6ConfigVersion.cmake" 2>/dev/null
        ;;
    *) return 1 ;;
    esac
}
current() {
    local stamp="$cache/stamps/$1"
    [ -e "$stamp" ] || return 1
    if [ ! -s "$stamp" ]; then
        empty_stamp_holds "$1"
        return
    fi
    [ "$(cat "$stamp")" = "$(built_from "$1")" ]
}
# Under the lock: empty stamps that hold are written out in full.
fill_empty_stamps() {
    local s
    for s in "${stages[@]}"; do
        if [ -e "$cache/stamps/$s" ] && [ ! -s "$cache/stamps/$s" ] && empty_stamp_holds "$s"; then
            built_from "$s" >"$cache/stamps/$s.new" && mv "$cache/stamps/$s.new" "$cache/stamps/$s"
        fi
    done
}
all_current() {
    local s
    for s in "${stages[@]}"; do current "$s" || return 1; done
}
stamp() {
    built_from "$1" >"$cache/stamps/$1"
    echo "Built $1 ($((SECONDS / 60)) min $((SECONDS % 60)) s so far)"
}
# A stage that is built again takes the ones that use it with it.
stale() {
    local s
    for s in "$@"; do rm -f "$cache/stamps/$s"; done
}

if [ "$check_only" -eq 1 ]; then
    installed_versions 2>/dev/null && [ -d "$cache/stamps" ] && all_current
    exit
fi
mkdir -p "$cache/stamps" "$cache/src" "$cache/build"
cache="$(cd "$cache" && pwd)"
echo "Windows build cache: $cache"
"$root/scripts/setup-debian.sh" "${packages[@]}"
installed_versions

# --- the lock -------------------------------------------------------------------
if ! { true >&9; } 2>/dev/null; then
    exec 9>>"$cache/lock"
fi
flock -s 9
fill_empty_stamps
if all_current; then
    echo "Qt for Windows:  $cache/qt"
    echo "ICU for Windows: $cache/icu"
    exit 0
fi
echo "Waiting until no other run uses $cache ..."
flock -x 9
trap 'flock -s 9' EXIT

# --- sources ----------------------------------------------------------------
# A private deb-src list and private apt state: the machine's apt
# configuration, lists and caches stay untouched.
apt="$cache/apt"
apt_opts=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache"
    -o "Dir::State::status=/var/lib/dpkg/status"
)
fetch_source() {
    local name="$1" version="$2"
    current "source-$name" && return
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    # Fresh lists each time: the version may be an update newer than the
    # lists of an earlier fetch.
    debian_source_lines >"$apt/sources.list"
    apt-get "${apt_opts[@]}" update -qq
    rm -rf "$cache/src/$name"
    mkdir -p "$cache/src/$name"
    (cd "$cache/src/$name" && apt-get "${apt_opts[@]}" source -qq "$name=$version")
    stamp "source-$name"
}
current source-icu || stale icu-native icu-windows qt-windows
current source-qt6-base || stale qt-windows
fetch_source icu "$icu_version"
fetch_source qt6-base "$qt_version"
src_dir() { find "$cache/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }
icu_src="$(src_dir icu)/source"
qt_src="$(src_dir qt6-base)"

# --- ICU --------------------------------------------------------------------
# The cross build needs the tools of a native build of the same tree.
icu_native="$cache/build/icu-native"
if ! current icu-native; then
    stale icu-windows qt-windows
    rm -rf "$icu_native" && mkdir -p "$icu_native"
    (cd "$icu_native" && "$icu_src/configure" --disable-tests --disable-samples \
        --disable-extras >/dev/null && make -j"$jobs" >/dev/null)
    stamp icu-native
fi
icu_prefix="$cache/icu"
if ! current icu-windows; then
    stale qt-windows
    build="$cache/build/icu-windows"
    rm -rf "$build" "$icu_prefix" && mkdir -p "$build"
    (cd "$build" && CC=$mingw_triple-gcc-posix CXX=$mingw_gxx \
        AR=$mingw_triple-ar RANLIB=$mingw_triple-ranlib CFLAGS=-O2 CXXFLAGS=-O2 \
        "$icu_src/configure" --host=$mingw_triple --with-cross-build="$icu_native" \
        --prefix="$icu_prefix" --disable-tests --disable-samples --disable-extras \
        --disable-tools --with-data-packaging=library >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
    rm -rf "$build"
    stamp icu-windows
fi

# --- Qt base ----------------------------------------------------------------
qt_prefix="$cache/qt"
if ! current qt-windows; then
    build="$cache/build/qt-windows"
    rm -rf "$build" "$qt_prefix" && mkdir -p "$build"
    # No wintab in Debian's tree: no tablet events. The Windows platform
    # plugin needs OpenGL, so dynamic. TLS through Schannel, not OpenSSL.
    cmake -S "$qt_src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DLORVU_WINDOWS_PREFIXES="$icu_prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH="$(qt_host_query QT_HOST_PREFIX)" \
        -DQT_HOST_PATH_CMAKE_DIR="$(qt_host_query QT_INSTALL_LIBS)/cmake" \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_tabletevent=OFF \
        -DINPUT_opengl=dynamic \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
        -DFEATURE_icu=ON -DICU_ROOT="$icu_prefix" \
        -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
        -DFEATURE_system_md4c=OFF >/dev/null
    cmake --build "$build" --parallel "$jobs"
    cmake --install "$build" >/dev/null
    rm -rf "$build"
    stamp qt-windows
fi

echo "Qt for Windows:  $qt_prefix"
echo "ICU for Windows: $icu_prefix"
