# Sourced by the Windows scripts (windows.sh, release.sh, release-manifests.sh,
# build-windows-deps.sh), with $root set: the Windows cache, how the Windows
# build is configured and deployed, and where each deployed file comes from.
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

# runtime_files: what windeployqt would put beside the program: the Qt,
# ICU and compiler runtime DLLs, the plugins that a widgets program with TLS
# needs (the Windows style too, which Qt loads for the native look that the
# program's Fusion replaces), and Qt's German texts. One file a line, tab
# separated: its path below the program's folder, where it comes from
# (qt6-base, icu or qt6-translations of the cache, "debian" for a file of a
# package installed here), and the file it is copied from. The bill of
# materials names each file's component from this.
runtime_files() {
    local gcc_dir icu_major name p
    gcc_dir="$(dirname "$($mingw_gxx -print-libgcc-file-name)")"
    icu_major="$(debian_source_version "$debian_icu_package")"
    icu_major="${icu_major%%.*}"
    for name in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
        printf '%s\tqt6-base\t%s\n' "$name.dll" "$qt/bin/$name.dll"
    done
    for name in icuuc icuin icudt; do
        printf '%s\ticu\t%s\n' "$name$icu_major.dll" "$icu/bin/$name$icu_major.dll"
    done
    for p in "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "/usr/$mingw_triple/lib/libwinpthread-1.dll"; do
        printf '%s\tdebian\t%s\n' "$(basename "$p")" "$p"
    done
    for p in platforms/qwindows.dll imageformats/qico.dll styles/qmodernwindowsstyle.dll tls/qschannelbackend.dll; do
        printf '%s\tqt6-base\t%s\n' "$p" "$qt/plugins/$p"
    done
    printf 'translations/qtbase_de.qm\tqt6-translations\t%s\n' "$cache/qt-translations/qtbase_de.qm"
}

# shipped_files BIN: every file of the installed layout, as runtime_files
# gives them but with their path below the installation, the programs
# ("program") from BIN.
shipped_files() {
    local bin="$1" files
    printf 'bin/%s\tprogram\t%s\n' lorvu.exe "$bin/lorvu.exe" lorvu-fetch.exe "$bin/lorvu-fetch.exe"
    printf 'share/lorvu/lorvu.ico\tprogram\t%s\n' "$root/resources/lorvu.ico"
    files="$(runtime_files)"
    sed 's|^|bin/|' <<<"$files"
}

# copy_files DIR: each file that runtime_files or shipped_files lists on
# standard input to its path below DIR.
copy_files() {
    local dir="$1" path kind from
    while IFS=$'\t' read -r path kind from; do
        mkdir -p "$dir/$(dirname "$path")"
        cp "$from" "$dir/$path"
    done
}

# deploy_runtime DIR [DLL...]: the runtime beside the program, with the DLLs
# named after it (the tests' Qt6Test.dll). Copied each time: an older file
# must not stay.
deploy_runtime() {
    local dir="$1" files
    shift
    files="$(runtime_files)"
    mkdir -p "$dir"
    [ $# -eq 0 ] || cp "$@" "$dir/"
    copy_files "$dir" <<<"$files"
}

# deploy_program BIN DEST: the programs in BIN with their runtime into a
# fresh DEST, as installed: bin/ and share/lorvu/lorvu.ico.
deploy_program() {
    local bin="$1" dest="$2" files
    files="$(shipped_files "$bin")"
    rm -rf "$dest"
    mkdir -p "$dest"
    copy_files "$dest" <<<"$files"
}

# debian_origin FILE: the installed package that holds FILE, tab separated:
# the package, its version, its source and the source's version, its
# architecture, and last (it may be empty) the sources it was built with
# ("Built-Using": "NAME (= VERSION), ...").
debian_origin() {
    local package
    package="$(dpkg-query -S "$1" 2>/dev/null | sed -n '1s/: .*//p')"
    [ -n "$package" ] || package="$(dpkg-query -S "$(realpath "$1")" 2>/dev/null | sed -n '1s/: .*//p')"
    [ -n "$package" ] || return 1
    dpkg-query -W -f='${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Architecture}\t${Built-Using}\n' "${package%%,*}"
}

# The files that the installer itself brings: the uninstaller is makensis's stub.
installer_tool() { command -v makensis; }

# debian_sources_shipped: the Debian sources of what a release ships from
# this machine's packages rather than from the cache (the compiler's runtime
# DLLs, the installer's stub), with the sources those were built with: one
# "NAME VERSION" a line.
debian_sources_shipped() {
    local files path kind from origin tool
    files="$(runtime_files)"
    tool="$(installer_tool)" || { echo "makensis is not installed" >&2 && return 1; }
    {
        while IFS=$'\t' read -r path kind from; do
            [ "$kind" = debian ] || continue
            origin="$(debian_origin "$from")" || { echo "no installed package holds $from" >&2 && return 1; }
            echo "$origin"
        done <<<"$files"
        debian_origin "$tool" || { echo "no installed package holds $tool" >&2 && return 1; }
    } | while IFS=$'\t' read -r _ _ source source_version _ built_using; do
        echo "$source $source_version"
        tr ',' '\n' <<<"$built_using" | sed -n 's/^ *\([^ ]*\) (= \([^)]*\)).*/\1 \2/p'
    done | LC_ALL=C sort -u
}
