#!/usr/bin/env bash
# Interface drawing figures: builds the interface library in Release (out/bench), compiles
# ui-bench.cc against it and runs it offscreen. The argument is the length of each spinner run in
# seconds (10 by default). Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
out="$repo/out/bench"
cmake -S "$repo" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF >/dev/null
cmake --build "$out" --target vantrel_ui -j"${BENCH_JOBS:-4}" >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" "$here/ui-bench.cc" "$out/libvantrel_ui.a" \
  "$out/libvantrel_platform_widgets.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network icu-uc icu-i18n libcurl libpng) \
  -lcrypto -lz -pthread -o "$out/ui-bench"
QT_QPA_PLATFORM=offscreen "$out/ui-bench" "${1:-10}"
