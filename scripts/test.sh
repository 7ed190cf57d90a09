#!/usr/bin/env bash
# Sets up a fresh machine, builds Vantrel with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test headless inside a private session bus with an unlocked keyring.
# Each stage says how long it took, and the last lines sum them up, so that a slow run shows
# where its time went.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
start=$(date +%s)
stages=()
stage_start=$start
# Ends the stage that began at $stage_start: prints and records how long it took.
stage_done() {
  local now took
  now=$(date +%s)
  took=$(( now - stage_start ))
  echo "stage $1 took $took s"
  stages+=("$1 $took s")
  stage_start=$now
}
summary() {
  local s
  echo "stage times:"
  for s in "${stages[@]}"; do echo "  $s"; done
  echo "set-up, build and tests took $(( $(date +%s) - start )) s"
}

scripts/install-deps.sh --tests
stage_done "install (apt, npm ci)"
out=${VANTREL_TEST_BUILD:-out/test}
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=ON >/dev/null
stage_done configure
cmake --build "$out"
stage_done build
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
# Most tests wait on sockets, files and children rather than compute: ctest runs twice as many
# at once as there are cores, and each browser or whole-program test counts as two (see
# tests/e2e/CMakeLists.txt), so that those still run one per core.
tests/with-keyring.sh ctest --test-dir "$out" --output-on-failure -j "$(( 2 * $(nproc) ))" "$@" || status=$?
stage_done tests
summary
exit "$status"
