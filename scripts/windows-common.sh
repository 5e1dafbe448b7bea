# Sourced by scripts/windows.sh and scripts/release.sh, with $root, $qt,
# $icu and $triple set: how the Windows build is configured and deployed.

# configure_windows BUILD [CMAKE_ARGUMENT...]: every program in BUILD/bin,
# so that one set of DLLs serves them all.
configure_windows() {
    local build="$1"
    shift
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DLORVU_WINDOWS_PREFIXES="$qt;$icu" \
        -DCMAKE_PREFIX_PATH="$qt" -DICU_ROOT="$icu" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" "$@" >/dev/null
}

# What windeployqt would put beside the program: the Qt, ICU and compiler
# runtime DLLs, the plugins that a widgets program with TLS needs, and Qt's
# German texts.
gcc_dir="$(dirname "$($triple-g++-posix -print-libgcc-file-name)")"
runtime_dlls=(
    "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll"
    "$qt/bin/Qt6Network.dll"
    "$icu/bin/icuuc72.dll" "$icu/bin/icuin72.dll" "$icu/bin/icudt72.dll"
    "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll"
    "/usr/$triple/lib/libwinpthread-1.dll"
)
plugins=(platforms/qwindows.dll imageformats/qico.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll)

# deploy_runtime DIR [DLL...]: the runtime into DIR, with the DLLs named
# after it (the tests' Qt6Test.dll).
deploy_runtime() {
    local dir="$1"
    shift
    mkdir -p "$dir/translations"
    cp -u "${runtime_dlls[@]}" "$@" "$dir/"
    for p in "${plugins[@]}"; do
        mkdir -p "$dir/$(dirname "$p")"
        cp -u "$qt/plugins/$p" "$dir/$p"
    done
    cp -u /usr/share/qt6/translations/qtbase_de.qm "$dir/translations/"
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
