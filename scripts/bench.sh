#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/), which tests never run.
# Usage: scripts/bench.sh [--compare] [benchmark executable name...] [-- arguments]
#   --compare  only the side-by-side comparisons with the outside programs (each
#              side alternated over five rounds or CV_BENCH_ROUNDS, from scratch, wall
#              and CPU time, results checked); the script benchmarks are comparisons.
#   -- ...     arguments for each benchmark run, such as the sizes of the benchmarks
#              at growing sizes (bench_archive_import 5000 10000, bench_store_walked
#              20000 2000, bench_subscr_migration 500 1000).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPVANE_BUILD_DIR:-$top/build}
compare=0
if [ "${1:-}" = --compare ]; then
  compare=1
  shift
fi
names=()
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    shift
    args=("$@")
    break
  fi
  names+=("$1")
  shift
done
# The benchmark programs that have a side-by-side mode ("--compare").
comparing=" bench_classify bench_store bench_sources bench_net bench_panes bench_cdx "
"$top/scripts/install-deps.sh" run test bench
"$top/scripts/build.sh" --bench
for exe in $(find "$build/bench" -type f -executable -name 'bench_*' | sort); do
  name=$(basename "$exe")
  if [ ${#names[@]} -gt 0 ] && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
  script=0
  head -c 2 "$exe" | grep -q '#!' && script=1
  if [ "$compare" = 1 ]; then
    if [[ "$comparing" == *" $name "* ]]; then
      echo "== $name --compare"
      "$exe" --compare
    elif [ "$script" = 1 ]; then
      echo "== $name"
      "$exe"
    fi
    continue
  fi
  echo "== $name"
  "$exe" ${args[@]+"${args[@]}"}
  if [[ "$comparing" == *" $name "* ]]; then
    echo "== $name --compare"
    "$exe" --compare
  fi
done
