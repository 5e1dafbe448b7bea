#!/usr/bin/env bash
# Writes what a release contains beside its installer, for the download
# folder:
#
#   lorvu-inventar-V.spdx.json        SPDX 2.3: every file that the installer
#                                     installs, with its SHA-256, the component
#                                     it comes from, and each component with its
#                                     version, Debian source and patches
#   LorvuSoftware.LorvuInventar.yaml  the winget manifest (singleton, 1.6.0)
#
#   scripts/release-manifests.sh --stage DIR --installer FILE --uninstaller FILE
#       --file-list FILE --version V --commit C --epoch E --out DIR
#
#   --stage        the staged program as installed (bin/..., share/lorvu/...)
#   --installer    the signed Lorvu_Setup.exe
#   --uninstaller  the signed uninstall.exe that the installer writes
#   --file-list    installed-files.txt as the installer writes it
#   --version      the release's version; --commit its source commit
#   --epoch        its SOURCE_DATE_EPOCH, the only time written
#   --out          the folder to write the two files into
#
# Identical inputs give identical bytes. Every value that the installer or
# the program fixes is read from its source. Exits 1 with the reason when it
# cannot name a file's component or an input is missing, 2 on wrong
# arguments. LORVU_WINDOWS_CACHE as for scripts/windows.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/windows-common.sh"

usage() {
    echo "usage: scripts/release-manifests.sh --stage DIR --installer FILE --uninstaller FILE --file-list FILE"
    echo "           --version V --commit C --epoch E --out DIR"
}
fail() {
    echo "release-manifests.sh: $*" >&2
    exit 1
}
stage="" installer="" uninstaller="" file_list="" version="" commit="" epoch="" out=""
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { usage >&2 && exit 2; }
    case "$1" in
    --stage) stage="$2" ;;
    --installer) installer="$2" ;;
    --uninstaller) uninstaller="$2" ;;
    --file-list) file_list="$2" ;;
    --version) version="$2" ;;
    --commit) commit="$2" ;;
    --epoch) epoch="$2" ;;
    --out) out="$2" ;;
    *) echo "release-manifests.sh: unknown argument '$1'" >&2 && usage >&2 && exit 2 ;;
    esac
    shift 2
done
for option in stage installer uninstaller file_list version commit epoch out; do
    [ -n "${!option}" ] || { echo "release-manifests.sh: --${option//_/-} is missing" >&2 && usage >&2 && exit 2; }
done
[ -d "$stage/bin" ] || fail "$stage is no staged program (no bin/)."
for file in "$installer" "$uninstaller" "$file_list"; do
    [[ -f "$file" && -s "$file" ]] || fail "$file is missing or empty."
done
# Both manifests take the version unquoted into names and addresses.
[[ "$version" =~ ^[0-9A-Za-z][0-9A-Za-z.+~_-]*$ ]] || fail "the version \"$version\" is not one a file name takes."
[[ "$commit" =~ ^[0-9a-f]{7,64}$ ]] || fail "the commit \"$commit\" is no commit id."
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "the epoch \"$epoch\" is no number of seconds."

"$root/scripts/setup-debian.sh" jq
cache="${LORVU_WINDOWS_CACHE:-$HOME/.cache/lorvu-windows}"
qt="$cache/qt" icu="$cache/icu"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sha256() { sha256sum "$1" | cut -d' ' -f1; }
sha1() { sha1sum "$1" | cut -d' ' -f1; }

# --- what the installer and the program fix ---------------------------------------
nsi="$root/installer/lorvu.nsi"
nsi_define() { sed -n "s/^!define $1 \"\\(.*\\)\"\$/\\1/p" "$nsi"; }
fixed() {
    [ -n "$2" ] || fail "$3 names no $1."
    echo "$2"
}
product="$(fixed product "$(nsi_define PRODUCT)" "$nsi")"
publisher="$(fixed publisher "$(nsi_define PUBLISHER)" "$nsi")"
uninstall_key="$(fixed "uninstall key" "$(nsi_define UNINSTALL_KEY)" "$nsi")"
product_code="${uninstall_key##*\\}"
copyright="$(fixed copyright "$(sed -n 's/^VIAddVersionKey .* "LegalCopyright" "\(.*\)"$/\1/p' "$nsi")" "$nsi")"
# The uninstall entry is the user's (HKCU), the folder below the user's profile.
grep -q "^ *WriteRegStr HKCU \"\${UNINSTALL_KEY}\" \"DisplayName\"" "$nsi" ||
    fail "$nsi writes no per-user uninstall entry: the manifest's scope would be wrong."
case "$(sed -n 's/^RequestExecutionLevel \([a-z]*\)$/\1/p' "$nsi")" in
# Run elevated, it would install into the administrator's profile.
user) elevation=elevationProhibited ;;
*) fail "$nsi does not run as the user: the manifest's elevation requirement would be wrong." ;;
esac
case "$(sed -n 's/^Target \([a-z0-9]*\)-unicode$/\1/p' "$nsi")" in
amd64) architecture=x64 ;;
*) fail "$nsi names no target the manifest knows." ;;
esac
grep -q '\${IfNot} \${AtLeastWin10}' "$nsi" || fail "$nsi does not require Windows 10."
minimum_build="$(fixed "minimum Windows build" "$(sed -n 's/.*\${AtLeastBuild} \([0-9]*\)$/\1/p' "$nsi")" "$nsi")"
# /S is NSIS's own; the other is the installer's, which shows its progress.
silent=/S
silent_with_progress="$(fixed "switch for a quiet install with progress" \
    "$(sed -n 's/^ *\${GetOptions} \$0 "\(\/[A-Z]*\)" \$1$/\1/p' "$nsi")" "$nsi")"
updater="$root/update/lorvu_updater.cpp"
base_address="$(fixed "download host" \
    "$(sed -n 's/^const QUrl LorvuUpdater::BASE_ADDRESS = QUrl(u"\(.*\)"_s);$/\1/p' "$updater")" "$updater")"
setup_path="$(fixed "installer's address" \
    "$(sed -n '/^QUrl setup_url(/,/^}/s/.*with_path(base_address, u"\(.*\)"_s);$/\1/p' "$root/update/updater.cpp")" \
    "$root/update/updater.cpp")"
# The installer that the update check fetches changes with every release; a
# manifest's hash must keep matching, so it names the release's own copy.
installer_name="$(basename "${setup_path%.exe}")-$version.exe"
installer_url="$base_address$(dirname "$setup_path")/$installer_name"
package_identifier="${publisher// /}.${product// /}"
installer_sha256="$(sha256 "$installer")"
created="$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"
release_date="${created%%T*}"

# --- the installed files ----------------------------------------------------------
# The staged files, and the two that the installer writes beside them.
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/staged"
[ -s "$work/staged" ] || fail "$stage holds no files."
tr -d '\r' <"$file_list" | tr '\\' / | LC_ALL=C sort >"$work/listed"
cmp -s "$work/staged" "$work/listed" ||
    fail "$file_list does not list the staged files: $(diff "$work/listed" "$work/staged" | sed -n '2p')"
file_list_name="$(nsi_define FILE_LIST)"
[ "$(basename "$file_list")" = "$file_list_name" ] || fail "$file_list is not the installer's $file_list_name."
grep -q '^ *WriteUninstaller "\$INSTDIR\\uninstall.exe"$' "$nsi" || fail "$nsi writes no uninstall.exe."

# Each shipped file's component, as the deployment copies it (where the
# programs were built does not matter here).
shipped="$(shipped_files "<build>")"
installed() { # PATH FILE COMPONENT
    printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$work/installed"
}
: >"$work/installed"
declare -A component_of_origin=()
while read -r path; do
    line="$(awk -F'\t' -v p="$path" '$1 == p' <<<"$shipped")"
    [ -n "$line" ] || fail "cannot name the component of the staged $path: no deployment copies it."
    IFS=$'\t' read -r _ kind from <<<"$line"
    case "$kind" in
    program | qt6-base | icu | qt6-translations) component="$kind" ;;
    debian)
        origin="$(debian_origin "$from")" || fail "cannot name the component of $path: no installed package holds $from."
        IFS=$'\t' read -r _ _ source source_version _ <<<"$origin"
        component="debian:$source:$source_version"
        component_of_origin["$component"]="$origin"
        ;;
    *) fail "cannot name the component of $path ($kind)." ;;
    esac
    installed "$path" "$stage/$path" "$component"
done <"$work/staged"
while IFS=$'\t' read -r path _; do
    grep -qxF "$path" "$work/staged" || fail "the stage lacks $path, which the deployment copies."
done <<<"$shipped"
installed "$file_list_name" "$file_list" program
tool="$(installer_tool)" || fail "makensis is not installed: cannot name the uninstaller's component."
origin="$(debian_origin "$tool")" || fail "no installed package holds $tool."
IFS=$'\t' read -r _ _ source source_version _ <<<"$origin"
# NSIS's stub with the installer's script in it.
installed uninstall.exe "$uninstaller" "debian:$source:$source_version program"
component_of_origin["debian:$source:$source_version"]="$origin"

# --- the components -----------------------------------------------------------------
# stamp_entry STAGE NAME: "RELEASE VERSION" of NAME in the cache's stamp of STAGE.
stamp_entry() {
    [ -s "$cache/stamps/$1" ] || fail "the cache $cache has no stamp of $1: it holds no Windows build to name."
    awk -F= -v name="$2" '$1 == "debian" { release = $2 } $1 == name { print release, $2 }' "$cache/stamps/$1"
}
read -r qt_release qt_version <<<"$(stamp_entry qt-windows qt6-base)"
read -r icu_release icu_version <<<"$(stamp_entry icu-windows icu)"
read -r translations_release translations_version <<<"$(stamp_entry qt-translations qt6-translations)"
read -r headers_release headers_version <<<"$(stamp_entry qt-windows mingw-w64)"
for v in qt_version icu_version translations_version headers_version; do
    [ -n "${!v}" ] || fail "the cache's stamps name no ${v%_version} version."
done
[ "$(stamp_entry qt-windows icu)" = "$icu_release $icu_version" ] ||
    fail "the cache's Qt was built with another ICU than the one it holds."
qt_patches=("$root"/scripts/patches/qt6-base-*.patch)
[ "$(sed -n 's/^patches=//p' "$cache/stamps/qt-windows")" = "$(cat "${qt_patches[@]}" | sha256sum | cut -d' ' -f1)" ] ||
    fail "the cache's Qt was built with other patches than scripts/patches holds."

upstream_of() {
    local v="${1#*:}"
    [[ "$v" == *-* ]] && v="${v%-*}"
    v="${v%%+dfsg*}"
    echo "${v%%+ds*}"
}
purl() { # NAME VERSION RELEASE ARCH
    local v="${2//%/%25}"
    v="${v//+/%2B}"
    v="${v//:/%3A}"
    echo "pkg:deb/debian/$1@$v?arch=$4&distro=$3"
}
spdx_id() { echo "$1" | sed 's/[^A-Za-z0-9.-]/-/g'; }

# The SPDX elements, one JSON value a line.
: >"$work/packages" && : >"$work/files" && : >"$work/relationships"
relationship() {
    jq -cn --arg a "$1" --arg r "$2" --arg b "$3" '{spdxElementId: $a, relationshipType: $r, relatedSpdxElement: $b}' \
        >>"$work/relationships"
}
patch_file() { # ID NAME FILE COMPONENT-ID COMMENT
    jq -cn --arg id "$1" --arg name "$2" --arg sha1 "$(sha1 "$3")" --arg sha256 "$(sha256 "$3")" --arg comment "$5" \
        '{SPDXID: $id, fileName: $name, fileTypes: ["SOURCE"],
          checksums: [{algorithm: "SHA1", checksumValue: $sha1}, {algorithm: "SHA256", checksumValue: $sha256}],
          comment: $comment}' >>"$work/files"
    relationship "$1" PATCH_APPLIED "$4"
}

# debian_source ID NAME VERSION RELEASE DSC-FOLDER DESCRIPTION [BINARY VERSION ARCHITECTURE]: a
# Debian source as an SPDX package, with the patches of its series.
declare -A patch_count=()
debian_source() {
    local id="$1" name="$2" source_version="$3" release="$4" folder="$5" what="$6" binary="${7:-}" binary_version="${8:-}"
    local binary_architecture="${9:-}"
    local dsc="$folder/${name}_${source_version#*:}.dsc" tarball tarball_sha256 native=0 comment="" n=0 p
    [ -f "$dsc" ] || fail "cannot name the patches of $name $source_version: $dsc is missing (scripts/build-windows-deps.sh fetches it)."
    grep -qx 'Format: 3.0 (native)' "$dsc" && native=1
    # Its Debian tarball, as the description names it (and so its checksum).
    read -r tarball_sha256 tarball <<<"$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
        on && ($3 ~ /\.debian\.tar\./ || (native && $3 ~ /\.tar\./)) { print $1, $3 }' native="$native" "$dsc")"
    [ -n "$tarball" ] || fail "$dsc names no Debian tarball."
    local revision=""
    [ "$native" -eq 1 ] || revision="${source_version##*-}"
    if [ -f "$folder/$tarball" ]; then
        [ "$(sha256 "$folder/$tarball")" = "$tarball_sha256" ] || fail "$folder/$tarball is not the one that $dsc names."
        rm -rf "$work/debian" && mkdir -p "$work/debian"
        tar -xf "$folder/$tarball" -C "$work/debian" --wildcards 'debian/patches/*' 2>/dev/null || true
        if [ -f "$work/debian/debian/patches/series" ]; then
            while read -r p _; do
                n=$((n + 1))
                [ -f "$work/debian/debian/patches/$p" ] || fail "$tarball's series names $p, which it lacks."
                patch_file "SPDXRef-Patch-$id-$n" "debian/patches/$p" "$work/debian/debian/patches/$p" "SPDXRef-Package-$id" \
                    "$name $source_version: patch $n of its debian/patches/series"
            done < <(sed 's/#.*//' "$work/debian/debian/patches/series" | grep -v '^[[:space:]]*$')
            comment="Patched with the $n patches of debian/patches/series in $tarball (SHA-256 $tarball_sha256)"
        elif [ -d "$work/debian/debian/patches" ]; then
            comment="$tarball (SHA-256 $tarball_sha256) holds patches but no debian/patches/series: its rules choose them for each build, which is not recorded here"
        elif [ "$native" -eq 1 ]; then
            comment="A native source without patches: its changes are its tarball $tarball (SHA-256 $tarball_sha256)"
        else
            comment="Unpatched: $tarball (SHA-256 $tarball_sha256) holds no patches"
        fi
    else
        [ -f "$folder/$tarball.unserved" ] || fail "cannot name the patches of $name $source_version: $folder/$tarball is missing (scripts/build-windows-deps.sh fetches it)."
        comment="Its patches are not named here: Debian's archive did not serve $tarball (SHA-256 $tarball_sha256 in the signed description), which holds them"
    fi
    patch_count["$id"]=$n
    local refs
    refs="$(jq -cn --arg source "$(purl "$name" "$source_version" "$release" source)" \
        --arg binary "$([ -z "$binary" ] || purl "$binary" "$binary_version" "$release" "$binary_architecture")" \
        '[{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl", referenceLocator: $source}]
         + if $binary == "" then [] else [{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl", referenceLocator: $binary}] end')"
    local source_info="Debian $release source package $name $source_version"
    if [ "$native" -eq 1 ]; then
        source_info+=" (a native Debian source)"
    else
        source_info+=" (upstream $(upstream_of "$source_version"), Debian revision $revision)"
    fi
    [ -z "$binary" ] || source_info+=", installed here as $binary $binary_version"
    source_info+=": $what"
    jq -cn --arg id "SPDXRef-Package-$id" --arg name "$name" --arg version "$(upstream_of "$source_version")" \
        --arg dsc "$(basename "$dsc")" --arg dsc_sha256 "$(sha256 "$dsc")" --arg info "$source_info" \
        --arg comment "$comment." --argjson refs "$refs" \
        '{SPDXID: $id, name: $name, versionInfo: $version, supplier: "Organization: Debian",
          downloadLocation: "NOASSERTION", filesAnalyzed: false, packageFileName: $dsc,
          checksums: [{algorithm: "SHA256", checksumValue: $dsc_sha256}],
          sourceInfo: $info, externalRefs: $refs, comment: $comment}' >>"$work/packages"
}

program_id=SPDXRef-Package-lorvu-inventar
declare -A package_id=([program]="$program_id")

debian_source "qt6-base-$qt_release" qt6-base "$qt_version" "$qt_release" "$cache/src/qt6-base" \
    "Qt base, cross-built for Windows by scripts/build-windows-deps.sh after Lorvu's own patches"
package_id[qt6-base]="SPDXRef-Package-qt6-base-$qt_release"
n="${patch_count[qt6-base-$qt_release]}"
for patch in "${qt_patches[@]}"; do
    n=$((n + 1))
    patch_file "SPDXRef-Patch-qt6-base-$qt_release-$n" "scripts/patches/$(basename "$patch")" "$patch" \
        "${package_id[qt6-base]}" "Lorvu's own, applied after Debian's series"
done
debian_source "icu-$icu_release" icu "$icu_version" "$icu_release" "$cache/src/icu" \
    "ICU, cross-built for Windows by scripts/build-windows-deps.sh"
package_id[icu]="SPDXRef-Package-icu-$icu_release"
debian_source "qt6-translations-$translations_release" qt6-translations "$translations_version" \
    "$translations_release" "$cache/src/qt6-translations" "Qt's German texts, compiled by lrelease"
package_id[qt6-translations]="SPDXRef-Package-qt6-translations-$translations_release"
debian_source "mingw-w64-$headers_release" mingw-w64 "$headers_version" "$headers_release" "$cache/src/mingw-w64" \
    "its UI Automation headers, with which Qt base was built"
relationship "SPDXRef-Package-mingw-w64-$headers_release" BUILD_DEPENDENCY_OF "${package_id[qt6-base]}"
relationship "${package_id[qt6-base]}" DEPENDS_ON "${package_id[icu]}"

# The sources of this machine's packages whose files are installed, and
# the ones those were built with.
descriptions="$cache/source-descriptions"
for component in $(printf '%s\n' "${!component_of_origin[@]}" | LC_ALL=C sort); do
    IFS=$'\t' read -r binary binary_version source source_version architecture built_using \
        <<<"${component_of_origin[$component]}"
    id="$(spdx_id "$source-$debian_release")"
    case "$binary" in
    nsis*) what="the installer's stub, from which makensis writes the uninstaller" ;;
    *) what="its Windows runtime DLLs" ;;
    esac
    debian_source "$id" "$source" "$source_version" "$debian_release" "$descriptions/${source}_${source_version#*:}" \
        "$what" "$binary" "$binary_version" "$architecture"
    package_id["$component"]="SPDXRef-Package-$id"
    while read -r used used_version; do
        [ -n "$used" ] || continue
        used_id="$(spdx_id "$used-$debian_release")"
        if ! grep -q "\"SPDXRef-Package-$used_id\"" "$work/packages"; then
            debian_source "$used_id" "$used" "$used_version" "$debian_release" \
                "$descriptions/${used}_${used_version#*:}" "the source that $source builds"
        fi
        relationship "SPDXRef-Package-$id" GENERATED_FROM "SPDXRef-Package-$used_id"
    done < <(tr ',' '\n' <<<"$built_using" | sed -n 's/^ *\([^ ]*\) (= \([^)]*\)).*/\1 \2/p')
done

# The installed files, each from its component.
: >"$work/file_ids" && : >"$work/sha1s"
while IFS=$'\t' read -r path file component; do
    id="SPDXRef-File-$(spdx_id "$path")"
    ! grep -qxF "$id" "$work/file_ids" || fail "two installed files would share the id $id."
    echo "$id" >>"$work/file_ids"
    sha1 "$file" >>"$work/sha1s"
    jq -cn --arg id "$id" --arg name "./$path" --arg sha1 "$(sha1 "$file")" --arg sha256 "$(sha256 "$file")" \
        '{SPDXID: $id, fileName: $name,
          checksums: [{algorithm: "SHA1", checksumValue: $sha1}, {algorithm: "SHA256", checksumValue: $sha256}]}' \
        >>"$work/files"
    for c in $component; do
        relationship "$id" GENERATED_FROM "${package_id[$c]}"
    done
done < <(LC_ALL=C sort -t$'\t' -k1,1 "$work/installed")

# The program, as the installer installs it: every installed file is its.
verification_code="$(LC_ALL=C sort "$work/sha1s" | tr -d '\n' | sha1sum | cut -d' ' -f1)"
jq -cn --arg id "$program_id" --arg name "$product" --arg version "$version" --arg supplier "Organization: $publisher" \
    --arg url "$installer_url" --arg setup "$installer_name" --arg sha256 "$installer_sha256" \
    --arg info "built from commit $commit" --arg code "$verification_code" --arg copyright "$copyright" \
    --slurpfile files <(jq -R . "$work/file_ids") \
    '{SPDXID: $id, name: $name, versionInfo: $version, supplier: $supplier, originator: $supplier,
      downloadLocation: $url, packageFileName: $setup,
      checksums: [{algorithm: "SHA256", checksumValue: $sha256}],
      sourceInfo: $info, copyrightText: $copyright, primaryPackagePurpose: "APPLICATION",
      filesAnalyzed: true, packageVerificationCode: {packageVerificationCodeValue: $code}, hasFiles: $files}' \
    >"$work/program"

mkdir -p "$out"
sbom="$out/lorvu-inventar-$version.spdx.json"
jq -n --arg name "lorvu-inventar-$version" --arg namespace "$base_address/spdx/lorvu-inventar-$version-$commit" \
    --arg created "$created" --arg creator "Organization: $publisher" --arg described "$program_id" \
    --slurpfile program "$work/program" --slurpfile packages "$work/packages" --slurpfile files "$work/files" \
    --slurpfile relationships "$work/relationships" \
    '{spdxVersion: "SPDX-2.3", dataLicense: "CC0-1.0", SPDXID: "SPDXRef-DOCUMENT", name: $name,
      documentNamespace: $namespace,
      creationInfo: {created: $created, creators: [$creator, "Tool: scripts/release-manifests.sh"]},
      packages: ($program + $packages), files: $files,
      relationships: ([{spdxElementId: "SPDXRef-DOCUMENT", relationshipType: "DESCRIBES", relatedSpdxElement: $described}]
                      + $relationships)}' >"$work/sbom"

# --- the winget manifest ------------------------------------------------------------
# yaml VALUE: a scalar that no YAML reader takes for a number, a date or syntax.
yaml() {
    if [[ "$1" =~ ^[A-Za-z/][A-Za-z0-9\ ./_+-]*$ ]] && [[ "$1" != *" " ]]; then
        printf '%s' "$1"
    else
        local v="${1//\\/\\\\}"
        printf '"%s"' "${v//\"/\\\"}"
    fi
}
manifest="$out/$package_identifier.yaml"
{
    echo "# $product $version, built from commit $commit: written by scripts/release-manifests.sh."
    echo "PackageIdentifier: $(yaml "$package_identifier")"
    echo "PackageVersion: $(yaml "$version")"
    echo "PackageLocale: de-DE"
    echo "Publisher: $(yaml "$publisher")"
    echo "PackageName: $(yaml "$product")"
    echo "License: $(yaml "Proprietär")"
    echo "Copyright: $(yaml "$copyright")"
    echo "ShortDescription: $(yaml "Haushaltsinventar: Bestand und Soll, Verbrauch und Nachschub, Einkaufszettel.")"
    echo "ReleaseDate: $release_date"
    echo "MinimumOSVersion: 10.0.$minimum_build.0"
    echo "InstallerType: nullsoft"
    echo "Scope: user"
    echo "InstallModes:"
    echo "  - interactive"
    echo "  - silent"
    echo "  - silentWithProgress"
    echo "InstallerSwitches:"
    echo "  Silent: $(yaml "$silent")"
    echo "  SilentWithProgress: $(yaml "$silent_with_progress")"
    echo "UpgradeBehavior: install"
    echo "ElevationRequirement: $elevation"
    echo "ProductCode: $(yaml "$product_code")"
    echo "Installers:"
    echo "  - Architecture: $architecture"
    echo "    InstallerUrl: $(yaml "$installer_url")"
    echo "    InstallerSha256: ${installer_sha256^^}"
    echo "ManifestType: singleton"
    echo "ManifestVersion: 1.6.0"
} >"$work/manifest"
# Both or neither.
mv "$work/sbom" "$sbom"
mv "$work/manifest" "$manifest"
echo "Wrote $(basename "$sbom") ($(wc -l <"$work/file_ids") files, $(jq '.packages | length' "$sbom") components) and $(basename "$manifest")."
