#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/), which tests never run.
# Usage: scripts/bench.sh [benchmark executable name...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPVANE_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" run test bench
"$top/scripts/build.sh" --bench
for exe in $(find "$build/bench" -type f -executable -name 'bench_*' | sort); do
  name=$(basename "$exe")
  if [ $# -gt 0 ] && [[ ! " $* " == *" $name "* ]]; then continue; fi
  echo "== $name"
  "$exe"
done
