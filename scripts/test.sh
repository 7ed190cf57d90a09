#!/usr/bin/env bash
# Sets up a fresh machine, builds Vantrel with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test headless inside a private session bus with an unlocked keyring.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
start=$(date +%s)
scripts/install-deps.sh --tests
out=${VANTREL_TEST_BUILD:-out/test}
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=ON >/dev/null
cmake --build "$out"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
tests/with-keyring.sh ctest --test-dir "$out" --output-on-failure -j "$(nproc)" "$@"
echo "set-up, build and tests took $(( $(date +%s) - start )) s"
