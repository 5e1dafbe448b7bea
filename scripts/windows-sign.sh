#!/usr/bin/env bash
# Signs a Windows program in place with osslsigncode (Authenticode, SHA-256),
# then checks the signature as Windows and the program would, and fails
# when either refuses it:
#
#   scripts/windows-sign.sh FILE [NAME]
#
#   LORVU_SIGN_CERT           PEM file: the signing certificate, then its intermediates
#   LORVU_SIGN_KEY            its private key: a PEM file, or a PKCS#11 URI (pkcs11:...)
#   LORVU_SIGN_PKCS11_MODULE  with a PKCS#11 key: the token's module
#   LORVU_SIGN_PIN_FILE       with a PKCS#11 key: a file holding the token's PIN;
#                             a pin-value in the URI is taken out of it as well,
#                             so that no PIN stands on a command line
#   LORVU_SIGN_TIMESTAMP      an RFC 3161 time-stamping server's address, or "none"
#   LORVU_SIGN_CA             PEM file: the roots the signature must chain to
#                             (default: the system's)
#   LORVU_SIGN_PUBLISHER      the publisher that the program accepts
#   LORVU_CHECK_SIGNATURE     the program's own check (tools/lorvu_check_signature)
# and from scripts/release.sh, each naming the file NAME (default: FILE's name):
#   LORVU_SIGNATURES_OUT      a folder that keeps each signature, as NAME.p7
#   LORVU_SIGNED_COPIES       a folder that keeps a copy of each signed file
#   LORVU_ATTACH_SIGNATURES   a folder whose NAME.p7 is attached instead of
#                             signing: a rebuild of a published release
#
# scripts/release.sh signs the program files with it, and makensis the
# installer and its uninstaller.
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: scripts/windows-sign.sh FILE [NAME]" >&2; exit 2; }
file="$1"
name="${2:-$(basename "$file")}"
: "${LORVU_SIGN_PUBLISHER:?names no publisher to check for}" "${LORVU_CHECK_SIGNATURE:?names no signature check}"
roots="${LORVU_SIGN_CA:-/etc/ssl/certs/ca-certificates.crt}"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
fail() {
    cat "$log" >&2
    rm -f "$file.signed"
    echo "$*" >&2
    exit 1
}

# osslsigncode writes a new file; the signed one replaces the old whole.
signed="$file.signed"
rm -f "$signed"
if [ -n "${LORVU_ATTACH_SIGNATURES:-}" ]; then
    osslsigncode attach-signature -sigin "$LORVU_ATTACH_SIGNATURES/$name.p7" -CAfile "$roots" \
        -in "$file" -out "$signed" >"$log" 2>&1 ||
        fail "The rebuilt $name is not the released one: the release's signature does not fit it ($file)."
else
    : "${LORVU_SIGN_CERT:?names no certificate}" "${LORVU_SIGN_KEY:?names no key}"
    key=(-key "$LORVU_SIGN_KEY")
    pin=()
    case "$LORVU_SIGN_KEY" in
    pkcs11:*)
        # A command line is open to every user of the machine: the PIN goes
        # through a pipe.
        uri="$(sed -E 's/;pin-value=[^;?]*//; s/:pin-value=[^;?]*;?/:/; s/([?&])pin-value=[^&]*&?/\1/; s/[?&]$//' <<<"$LORVU_SIGN_KEY")"
        key=(-pkcs11module "${LORVU_SIGN_PKCS11_MODULE:?names no PKCS#11 module for the key}" -key "$uri")
        if [ -n "${LORVU_SIGN_PIN_FILE:-}" ]; then
            pin_value="$(head -n 1 "$LORVU_SIGN_PIN_FILE")"
        else
            pin_value="$(sed -nE 's/.*[:;?&]pin-value=([^;?&]*).*/\1/p' <<<"$LORVU_SIGN_KEY")"
        fi
        [ -z "$pin_value" ] || pin=(-readpass -)
        ;;
    esac
    stamp=()
    case "${LORVU_SIGN_TIMESTAMP:-none}" in
    none) ;;
    *) stamp=(-ts "$LORVU_SIGN_TIMESTAMP") ;;
    esac
    printf '%s' "${pin_value:-}" |
        osslsigncode sign -certs "$LORVU_SIGN_CERT" "${key[@]}" "${pin[@]}" -h sha256 -n "Lorvu Inventar" \
            "${stamp[@]}" -in "$file" -out "$signed" >"$log" 2>&1 || fail "Cannot sign $file"
fi

# As a user's Windows checks it, and as the program checks an installer.
osslsigncode verify -CAfile "$roots" -TSA-CAfile "$roots" -in "$signed" >"$log" 2>&1 ||
    fail "The signature of $file does not hold (osslsigncode verify)."
"$LORVU_CHECK_SIGNATURE" "$signed" "$LORVU_SIGN_PUBLISHER" "$roots" >"$log" 2>&1 ||
    fail "The program would refuse the signature of $file."
mv "$signed" "$file"

if [ -n "${LORVU_SIGNATURES_OUT:-}" ]; then
    osslsigncode extract-signature -in "$file" -out "$LORVU_SIGNATURES_OUT/$name.p7" >"$log" 2>&1 ||
        fail "Cannot keep the signature of $file"
fi
[ -z "${LORVU_SIGNED_COPIES:-}" ] || cp "$file" "$LORVU_SIGNED_COPIES/$name"
