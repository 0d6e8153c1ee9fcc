#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts Clipvane
# (arguments are passed on). Where the settings name no central server, Clipvane runs
# with the local sample central server for as long as it runs (ClipvaneSampleServer
# --start says so on one line); a server the settings name is always the one used.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run
"$top/scripts/build.sh" --programs
bin="${CLIPVANE_BUILD_DIR:-$top/build}/src/app"
exec "$bin/ClipvaneSampleServer" --start "$bin/Clipvane" "$@"
