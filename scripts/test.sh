#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when any test fails.
# With "sanitize", the same with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
preset="${1:-linux}"
case "$preset" in
linux | sanitize) ;;
*) echo "usage: scripts/test.sh [linux|sanitize]" >&2 && exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: scripts/test.sh [linux|sanitize]" >&2; exit 2; }
"$root/scripts/build.sh" "$preset"
cd "$root"
ctest --preset "$preset" --parallel "$lorvu_jobs"
