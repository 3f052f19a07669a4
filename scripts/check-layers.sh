#!/usr/bin/env bash
# Fails when a file of the core includes a front end (app/, cli/), the tests,
# or Qt. The build enforces the finer layering (a library sees only the
# headers of what it links); this check keeps the two front ends out of the
# core whatever a CMakeLists says.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
core=(text concurrency files net store port session collect lists update shell)
status=0
for dir in "${core[@]}"; do
  while IFS= read -r hit; do
    echo "forbidden include in the core: $hit"
    status=1
  done < <(grep -rnE '^\s*#\s*include\s*[<"]((app|cli|tests)/|Q[A-Za-z]*[>/.]|qt)' "$dir" \
             --include='*.h' --include='*.cpp' || true)
done
if (( status == 0 )); then echo "layers: the core includes no front end, test or Qt header"; fi
exit $status
