#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are not installed yet:
#   run    building and running (scripts/debian-packages-run.txt)
#   test   what the tests add (scripts/debian-packages-test.txt)
#   bench  what the benchmarks add (scripts/debian-packages-bench.txt)
# Usage: scripts/install-deps.sh [run] [test] [bench]   (no list: run)
# Runs apt-get update once, and only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -eq 0 ] && lists=(run)
wanted=()
for list in "${lists[@]}"; do
  case "$list" in
    run | test | bench) ;;
    *) echo "install-deps.sh: unknown list '$list' (run, test, bench)" >&2; exit 2 ;;
  esac
  mapfile -t -O ${#wanted[@]} wanted < <(grep -v '^\s*#' "$here/debian-packages-$list.txt" | sed 's/\s.*//' | grep -v '^$')
done
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
