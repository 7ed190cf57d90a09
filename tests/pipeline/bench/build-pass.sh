#!/usr/bin/env bash
# Build-pass figures of a Release build of the program (not part of the tests; see
# tests/pipeline/bench/README.md): a 1920 x 1080 PNG save with and without image optimisation, the
# start-up pass of 200 templates and 300 models, and a .scss save's pass with the share of its new
# phases (from `perf` samples; BENCH_PERF="" skips them).
#   tests/pipeline/bench/build-pass.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
[ -d "$repo/tests/e2e/node_modules/ws" ] || (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund)
release_build vantrel vantrel_platform
# The 1920 x 1080 interface image of the optimiser's corpus (bench-images.cc).
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" $(pkg-config --cflags Qt6Gui) "$here/bench-images.cc" \
  "$repo/platform/png/PngOptimiser.cpp" "$out/libvantrel_core.a" \
  $(pkg-config --libs Qt6Gui libpng zlib) -lcrypto -pthread -o "$out/bench-images"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$out/bench-images" corpus "$work"
VANTREL_BENCH_PNG="$work/ui.png" VANTREL_BINARY="$out/vantrel" VANTREL_RESOURCES="$repo/resources" \
  VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' "$repo/CMakeLists.txt") \
  node "$here/build-pass.js"
