#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts Clipvane
# (arguments are passed on).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run
"$top/scripts/build.sh" --programs
exec "${CLIPVANE_BUILD_DIR:-$top/build}/src/app/Clipvane" "$@"
