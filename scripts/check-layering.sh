#!/usr/bin/env bash
# Checks the layering of the sources and of the built libraries (ctest runs it as the
# test "layering"):
#  1. no file of a library folder includes a header of a folder listed after it in
#     src/CMakeLists.txt (the libraries in dependency order), nor of a program; no
#     program includes another program's headers;
#  2. no strong external symbol is defined by two object files of the libraries (two
#     definitions of one name would meet in any program that links both).
# Usage: scripts/check-layering.sh <source folder> [<file listing the built libraries>]
# Without the second argument only the includes are checked.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
libraries_file=${2:-}
status=0

# ---- includes ----
mapfile -t lines < <(sed -n 's/^cv_add_subdirs(\(.*\))\s*$/\1/p' "$top/src/CMakeLists.txt")
if [ ${#lines[@]} -ne 2 ]; then
  echo "src/CMakeLists.txt: expected two cv_add_subdirs lines (libraries, then programs)" >&2
  exit 2
fi
libraries=${lines[0]}
programs=${lines[1]}

if ! (cd "$top" && grep -rnE '^\s*#\s*include\s*"[^"]+/' src --include='*.h' --include='*.cpp' --include='*.hpp' --include='*.cc') |
  awk -v libraries="$libraries" -v programs="$programs" '
    BEGIN {
      n = split(libraries, lib, " ")
      for (i = 1; i <= n; i++) rank[lib[i]] = i
      m = split(programs, prog, " ")
      for (i = 1; i <= m; i++) { rank[prog[i]] = n + 1; program[prog[i]] = 1 }
      bad = 0
    }
    # The listed folder a path lies in: the longest listed prefix ("platform/xbase" before "platform").
    function folder_of(path,   best, f) {
      best = ""
      for (f in rank)
        if ((path == f || index(path, f "/") == 1) && length(f) > length(best)) best = f
      return best
    }
    {
      # src/<path>:<line>:#include "<header>"
      colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
      colon = index(rest, ":"); lineno = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
      match(text, /"[^"]+"/); header = substr(text, RSTART + 1, RLENGTH - 2)
      from = folder_of(substr(file, 5)); to = folder_of(header)
      if (from == "" || to == "" || from == to) next
      why = ""
      if (program[from] && program[to]) why = "a program includes another program"
      else if (rank[to] > rank[from]) why = (program[to] ? "a library includes a program" : to " is listed after " from)
      if (why != "") { printf "%s:%s: includes \"%s\": %s\n", file, lineno, header, why; bad = 1 }
    }
    END { exit bad }'; then
  echo "layering: an include points up (order: $libraries | programs: $programs)" >&2
  status=1
fi

# ---- names defined twice ----
if [ -n "$libraries_file" ]; then
  mapfile -t archives < <(tr ';' '\n' < "$libraries_file" | sed '/^$/d')
  missing=()
  for a in "${archives[@]}"; do [ -f "$a" ] || missing+=("$a"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "layering: libraries not built: ${missing[*]}" >&2
    exit 2
  fi
  # One line per strong definition: "<symbol> <library>(<object>)". Weak, common and
  # unique-global definitions (inline functions, templates, vtables) may repeat.
  dups=$(for a in "${archives[@]}"; do
           nm -A -g --defined-only "$a" 2>/dev/null |
             awk -v lib="$(basename "$a")" 'NF >= 3 && $(NF-1) ~ /^[TDBRS]$/ {
               n = split($1, p, ":"); print $NF, lib "(" p[n-1] ")" }'
         done | sort | awk '
           { if ($1 == last) { list = list " " $2; count++ } else { if (count > 1) print last ":" list; last = $1; list = $2; count = 1 } }
           END { if (count > 1) print last ":" list }')
  if [ -n "$dups" ]; then
    echo "layering: names defined more than once:" >&2
    while IFS= read -r line; do
      sym=${line%%:*}
      echo "  $(echo "$sym" | c++filt) defined in${line#*:}" >&2
    done <<< "$dups"
    status=1
  fi
fi
exit $status
