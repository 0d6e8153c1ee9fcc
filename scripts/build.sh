#!/usr/bin/env bash
# Configures (once) and builds Clipvane in build/ with Ninja and ccache.
# Usage: scripts/build.sh [ninja targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPVANE_BUILD_DIR:-$top/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
jobs=$(nproc)
cmake --build "$build" --parallel "$jobs" ${1:+--target "$@"}
