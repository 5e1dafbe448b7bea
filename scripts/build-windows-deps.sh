#!/usr/bin/env bash
# Builds the Windows forms of ICU and Qt base once, from Debian's own source
# packages, into a cache folder outside the checkout: ICU of the version that
# the Linux build uses (Debian 12's), Qt base 6.8 LTS from Debian 13 (the
# newest revision of that release, its updates and its security fixes, and
# the fixes in scripts/patches), with Qt's host tools of the same source and
# its German texts from the matching translations. A finished stage leaves a
# stamp that records what it was built from (the releases and the source
# versions); a stage whose stamp records anything else is built again, and so
# is every stage after it.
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
. "$root/scripts/windows-common.sh"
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
    # which gives Liberation Sans Arial's name for DirectWrite (scripts/wine-arial.py)
    python3-fonttools
    dpkg-dev xz-utils bzip2 patch ca-certificates python3 cmake ninja-build make g++ util-linux
    # lrelease, for Qt's German texts (its .qm format is the same in 6.4 and 6.8)
    qt6-l10n-tools
    libicu-dev nlohmann-json3-dev
    # whose stubs make a release's installer and uninstaller, which its bill
    # of materials names
    nsis
)

# --- what the stages are built from -------------------------------------------
[ -n "$debian_release" ] || { echo "Cannot tell the Debian release from /etc/os-release" >&2; exit 1; }
apt="$cache/apt"
# Private apt state, one for each release: the machine's apt configuration,
# lists and caches stay untouched.
# apt_in RELEASE COMMAND...: an apt command on that release's state.
apt_in() {
    local dir="$apt/$1"
    shift
    "$@" -o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Dir::State::status=/var/lib/dpkg/status"
}
refresh_lists() {
    local dir="$apt/$1"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    debian_source_lines "$1" >"$dir/sources.list"
    apt_in "$1" apt-get update -qq
}
# The newest version of a source package in a release's lists.
newest_source() {
    local release="$1" name="$2" v best=""
    for v in $(apt_in "$release" apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p'); do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
    done
    [ -n "$best" ] && echo "$best"
}
# ICU: the installed Linux build's version. Qt, its translations and
# mingw-w64's headers: the newest in Debian 13's lists, which a full run
# fetches anew (a new revision there is built); offline, the last lists count.
versions() {
    icu_version="$(debian_source_version "$debian_icu_package")" &&
        qt_version="$(newest_source "$debian_qt_release" qt6-base)" &&
        translations_version="$(newest_source "$debian_qt_release" qt6-translations)" &&
        mingw_version="$(newest_source "$debian_qt_release" mingw-w64)"
}
# Our own fixes to Qt's source, applied after Debian's: their checksum is part
# of what the source stage was made from, so that a changed fix extracts anew.
qt_patches=("$root"/scripts/patches/qt6-base-*.patch)
patches_sum() { cat "${qt_patches[@]}" | sha256sum | cut -d' ' -f1; }
built_from() {
    case "$1" in
    source-icu | icu-native | icu-windows) echo "debian=$debian_release" && echo "icu=$icu_version" ;;
    source-qt6-base | qt-host)
        echo "debian=$debian_qt_release" && echo "qt6-base=$qt_version" && echo "patches=$(patches_sum)"
        ;;
    source-qt6-translations | qt-translations)
        echo "debian=$debian_qt_release" && echo "qt6-translations=$translations_version"
        ;;
    source-mingw-w64 | uia-headers) echo "debian=$debian_qt_release" && echo "mingw-w64=$mingw_version" ;;
    qt-windows)
        echo "debian=$debian_release" && echo "icu=$icu_version"
        echo "debian=$debian_qt_release" && echo "qt6-base=$qt_version" && echo "patches=$(patches_sum)"
        echo "mingw-w64=$mingw_version"
        ;;
    *) echo "unknown stage $1" >&2 && exit 1 ;;
    esac
}
stages=(source-icu source-qt6-base source-qt6-translations source-mingw-w64 icu-native icu-windows uia-headers
    qt-host qt-windows qt-translations)
# Earlier forms of this script left empty stamps. Such an ICU stage counts as
# built from the installed version when the source package in the cache is
# its and what the stage built names the same upstream version, so that a
# cache that is right is not built again. (Their Qt was 6.4: built anew.)
upstream() {
    local v="${1#*:}"
    v="${v%-*}"
    echo "${v%+dfsg*}"
}
has_source() { [ -e "$cache/src/$1/${1}_${2#*:}.dsc" ]; }
empty_stamp_holds() {
    case "$1" in
    source-icu) has_source icu "$icu_version" ;;
    icu-native)
        has_source icu "$icu_version" &&
            grep -qx "VERSION = $(upstream "$icu_version")" "$cache/build/icu-native/icudefs.mk" 2>/dev/null
        ;;
    icu-windows)
        has_source icu "$icu_version" &&
            grep -qx "Version: $(upstream "$icu_version")" "$cache/icu/lib/pkgconfig/icu-uc.pc" 2>/dev/null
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
    versions 2>/dev/null && [ -d "$cache/stamps" ] && all_current
    exit
fi
mkdir -p "$cache/stamps" "$cache/src" "$cache/build"
cache="$(cd "$cache" && pwd)"
apt="$cache/apt"
echo "Windows build cache: $cache"
"$root/scripts/setup-debian.sh" "${packages[@]}"
if ! refresh_lists "$debian_qt_release"; then
    echo "Could not fetch Debian's $debian_qt_release source lists; going on with the last ones." >&2
fi
versions || { echo "No Qt, translations or mingw-w64 sources in Debian's $debian_qt_release lists" >&2; exit 1; }

# --- the sources that a release names beside the stages ----------------------------
# What a release ships from this machine's packages rather than from a stage
# (the compiler's runtime DLLs, the installer's stub) is named in its bill of
# materials with the patches it was built with. Only what names them is
# fetched: each source's description and its Debian tarball (a native
# source's only one), into a folder of their own, not a stage. A file that
# the archive does not serve is recorded as such; offline, the last ones
# count.
descriptions="$cache/source-descriptions"
describe_source() {
    local name="$1" version="$2" dir="$descriptions/${1}_${2#*:}" uris tmp uri file hash out
    if [ -e "$dir/complete" ] && ! compgen -G "$dir/*.unserved" >/dev/null; then
        return 0
    fi
    uris="$(apt_in "$debian_release" apt-get source --print-uris -qq "$name=$version" 2>/dev/null)" ||
        { refresh_lists "$debian_release" &&
            uris="$(apt_in "$debian_release" apt-get source --print-uris -qq "$name=$version" 2>/dev/null)"; } ||
        return 1
    mkdir -p "$descriptions"
    tmp="$(mktemp -d "$descriptions/.${1}.XXXXXX")"
    chmod 755 "$tmp"
    [ -d "$dir" ] && cp -a "$dir/." "$tmp/"
    while read -r uri file hash; do
        case "$file" in *.orig.tar.* | *.orig-*.tar.* | *.asc) continue ;; esac
        [ -e "$tmp/$file" ] && continue
        if out="$(apt_in "$debian_release" /usr/lib/apt/apt-helper download-file "$uri" "$tmp/$file" "$hash" 2>&1)"; then
            rm -f "$tmp/$file.unserved"
        elif grep -q ' 404 ' <<<"$out"; then
            echo "The archive did not serve $file: $(grep -m 1 '404' <<<"$out")" >"$tmp/$file.unserved"
        else
            rm -rf "$tmp"
            return 1
        fi
    done < <(sed -n "s/^'\([^']*\)' \([^ ]*\) [0-9]* \([A-Za-z0-9]*:[0-9a-f]*\)\$/\1 \2 \3/p" <<<"$uris")
    touch "$tmp/complete"
    rm -rf "$dir.old"
    [ ! -d "$dir" ] || mv "$dir" "$dir.old"
    mv "$tmp" "$dir"
    rm -rf "$dir.old"
}
describe_shipped_sources() {
    local sources name version
    qt="$cache/qt" icu="$cache/icu"
    sources="$(debian_sources_shipped)" || return 1
    while read -r name version; do
        describe_source "$name" "$version" ||
            echo "Could not fetch the description of $name $version; a release cannot name its patches." >&2
        if compgen -G "$descriptions/${name}_${version#*:}/*.unserved" >/dev/null; then
            cat "$descriptions/${name}_${version#*:}"/*.unserved >&2
        fi
    done <<<"$sources"
}

# --- the lock -------------------------------------------------------------------
if ! { true >&9; } 2>/dev/null; then
    exec 9>>"$cache/lock"
fi
flock -s 9
fill_empty_stamps
describe_shipped_sources || echo "Could not tell which sources a release ships from this machine's packages." >&2
if all_current; then
    echo "Qt $qt_version for Windows:  $cache/qt"
    echo "ICU $icu_version for Windows: $cache/icu"
    exit 0
fi
echo "Waiting until no other run uses $cache ..."
flock -x 9
trap 'flock -s 9' EXIT

# --- sources ----------------------------------------------------------------
src_dir() { find "$cache/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }
fetch_source() {
    local release="$1" name="$2" version="$3"
    current "source-$name" && return
    # Fresh lists for Debian 12 too: the version may be an update newer than
    # the lists of an earlier fetch.
    [ "$release" = "$debian_qt_release" ] || refresh_lists "$release"
    rm -rf "$cache/src/$name"
    mkdir -p "$cache/src/$name"
    (cd "$cache/src/$name" && apt_in "$release" apt-get source -qq "$name=$version")
    if [ "$name" = qt6-base ]; then
        local patch
        for patch in "${qt_patches[@]}"; do
            patch -d "$(src_dir qt6-base)" -p1 --quiet --forward <"$patch"
        done
    fi
    stamp "source-$name"
}
current source-icu || stale icu-native icu-windows qt-windows
current source-qt6-base || stale qt-host qt-windows
current source-mingw-w64 || stale uia-headers qt-windows
current source-qt6-translations || stale qt-translations
fetch_source "$debian_release" icu "$icu_version"
fetch_source "$debian_qt_release" qt6-base "$qt_version"
fetch_source "$debian_qt_release" qt6-translations "$translations_version"
fetch_source "$debian_qt_release" mingw-w64 "$mingw_version"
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

# --- UI Automation headers ----------------------------------------------------
# Qt 6.8's Windows platform plugin uses UI Automation declarations (text
# ranges, UiaPoint) that Debian 12's mingw-w64 10 headers lack. Only these
# four headers of mingw-w64 12 go first on Qt's include path: its headers as
# a whole do not fit Debian 12's CRT.
uia="$cache/uia-headers"
if ! current uia-headers; then
    stale qt-windows
    build="$cache/build/mingw-w64-headers"
    rm -rf "$build" "$uia" && mkdir -p "$build" "$uia/include"
    (cd "$build" && "$(src_dir mingw-w64)/mingw-w64-headers/configure" --host=$mingw_triple \
        --prefix="$build/installed" >/dev/null && make install >/dev/null)
    cp "$build"/installed/include/uiautomation{,client,core,coreapi}.h "$uia/include/"
    rm -rf "$build"
    stamp uia-headers
fi

# --- Qt base ----------------------------------------------------------------
# Host tools (moc, rcc, uic and the others that a cross build runs) of the
# same source: a cross build takes its tools from a Qt of its own version.
qt_host="$cache/qt-host"
if ! current qt-host; then
    stale qt-windows
    build="$cache/build/qt-host"
    rm -rf "$build" "$qt_host" && mkdir -p "$build"
    cmake -S "$qt_src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_host" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_GENERATE_SBOM=OFF \
        -DFEATURE_gui=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF \
        -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF >/dev/null
    cmake --build "$build" --parallel "$jobs" >/dev/null
    cmake --install "$build" >/dev/null
    rm -rf "$build"
    stamp qt-host
fi
qt_prefix="$cache/qt"
if ! current qt-windows; then
    build="$cache/build/qt-windows"
    rm -rf "$build" "$qt_prefix" && mkdir -p "$build"
    # No wintab in Debian's tree: no tablet events, and no SBOM of Qt's own,
    # which lists its attribution. The Windows platform plugin needs OpenGL,
    # so dynamic. TLS through Schannel, not OpenSSL. GCC 12 for mingw stops
    # with an internal error on -fstack-clash-protection (the stack
    # protector stays: the toolchain file links its runtime).
    cmake -S "$qt_src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DLORVU_WINDOWS_PREFIXES="$icu_prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH="$qt_host" \
        -DQT_HOST_PATH_CMAKE_DIR="$qt_host/lib/cmake" \
        -DCMAKE_C_FLAGS="-isystem $uia/include" -DCMAKE_CXX_FLAGS="-isystem $uia/include" \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_GENERATE_SBOM=OFF \
        -DFEATURE_tabletevent=OFF \
        -DINPUT_opengl=dynamic \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
        -DFEATURE_icu=ON -DICU_ROOT="$icu_prefix" \
        -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
        -DFEATURE_stack_clash_protection=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF >/dev/null
    # Qt's own headers warn by the hundred here (a friend redeclared without
    # dllimport); its build is not ours to judge, so only the last lines of a
    # failure are shown.
    if ! cmake --build "$build" --parallel "$jobs" >"$cache/build/qt-windows.log" 2>&1; then
        tail -n 40 "$cache/build/qt-windows.log" >&2
        exit 1
    fi
    cmake --install "$build" >/dev/null
    rm -rf "$build"
    stamp qt-windows
fi

# --- Qt's German texts ----------------------------------------------------------
# Built from the translations of Qt's own version, so that every text that
# 6.8 shows (buttons of boxes, the file dialog) is in the catalogue.
translations="$cache/qt-translations"
if ! current qt-translations; then
    rm -rf "$translations" && mkdir -p "$translations"
    /usr/lib/qt6/bin/lrelease -silent "$(src_dir qt6-translations)/translations/qtbase_de.ts" \
        -qm "$translations/qtbase_de.qm"
    stamp qt-translations
fi

echo "Qt $qt_version for Windows:  $qt_prefix"
echo "ICU $icu_version for Windows: $icu_prefix"
