#!/usr/bin/env bash
# Signs Windows programs in place with osslsigncode (Authenticode, SHA-256):
#
#   scripts/windows-sign.sh FILE...
#
#   LORVU_SIGN_CERT           PEM file: the signing certificate, then its intermediates
#   LORVU_SIGN_KEY            its private key: a PEM file, or a PKCS#11 URI (pkcs11:...)
#   LORVU_SIGN_PKCS11_MODULE  with a PKCS#11 key: the token's module
#   LORVU_SIGN_TIMESTAMP      an RFC 3161 time-stamping server (optional)
#
# scripts/release.sh signs the program files with it, and makensis the
# installer and its uninstaller.
set -euo pipefail
: "${LORVU_SIGN_CERT:?names no certificate}" "${LORVU_SIGN_KEY:?names no key}"

key=(-key "$LORVU_SIGN_KEY")
case "$LORVU_SIGN_KEY" in
pkcs11:*) key=(-pkcs11module "${LORVU_SIGN_PKCS11_MODULE:?names no PKCS#11 module for the key}" "${key[@]}") ;;
esac
stamp=()
[ -n "${LORVU_SIGN_TIMESTAMP:-}" ] && stamp=(-ts "$LORVU_SIGN_TIMESTAMP")

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for file; do
    # osslsigncode writes a new file; the signed one replaces the old whole.
    signed="$file.signed"
    rm -f "$signed"
    if ! osslsigncode sign -certs "$LORVU_SIGN_CERT" "${key[@]}" -h sha256 -n "Lorvu Inventar" "${stamp[@]}" \
        -in "$file" -out "$signed" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$signed"
        echo "Cannot sign $file" >&2
        exit 1
    fi
    mv "$signed" "$file"
done
