# Sourced by scripts/windows.sh and scripts/release.sh, with $root set: the
# Windows cache, and how the Windows build is configured and deployed.
. "$root/scripts/common.sh"

# use_windows_cache: builds the Windows Qt and ICU where the cache lacks them
# or holds them for other versions, and keeps a shared lock on the cache
# until the calling script ends, so that no other run rebuilds it meanwhile.
# Sets $cache, $qt and $icu.
use_windows_cache() {
    cache="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
    mkdir -p "$cache"
    cache="$(cd "$cache" && pwd)"
    export LORVU_WINDOWS_CACHE="$cache"
    exec 9>>"$cache/lock"
    "$root/scripts/build-windows-deps.sh"
    qt="$cache/qt"
    icu="$cache/icu"
}

# configure_windows BUILD [CMAKE_ARGUMENT...]: the windows preset into BUILD,
# every program in BUILD/bin, so that one set of DLLs serves them all.
configure_windows() {
    local build="$1"
    shift
    (cd "$root" && cmake --preset windows -B "$build" -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" "$@" >/dev/null)
}

# deploy_runtime DIR [DLL...]: what windeployqt would put beside the
# program, with the DLLs named after it (the tests' Qt6Test.dll): the Qt,
# ICU and compiler runtime DLLs, the plugins that a widgets program with TLS
# needs (the Windows style too, which Qt loads for the native look that the
# program's Fusion replaces), and Qt's German texts. Copied each time: an
# older file must not stay.
deploy_runtime() {
    local dir="$1"
    shift
    local gcc_dir icu_major p
    gcc_dir="$(dirname "$($mingw_gxx -print-libgcc-file-name)")"
    icu_major="$(debian_source_version "$debian_icu_package")"
    icu_major="${icu_major%%.*}"
    local runtime_dlls=(
        "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$qt/bin/Qt6Network.dll"
        "$icu/bin/icuuc$icu_major.dll" "$icu/bin/icuin$icu_major.dll" "$icu/bin/icudt$icu_major.dll"
        "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll"
        "/usr/$mingw_triple/lib/libwinpthread-1.dll"
    )
    local plugins=(platforms/qwindows.dll imageformats/qico.dll styles/qmodernwindowsstyle.dll tls/qschannelbackend.dll)
    mkdir -p "$dir/translations"
    cp "${runtime_dlls[@]}" "$@" "$dir/"
    for p in "${plugins[@]}"; do
        mkdir -p "$dir/$(dirname "$p")"
        cp "$qt/plugins/$p" "$dir/$p"
    done
    cp "$cache/qt-translations/qtbase_de.qm" "$dir/translations/"
}

# deploy_program BIN DEST: the programs in BIN with their runtime into a
# fresh DEST, as installed: bin/ and share/lorvu/lorvu.ico.
deploy_program() {
    local bin="$1" dest="$2"
    rm -rf "$dest"
    mkdir -p "$dest/bin" "$dest/share/lorvu"
    cp "$bin/lorvu.exe" "$bin/lorvu-fetch.exe" "$dest/bin/"
    deploy_runtime "$dest/bin"
    cp "$root/resources/lorvu.ico" "$dest/share/lorvu/"
}
