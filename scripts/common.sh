# Sourced by the scripts: what they share, and every fact of the Debian
# releases that they build on, in one place.

# Parallel jobs: LORVU_JOBS (LORVU_WINDOWS_JOBS for the Windows builds), else
# every core that this process may use.
lorvu_jobs="${LORVU_JOBS:-$(nproc)}"

# --- Debian ------------------------------------------------------------------
# The release that the machine runs: the Linux build uses its packaged Qt
# 6.4, and the Windows build its ICU (the Linux build's version, so that both
# apply the same Unicode rules) and its mingw-w64.
debian_release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
debian_icu_package=libicu-dev
debian_source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
# The release whose Qt the Windows build takes: Qt 6.8 LTS, maintained with
# Debian's security fixes, where 6.4's Windows-only code (Schannel, UI
# Automation) has none. Its source packages: Qt base and Qt's translations,
# and mingw-w64 for the UI Automation headers that Qt 6.8 needs and
# Debian 12's mingw-w64 lacks.
debian_qt_release=trixie
# deb-src lines of a release, its updates and its security fixes.
debian_source_lines() {
    local release="$1" keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $release main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $release-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $release-security main"
}
# mingw-w64 with POSIX threads, which std::thread and Qt need.
mingw_triple=x86_64-w64-mingw32
mingw_gxx="$mingw_triple-g++-posix"
