#!/usr/bin/env bash
# Installs what building and the tests need, builds, and runs every test through
# ctest; the GUI tests need a display, so ctest runs under xvfb-run. Exits non-zero on
# any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPVANE_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" run test
"$top/scripts/build.sh" --tests
cd "$build"
xvfb-run -a -s "-screen 0 1280x800x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
