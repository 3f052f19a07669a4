#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   0. the layer check (no core file includes a front end or Qt),
#   1. the whole suite in a normal build (core and window tests),
#   2. the whole suite again with AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the core suite (all concurrent code) with ThreadSanitizer,
#   4. every libFuzzer target for a bounded time from its corpus.
# Each configuration has its own build directory under build/.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
fuzz_seconds=${VENNORICK_FUZZ_SECONDS:-20}
passed=0
failed=0
failures=()

step() {  # step NAME COMMAND...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

configure_and_build() {  # DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && ninja -C "$dir" -j "$jobs"
}

run_suite() {  # DIR [CTEST-ARGS...]
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

normal() {
  configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENNORICK_GUI=ON &&
    QT_QPA_PLATFORM=offscreen run_suite build/release
}

asan() {
  configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVENNORICK_GUI=ON -DVENNORICK_SANITIZE=address &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      QT_QPA_PLATFORM=offscreen run_suite build/asan
}

tsan() {
  configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENNORICK_GUI=OFF -DVENNORICK_SANITIZE=thread &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" run_suite build/tsan -L core
}

fuzz() {
  configure_and_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVENNORICK_GUI=OFF -DVENNORICK_TESTS=OFF -DVENNORICK_FUZZ=ON || return 1
  local status=0 target name corpus work
  for target in build/fuzz/tests/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=${target##*/fuzz_}
    corpus=tests/fuzz/corpus/$name
    work=$(mktemp -d)
    [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
    echo "--- fuzz $name (${fuzz_seconds}s)"
    if ! "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 -artifact_prefix="$work/" "$work" \
        >"$work.log" 2>&1; then
      tail -n 40 "$work.log"
      status=1
    else
      grep -E "^#[0-9]+.*DONE" "$work.log" | tail -n 1
    fi
    rm -rf "$work" "$work.log"
  done
  return $status
}

step "layer check" bash scripts/check-layers.sh
step "normal build and tests" normal
step "address and undefined-behaviour sanitizer tests" asan
step "thread sanitizer tests" tsan
step "fuzzing" fuzz

echo
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "suites: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
