#!/bin/bash
# The cores hand every text to the windows in code page 1252, and the windows convert
# it to UTF-8 at their edge. A string literal written in UTF-8 in a core source would
# reach a message box converted twice ("Ã¨" for "è"): core texts spell their accented
# letters as \xE8-style escapes. Comments may say what they like. The texts that the
# windows take as UTF-8 by design (menu texts, the connection notice's fixed texts)
# are listed here.
set -euo pipefail
root="${1:?source folder}"
cd "$root/src"
utf8_by_design='^(app/main_commands\.cpp|maintenance/find_in_archive\.cpp|net/conn_err\.h)$'
status=0
while IFS= read -r file; do
  [[ "$file" =~ /ui/ ]] && continue
  [[ "$file" =~ $utf8_by_design ]] && continue
  # Lines with a non-ASCII byte inside a string literal, comments removed first.
  hits=$(sed -E 's://.*$::' "$file" | grep -nP '"[^"]*[\x80-\xff][^"]*"' || true)
  if [[ -n "$hits" ]]; then
    echo "$file: UTF-8 text in a core string literal (use \\xNN escapes of code page 1252):"
    echo "$hits"
    status=1
  fi
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
exit $status
