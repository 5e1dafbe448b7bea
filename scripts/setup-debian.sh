#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# and only those that are missing; given package names, those instead. Runs
# apt-get as root, or through sudo.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    # the format check (cmake --build build --target format-check), and
    # clang with its sanitizers for the sanitizer suite
    clang-format clang libclang-rt-14-dev
    qt6-base-dev qt6-translations-l10n
    libicu-dev nlohmann-json3-dev libssl-dev
    fonts-liberation2
    # what the program starts: the viewer of the shopping list
    xdg-utils
    # for the tests: signing test installers, making test certificates, and
    # making a small real installer to sign
    osslsigncode openssl nsis
    # for the tests: signing with a key on a token, and the system calls of a save
    softhsm2 libengine-pkcs11-openssl strace
    # for the tests on a window system of their own: a virtual display, a
    # window manager, and input and window state through the X server
    xvfb openbox xdotool x11-utils wmctrl
    # for the tests that listen as a screen reader: Qt's platform layer,
    # which switches its accessibility on without an assistive technology
    qt6-base-private-dev
    # for bench_store only: the load's floor
    libsimdjson-dev
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "These packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
