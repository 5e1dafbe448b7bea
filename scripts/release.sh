#!/usr/bin/env bash
# Makes a release of the Windows program: a clean build of it, its program
# files and its installer signed, laid out as the download server serves
# them, so that any static HTTPS host can serve the folder:
#
#   build-release/site/downloads/Lorvu_Setup.exe
#   build-release/site/downloads/lorvu_windows_version.txt
#
# Refuses to make a release without a certificate and key:
#   LORVU_SIGN_CERT           PEM file: the signing certificate, then its intermediates
#   LORVU_SIGN_KEY            its private key: a PEM file, or a PKCS#11 URI (pkcs11:...)
#   LORVU_SIGN_PKCS11_MODULE  with a PKCS#11 key: the token's module
#   LORVU_SIGN_TIMESTAMP      an RFC 3161 time-stamping server (optional)
# and optionally
#   LORVU_VERSION             the version to build (default: the program's own)
#   LORVU_RELEASE_DIR         the folder to lay the release out in (default build-release/site)
#   LORVU_WINDOWS_CACHE, LORVU_WINDOWS_JOBS  as for scripts/windows.sh, whose
#                             Qt and ICU for Windows it builds first if they are missing
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 0 ] || { echo "usage: scripts/release.sh (no arguments: it reads the variables above)" >&2; exit 2; }
started=$SECONDS

refuse() {
    echo "No release: $*" >&2
    exit 1
}
[ -n "${LORVU_SIGN_CERT:-}" ] || refuse "LORVU_SIGN_CERT names no certificate to sign with."
[ -n "${LORVU_SIGN_KEY:-}" ] || refuse "LORVU_SIGN_KEY names no key to sign with."
LORVU_SIGN_CERT="$(realpath "$LORVU_SIGN_CERT")"
case "$LORVU_SIGN_KEY" in
pkcs11:*) [ -n "${LORVU_SIGN_PKCS11_MODULE:-}" ] || refuse "LORVU_SIGN_PKCS11_MODULE names no module for the key." ;;
*)
    [ -r "$LORVU_SIGN_KEY" ] || refuse "cannot read the key $LORVU_SIGN_KEY."
    LORVU_SIGN_KEY="$(realpath "$LORVU_SIGN_KEY")"
    ;;
esac
export LORVU_SIGN_CERT LORVU_SIGN_KEY

"$root/scripts/setup-debian.sh" nsis osslsigncode openssl
# osslsigncode reaches a token through OpenSSL's PKCS#11 engine.
case "$LORVU_SIGN_KEY" in pkcs11:*) "$root/scripts/setup-debian.sh" libengine-pkcs11-openssl ;; esac
openssl x509 -in "$LORVU_SIGN_CERT" -noout 2>/dev/null ||
    refuse "$LORVU_SIGN_CERT holds no PEM certificate."
# Installed programs take installers of their own publisher only: a release
# signed for another name would be refused by every one of them.
publisher="$(sed -n 's/^const QString LorvuUpdater::EXPECTED_PUBLISHER = u"\(.*\)"_s;$/\1/p' "$root/update/lorvu_updater.cpp")"
[ -n "$publisher" ] || refuse "update/lorvu_updater.cpp names no publisher to sign for."
issued_to="$(openssl x509 -in "$LORVU_SIGN_CERT" -noout -subject -nameopt multiline,utf8,-esc_msb |
    sed -n 's/^ *commonName *= //p')"
[ "$issued_to" = "$publisher" ] ||
    refuse "$LORVU_SIGN_CERT is issued to \"${issued_to//$'\n'/\", \"}\", not to \"$publisher\", whose installers the program accepts."

. "$root/scripts/windows-common.sh"
use_windows_cache
jobs="${LORVU_WINDOWS_JOBS:-$lorvu_jobs}"
work="$root/build-release"
site="${LORVU_RELEASE_DIR:-$work/site}"

# --- build ------------------------------------------------------------------
# The program only. Without LORVU_VERSION the program's own version, also
# after a build of another.
build="$work/build"
if [ -n "${LORVU_VERSION:-}" ]; then
    version_option=(-DLORVU_VERSION="$LORVU_VERSION")
else
    version_option=(-ULORVU_VERSION)
fi
configure_windows "$build" -DLORVU_BUILD_TESTS=OFF "${version_option[@]}"
cmake --build "$build" --parallel "$jobs" --target lorvu lorvu-fetch
version="$(cat "$build/installer/version.txt")"

# --- program files ------------------------------------------------------------
# The installed layout from a fresh copy, without symbols, our programs signed.
stage="$work/stage"
deploy_program "$build/bin" "$stage"
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$mingw_triple-strip" --strip-unneeded
"$root/scripts/windows-sign.sh" "$stage/bin/lorvu.exe" "$stage/bin/lorvu-fetch.exe"

# The installer's lists of these files, by folder below the installation:
# each file with its folder written for Windows and for the staged copy.
files_nsh="$work/files.nsh"
file_list="$work/installed-files.txt"
(
    cd "$stage"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$file_list.unix"
)
if LC_ALL=C grep -q '[^A-Za-z0-9._/+-]' "$file_list.unix"; then
    refuse "a staged file's name has characters the installer's lists do not take: $(LC_ALL=C grep '[^A-Za-z0-9._/+-]' "$file_list.unix" | head -n 1)"
fi
{
    echo "; Written by scripts/release.sh: the staged program's files."
    echo "!define LORVU_FILE_LIST \"$file_list\""
    echo '!macro LORVU_FOR_EACH_FILE m'
    while read -r path; do
        folder="$(dirname "$path")"
        echo "    !insertmacro \${m} \"${folder//\//\\}\" \"$folder\" \"$(basename "$path")\""
    done <"$file_list.unix"
    echo '!macroend'
    echo '; Deepest first.'
    echo '!macro LORVU_FOR_EACH_FOLDER m'
    while read -r path; do
        path="$(dirname "$path")"
        while [ "$path" != . ]; do
            echo "$path"
            path="$(dirname "$path")"
        done
    done <"$file_list.unix" | LC_ALL=C sort -u -r | while read -r folder; do
        echo "    !insertmacro \${m} \"${folder//\//\\}\""
    done
    echo '!macroend'
} >"$files_nsh"
sed 's|/|\\|g; s|$|\r|' "$file_list.unix" >"$file_list"
rm "$file_list.unix"

# --- installer ----------------------------------------------------------------
# makensis signs the uninstaller and the installer as it writes them.
installer="$work/Lorvu_Setup.exe"
rm -f "$installer"
# The uninstaller as signed, for the bill of materials: what makensis signs
# besides the installer.
uninstaller="$work/uninstall.exe"
rm -f "$uninstaller"
sign="$work/sign-and-keep.sh"
printf '#!/bin/sh\nset -e\n"%s" "$1"\n[ "$(realpath "$1")" = "%s" ] || cp "$1" "%s"\n' \
    "$root/scripts/windows-sign.sh" "$installer" "$uninstaller" >"$sign"
chmod +x "$sign"
nsis_started=$SECONDS
makensis -V2 -INPUTCHARSET UTF8 \
    -DLORVU_VERSION_NSH="$build/installer/version.nsh" \
    -DLORVU_FILES_NSH="$files_nsh" \
    -DLORVU_STAGE="$stage" \
    -DLORVU_SIGN="$sign" \
    -DLORVU_OUTFILE="$installer" \
    "$root/installer/lorvu.nsi"
nsis_seconds=$((SECONDS - nsis_started))

# --- the download folder --------------------------------------------------------
rm -rf "$site/downloads"
mkdir -p "$site/downloads"
cp "$installer" "$site/downloads/Lorvu_Setup.exe"
printf '%s\n' "$version" >"$site/downloads/lorvu_windows_version.txt"

# --- what the release contains ------------------------------------------------
# The installer under its version's name too, which the winget manifest
# names: Lorvu_Setup.exe changes with every release, and the manifest's hash
# must keep holding.
cp "$installer" "$site/downloads/Lorvu_Setup-$version.exe"
"$root/scripts/release-manifests.sh" --stage "$stage" --installer "$installer" --uninstaller "$uninstaller" \
    --file-list "$file_list" --version "$version" --commit "$(git -C "$root" rev-parse HEAD)" \
    --epoch "${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}" --out "$site/downloads"

echo "Release $version in $site/downloads:"
(cd "$site/downloads" && ls -l Lorvu_Setup.exe lorvu_windows_version.txt && sha256sum Lorvu_Setup.exe)
echo "Installer built in ${nsis_seconds} s; the release took $((SECONDS - started)) s."
