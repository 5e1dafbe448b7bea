#!/usr/bin/env bash
# Makes a release of the Windows program: a clean build of it, its program
# files and its installer signed and checked, laid out as the download
# server serves them, so that any static HTTPS host can serve the folder:
#
#   build-release/site/downloads/Lorvu_Setup.exe            what the update check fetches
#   build-release/site/downloads/Lorvu_Setup-VERSION.exe    the same, under a name that stays
#   build-release/site/downloads/lorvu_windows_version.txt
#   build-release/site/downloads/SHA256SUMS
#   build-release/site/downloads/rebuild-VERSION/           what a rebuild needs besides the source
#
# Refuses to make a release without a certificate, key and time stamp:
#   LORVU_SIGN_CERT           PEM file: the signing certificate, then its intermediates
#   LORVU_SIGN_KEY            its private key: a PEM file, or a PKCS#11 URI (pkcs11:...)
#   LORVU_SIGN_PKCS11_MODULE  with a PKCS#11 key: the token's module
#   LORVU_SIGN_PIN_FILE       with a PKCS#11 key: a file holding the token's PIN
#   LORVU_SIGN_TIMESTAMP      an RFC 3161 time-stamping server's address, or
#                             "none" to sign without a time stamp on purpose
# and optionally
#   LORVU_SIGN_CA             PEM file: the roots that the signatures must chain
#                             to (default: the system's)
#   LORVU_VERSION             the version to build (default: the program's own)
#   LORVU_RELEASE_DIR         the folder to lay the release out in (default build-release/site)
#   LORVU_WINDOWS_CACHE, LORVU_WINDOWS_JOBS  as for scripts/windows.sh, whose
#                             Qt and ICU for Windows it builds first if they are missing
#
#   scripts/release.sh --verify-reproducible [SITE]
#
# rebuilds the release in SITE (default build-release/site) from its commit
# in a folder of its own, with the published signatures attached instead of
# signing anew (no key needed), and exits 0 only when every published file
# comes out byte for byte the same.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: scripts/release.sh [--verify-reproducible [SITE]] (a release reads the variables above)"
mode=release
case "${1:-}" in
"") ;;
--verify-reproducible)
    mode=verify
    [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
    ;;
*) echo "$usage" >&2; exit 2 ;;
esac
started=$SECONDS

refuse() {
    echo "No release: $*" >&2
    exit 1
}
warn() {
    echo "Warning: $*" >&2
}
work="$root/build-release"
. "$root/scripts/windows-common.sh"

# --- a rebuild of a published release ------------------------------------------
if [ "$mode" = verify ]; then
    published="$(realpath "${2:-$work/site}")/downloads"
    [ -r "$published/lorvu_windows_version.txt" ] || refuse "$published holds no release."
    version="$(cat "$published/lorvu_windows_version.txt")"
    from="$published/rebuild-$version"
    [ -r "$from/source.txt" ] || refuse "$from/source.txt does not say what the release was built from."
    commit="$(sed -n 's/^commit=//p' "$from/source.txt")"
    epoch="$(sed -n 's/^source_date_epoch=//p' "$from/source.txt")"
    git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null || refuse "this clone does not have the commit $commit."
    "$root/scripts/setup-debian.sh" nsis osslsigncode openssl
    rebuild="$work/rebuild"
    rm -rf "$rebuild"
    mkdir -p "$rebuild/src" "$rebuild/signatures"
    git -C "$root" archive "$commit" | tar -x -C "$rebuild/src"
    cp "$from"/*.p7 "$rebuild/signatures/"
    osslsigncode extract-signature -in "$published/Lorvu_Setup.exe" -out "$rebuild/signatures/Lorvu_Setup.exe.p7" >/dev/null
    echo "Rebuilding $version from $commit in $rebuild/src"
    LORVU_ATTACH_SIGNATURES="$rebuild/signatures" LORVU_VERSION="$version" SOURCE_DATE_EPOCH="$epoch" \
        LORVU_RELEASE_COMMIT="$commit" LORVU_RELEASE_DIR="$rebuild/site" \
        "$rebuild/src/scripts/release.sh" ||
        { echo "Not reproducible: the rebuild of $version stopped (above)." >&2; exit 1; }
    differ=0
    while read -r file; do
        if ! cmp -s "$published/$file" "$rebuild/site/downloads/$file"; then
            echo "differs: $file" >&2
            differ=1
        fi
    done < <(cd "$published" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ -z "$(cd "$rebuild/site/downloads" && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
        comm -13 <(cd "$published" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) -)" ] ||
        { echo "the rebuild made files that the release lacks" >&2; differ=1; }
    [ "$differ" -eq 0 ] || { echo "Not reproducible: the rebuild of $version differs." >&2; exit 1; }
    echo "Reproducible: the rebuild of $version from $commit is byte for byte the release ($((SECONDS - started)) s)."
    exit 0
fi

# --- what the release is signed with ----------------------------------------------
# A rebuild attaches the published signatures and needs no key.
attach="${LORVU_ATTACH_SIGNATURES:-}"
if [ -z "$attach" ]; then
    [ -n "${LORVU_SIGN_CERT:-}" ] || refuse "LORVU_SIGN_CERT names no certificate to sign with."
    [ -n "${LORVU_SIGN_KEY:-}" ] || refuse "LORVU_SIGN_KEY names no key to sign with."
    LORVU_SIGN_CERT="$(realpath "$LORVU_SIGN_CERT")"
    case "$LORVU_SIGN_KEY" in
    pkcs11:*)
        [ -n "${LORVU_SIGN_PKCS11_MODULE:-}" ] || refuse "LORVU_SIGN_PKCS11_MODULE names no module for the key."
        if [ -n "${LORVU_SIGN_PIN_FILE:-}" ]; then
            [ -r "$LORVU_SIGN_PIN_FILE" ] || refuse "cannot read the PIN file $LORVU_SIGN_PIN_FILE."
            LORVU_SIGN_PIN_FILE="$(realpath "$LORVU_SIGN_PIN_FILE")"
        fi
        ;;
    *)
        [ -r "$LORVU_SIGN_KEY" ] || refuse "cannot read the key $LORVU_SIGN_KEY."
        LORVU_SIGN_KEY="$(realpath "$LORVU_SIGN_KEY")"
        ;;
    esac
    # Without a time stamp every signature lapses with the certificate.
    case "${LORVU_SIGN_TIMESTAMP:-}" in
    "") refuse "LORVU_SIGN_TIMESTAMP names no time-stamping server (\"none\" signs without a time stamp on purpose)." ;;
    none) warn "signing without a time stamp: the signatures lapse when the certificate expires." ;;
    http://* | https://*) ;;
    *) refuse "LORVU_SIGN_TIMESTAMP is \"$LORVU_SIGN_TIMESTAMP\", neither an http(s) address nor \"none\"." ;;
    esac
    export LORVU_SIGN_CERT LORVU_SIGN_KEY LORVU_SIGN_PIN_FILE="${LORVU_SIGN_PIN_FILE:-}" LORVU_SIGN_TIMESTAMP
fi
if [ -n "${LORVU_SIGN_CA:-}" ]; then
    [ -r "$LORVU_SIGN_CA" ] || refuse "cannot read the roots $LORVU_SIGN_CA."
    LORVU_SIGN_CA="$(realpath "$LORVU_SIGN_CA")"
else
    LORVU_SIGN_CA=/etc/ssl/certs/ca-certificates.crt
fi
export LORVU_SIGN_CA

"$root/scripts/setup-debian.sh" nsis osslsigncode openssl
# osslsigncode reaches a token through OpenSSL's PKCS#11 engine.
case "${LORVU_SIGN_KEY:-}" in pkcs11:*) "$root/scripts/setup-debian.sh" libengine-pkcs11-openssl ;; esac

# Installed programs take installers of their own publisher only: a release
# signed for another name would be refused by every one of them.
publisher="$(sed -n 's/^const QString LorvuUpdater::EXPECTED_PUBLISHER = u"\(.*\)"_s;$/\1/p' "$root/update/lorvu_updater.cpp")"
[ -n "$publisher" ] || refuse "update/lorvu_updater.cpp names no publisher to sign for."
export LORVU_SIGN_PUBLISHER="$publisher"

# A signature that will not hold is refused before anything is built.
if [ -z "$attach" ]; then
    openssl x509 -in "$LORVU_SIGN_CERT" -noout 2>/dev/null || refuse "$LORVU_SIGN_CERT holds no PEM certificate."
    cert="$LORVU_SIGN_CERT"
    issued_to="$(openssl x509 -in "$cert" -noout -subject -nameopt multiline,utf8,-esc_msb | sed -n 's/^ *commonName *= //p')"
    [ "$issued_to" = "$publisher" ] ||
        refuse "$cert is issued to \"${issued_to//$'\n'/\", \"}\", not to \"$publisher\", whose installers the program accepts."
    not_before="$(date -d "$(openssl x509 -in "$cert" -noout -startdate | sed 's/^notBefore=//')" +%s)"
    [ "$not_before" -le "$(date +%s)" ] ||
        refuse "$cert is not valid yet (from $(openssl x509 -in "$cert" -noout -startdate | sed 's/^notBefore=//'))."
    openssl x509 -in "$cert" -noout -checkend 0 >/dev/null ||
        refuse "$cert has expired ($(openssl x509 -in "$cert" -noout -enddate | sed 's/^notAfter=//'))."
    extended_usage="$(openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | sed "1d; s/^ *//")"
    grep -q 'Code Signing' <<<"$extended_usage" ||
        refuse "$cert is not for code signing (extended key usage: ${extended_usage:-none})."
    key_usage="$(openssl x509 -in "$cert" -noout -ext keyUsage 2>/dev/null | sed "1d; s/^ *//")"
    grep -q 'Digital Signature' <<<"$key_usage" ||
        refuse "$cert may not make digital signatures (key usage: ${key_usage:-none})."
    openssl verify -CAfile "$LORVU_SIGN_CA" -untrusted "$cert" "$cert" >/dev/null 2>&1 ||
        refuse "$cert does not chain to the roots in $LORVU_SIGN_CA."
fi

# --- what the release is built from ------------------------------------------------
# Every time written into a file is the commit's, so that a rebuild of the
# commit elsewhere and later comes out the same (binutils and makensis read it).
if [ -z "${LORVU_RELEASE_COMMIT:-}" ]; then
    LORVU_RELEASE_COMMIT="$(git -C "$root" rev-parse HEAD 2>/dev/null)" ||
        refuse "$root is no git clone: the release would not say what it was built from."
    [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
        warn "the clone has changes that are not committed: a rebuild of $LORVU_RELEASE_COMMIT will not be this release."
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct "$LORVU_RELEASE_COMMIT")"
fi
export SOURCE_DATE_EPOCH
stamp_time() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

use_windows_cache
jobs="${LORVU_WINDOWS_JOBS:-$lorvu_jobs}"
site="${LORVU_RELEASE_DIR:-$work/site}"

# The program's own signature check, built for this machine.
if [ -z "${LORVU_CHECK_SIGNATURE:-}" ]; then
    host="$work/host"
    (cd "$root" && cmake --preset linux -B "$host" -DLORVU_BUILD_TESTS=OFF -DLORVU_BUILD_BENCHMARKS=OFF >/dev/null)
    cmake --build "$host" --parallel "$jobs" --target lorvu_check_signature lorvu_code_signature >/dev/null
    export LORVU_CHECK_SIGNATURE="$host/tools/lorvu_check_signature"
fi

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
signatures="$work/signatures"
signed="$work/signed"
rm -rf "$signatures" "$signed"
mkdir -p "$signatures" "$signed"
export LORVU_SIGNATURES_OUT="$signatures" LORVU_SIGNED_COPIES="$signed"
for program in lorvu.exe lorvu-fetch.exe; do
    "$root/scripts/windows-sign.sh" "$stage/bin/$program" "$program"
done
# makensis keeps each file's time.
stamp_time "$stage"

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
stamp_time "$file_list"

# --- installer ----------------------------------------------------------------
# makensis signs the uninstaller and the installer as it writes them.
installer="$work/Lorvu_Setup.exe"
rm -f "$installer"
nsis_started=$SECONDS
makensis -V2 -INPUTCHARSET UTF8 \
    -DLORVU_VERSION_NSH="$build/installer/version.nsh" \
    -DLORVU_FILES_NSH="$files_nsh" \
    -DLORVU_STAGE="$stage" \
    -DLORVU_SIGN="$root/scripts/windows-sign.sh" \
    -DLORVU_OUTFILE="$installer" \
    "$root/installer/lorvu.nsi"
nsis_seconds=$((SECONDS - nsis_started))
for made in uninstall.exe Lorvu_Setup.exe; do
    [ -s "$signatures/$made.p7" ] || refuse "makensis did not sign $made."
done

# --- the download folder --------------------------------------------------------
# Written whole into a new folder first: a failure leaves the last release.
downloads="$site/downloads"
next="$site/downloads.new"
rm -rf "$next"
mkdir -p "$next/rebuild-$version"
cp "$installer" "$next/Lorvu_Setup.exe"
cp "$installer" "$next/Lorvu_Setup-$version.exe"
printf '%s\n' "$version" >"$next/lorvu_windows_version.txt"
# What a rebuild takes besides the source: the signatures that the
# installer's files carry inside it (the installer's own is in it).
cp "$signatures/lorvu.exe.p7" "$signatures/lorvu-fetch.exe.p7" "$signatures/uninstall.exe.p7" "$next/rebuild-$version/"
printf 'commit=%s\nsource_date_epoch=%s\n' "$LORVU_RELEASE_COMMIT" "$SOURCE_DATE_EPOCH" >"$next/rebuild-$version/source.txt"
# What it installs, with every file's SHA-256 and where each comes from,
# and the winget manifest, which names the installer under its version.
"$root/scripts/release-manifests.sh" --stage "$stage" --installer "$installer" --uninstaller "$signed/uninstall.exe" \
    --file-list "$file_list" --version "$version" --commit "$LORVU_RELEASE_COMMIT" --epoch "$SOURCE_DATE_EPOCH" \
    --out "$next"
(cd "$next" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
rm -rf "$downloads"
mv "$next" "$downloads"

echo "Release $version in $downloads:"
(cd "$downloads" && ls -l Lorvu_Setup.exe lorvu_windows_version.txt && sha256sum Lorvu_Setup.exe)
echo "Installer built in ${nsis_seconds} s; the release took $((SECONDS - started)) s."
