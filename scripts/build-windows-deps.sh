#!/usr/bin/env bash
# Builds the Windows forms of ICU and Qt base once, from Debian's own source
# packages of the versions the Linux build uses, into a cache folder outside
# the checkout. A finished stage leaves a stamp and is not built again.
#
#   LORVU_WINDOWS_CACHE  cache folder (default ~/.cache/lorvu-windows)
#   LORVU_WINDOWS_JOBS   parallel jobs (default 8)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
jobs="${LORVU_WINDOWS_JOBS:-8}"
triple=x86_64-w64-mingw32
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
echo "Windows build cache: $cache"

# --- packages ---------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix wine wine64 xvfb
    # a window manager for that display: without one, every window that a
    # test shows under Wine waits about two seconds to be activated
    openbox
    # the window-system test's input and window state through the X server
    xdotool x11-utils wmctrl
    # Wine's own stand-ins for the Windows fonts (Tahoma and others)
    fonts-wine
    dpkg-dev xz-utils ca-certificates python3 cmake ninja-build make
    # host tools (moc, rcc, uic) and the German Qt translation
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    libicu-dev nlohmann-json3-dev
)
"$root/scripts/setup-debian.sh" "${packages[@]}"

stamp() {
    touch "$cache/stamps/$1"
    echo "Built $1 ($((SECONDS / 60)) min $((SECONDS % 60)) s so far)"
}
done_already() { [ -e "$cache/stamps/$1" ]; }
mkdir -p "$cache/stamps" "$cache/src" "$cache/build"

# The versions of the installed Linux build, so both builds use the same code.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
qt_version="$(source_version libqt6core6)"
icu_version="$(source_version libicu72)"

# --- sources ----------------------------------------------------------------
# A private deb-src list and private apt state: the machine's apt
# configuration, lists and caches stay untouched.
fetch_source() {
    local name="$1" version="$2"
    done_already "source-$name" && return
    local apt="$cache/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    local opts=(
        -o "Dir::Etc::SourceList=$apt/sources.list"
        -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
        -o "Dir::State::status=/var/lib/dpkg/status"
    )
    if [ ! -e "$apt/updated" ]; then
        apt-get "${opts[@]}" update -qq
        touch "$apt/updated"
    fi
    rm -rf "$cache/src/$name"
    mkdir -p "$cache/src/$name"
    (cd "$cache/src/$name" && apt-get "${opts[@]}" source -qq "$name=$version")
    stamp "source-$name"
}
fetch_source icu "$icu_version"
fetch_source qt6-base "$qt_version"
src_dir() { find "$cache/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }
icu_src="$(src_dir icu)/source"
qt_src="$(src_dir qt6-base)"

# --- ICU --------------------------------------------------------------------
# The cross build needs the tools of a native build of the same tree.
icu_native="$cache/build/icu-native"
if ! done_already icu-native; then
    rm -rf "$icu_native" && mkdir -p "$icu_native"
    (cd "$icu_native" && "$icu_src/configure" --disable-tests --disable-samples \
        --disable-extras >/dev/null && make -j"$jobs" >/dev/null)
    stamp icu-native
fi
icu_prefix="$cache/icu"
if ! done_already icu-windows; then
    build="$cache/build/icu-windows"
    rm -rf "$build" "$icu_prefix" && mkdir -p "$build"
    (cd "$build" && CC=$triple-gcc-posix CXX=$triple-g++-posix \
        AR=$triple-ar RANLIB=$triple-ranlib CFLAGS=-O2 CXXFLAGS=-O2 \
        "$icu_src/configure" --host=$triple --with-cross-build="$icu_native" \
        --prefix="$icu_prefix" --disable-tests --disable-samples --disable-extras \
        --disable-tools --with-data-packaging=library >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
    rm -rf "$build"
    stamp icu-windows
fi

# --- Qt base ----------------------------------------------------------------
qt_prefix="$cache/qt"
if ! done_already qt-windows; then
    build="$cache/build/qt-windows"
    rm -rf "$build" "$qt_prefix" && mkdir -p "$build"
    # No wintab in Debian's tree: no tablet events. The Windows platform
    # plugin needs OpenGL, so dynamic. TLS through Schannel, not OpenSSL.
    cmake -S "$qt_src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DLORVU_WINDOWS_PREFIXES="$icu_prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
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
        -DFEATURE_system_md4c=OFF
    cmake --build "$build" --parallel "$jobs"
    cmake --install "$build" >/dev/null
    rm -rf "$build"
    stamp qt-windows
fi

echo "Qt for Windows:  $qt_prefix"
echo "ICU for Windows: $icu_prefix"
