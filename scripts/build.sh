#!/usr/bin/env bash
# Configures (once) and builds Clipvane in build/ with Ninja and ccache.
# Usage: scripts/build.sh [--programs | --tests | --bench] [ninja targets...]
#   --programs  only the three programs; a new build folder is configured without the
#               tests and benchmarks, so that only the run packages are needed
#   --tests     the programs and the tests (switched on in the build folder if off)
#   --bench     the programs, the tests and the benchmarks
# Without a switch a new build folder gets CMake's defaults (everything).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPVANE_BUILD_DIR:-$top/build}
parts=""
case "${1:-}" in
  --programs | --tests | --bench) parts=${1#--}; shift ;;
esac
cached() { grep -s "^$1:BOOL=" "$build/CMakeCache.txt" | cut -d= -f2; }
options=()
if [ ! -f "$build/build.ninja" ]; then
  case "$parts" in
    programs) options=(-DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=OFF) ;;
    tests) options=(-DCV_BUILD_TESTS=ON -DCV_BUILD_BENCH=OFF) ;;
    bench) options=(-DCV_BUILD_TESTS=ON -DCV_BUILD_BENCH=ON) ;;
  esac
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
else
  # A switch only ever turns a part on: a folder that has the tests keeps them.
  if [[ "$parts" == tests || "$parts" == bench ]] && [ "$(cached CV_BUILD_TESTS)" = OFF ]; then
    options+=(-DCV_BUILD_TESTS=ON)
  fi
  if [[ "$parts" == bench ]] && [ "$(cached CV_BUILD_BENCH)" = OFF ]; then
    options+=(-DCV_BUILD_BENCH=ON)
  fi
  if [ ${#options[@]} -gt 0 ]; then
    cmake -S "$top" -B "$build" "${options[@]}"
  fi
fi
if [ $# -eq 0 ] && [ "$parts" = programs ]; then
  set -- Clipvane ClipvaneAgent ClipvaneService ClipvaneSampleServer
fi
jobs=$(nproc)
cmake --build "$build" --parallel "$jobs" ${1:+--target "$@"}
