#!/usr/bin/env bash
# Installs what is missing, builds, and starts Clipvane (arguments are passed on).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "${CLIPVANE_BUILD_DIR:-$top/build}/src/app/Clipvane" "$@"
