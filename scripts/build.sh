#!/usr/bin/env bash
# Sets up the machine, then configures and builds one preset of
# CMakePresets.json: linux (the default, into build/), sanitize or tidy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
preset="${1:-linux}"
case "$preset" in
linux | sanitize | tidy) ;;
*) echo "usage: scripts/build.sh [linux|sanitize|tidy]" >&2 && exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: scripts/build.sh [linux|sanitize|tidy]" >&2; exit 2; }
"$root/scripts/setup-debian.sh"
[ "$preset" = tidy ] && "$root/scripts/setup-debian.sh" clang-tidy
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$lorvu_jobs"
