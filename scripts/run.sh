#!/usr/bin/env bash
# Builds the program, installs it into build/install and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
cmake --install "$root/build" --prefix "$root/build/install" >/dev/null
exec "$root/build/install/bin/lorvu"
