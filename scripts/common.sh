# Sourced by the scripts: what they share, and every fact of the Debian
# release that they build on, in one place.

# Parallel jobs: LORVU_JOBS (LORVU_WINDOWS_JOBS for the Windows builds), else
# every core that this process may use.
lorvu_jobs="${LORVU_JOBS:-$(nproc)}"

# --- Debian ------------------------------------------------------------------
# The release whose source packages the Windows builds of Qt and ICU are made
# from, and whose mingw-w64, Qt host tools and Qt translations they use.
debian_release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
# Binary packages of the Linux build whose source versions the Windows build
# takes, so that both builds use the same code.
debian_qt_package=qt6-base-dev
debian_icu_package=libicu-dev
debian_source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
# Debian's deb-src lines for the release, its updates and its security fixes.
debian_source_lines() {
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $debian_release main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $debian_release-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $debian_release-security main"
}
# The Linux Qt's host tools (moc, rcc, uic), its CMake files and its German
# translation, as the Linux Qt itself reports them.
qt_host_query() { qtpaths6 --query "$1"; }
# mingw-w64 with POSIX threads, which std::thread and Qt need.
mingw_triple=x86_64-w64-mingw32
mingw_gxx="$mingw_triple-g++-posix"
