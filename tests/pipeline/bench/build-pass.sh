#!/usr/bin/env bash
# Build-pass figures of a Release build of the program (not part of the tests; see
# tests/pipeline/bench/README.md): a 1920 x 1080 PNG save with and without image optimisation, the
# start-up pass of 200 templates and 300 models, a .scss save's pass (build-pass.js), and each
# pass phase's time and share in that save's pass (pass-phases-bench.cc). BENCH_PARTS
# (png,startup,scss,phases) chooses the parts.
#   tests/pipeline/bench/build-pass.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
parts=",${BENCH_PARTS:-png,startup,scss,phases},"
[ -d "$repo/tests/e2e/node_modules/ws" ] || (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund)
release_build vantrel vantrel_platform
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [[ "$parts" =~ ,(png|startup|scss), ]]; then
  # The 1920 x 1080 interface image of the optimiser's corpus (bench-images.cc).
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" $(pkg-config --cflags Qt6Gui) "$here/bench-images.cc" \
    "$repo/platform/png/PngOptimiser.cpp" "$out/libvantrel_core.a" \
    $(pkg-config --libs Qt6Gui libpng zlib) -lcrypto -pthread -o "$out/bench-images"
  QT_QPA_PLATFORM=offscreen "$out/bench-images" corpus "$work"
  VANTREL_BENCH_PNG="$work/ui.png" VANTREL_BINARY="$out/vantrel" VANTREL_RESOURCES="$repo/resources" \
    VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' "$repo/CMakeLists.txt") \
    BENCH_PARTS="${BENCH_PARTS:-png,startup,scss}" node "$here/build-pass.js"
fi
if [[ "$parts" == *,phases,* ]]; then
  # The watcher and its phases with the program's tools, against the Release libraries (the
  # definitions the libraries publish, so that shared headers agree).
  libs=()
  for floor in app ui pipeline preview service publish tools platform_widgets platform core; do
    libs+=("$out/libvantrel_$floor.a")
  done
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" -DBOOST_BEAST_USE_STD_STRING_VIEW -DQT_NO_KEYWORDS \
    $(pkg-config --cflags Qt6Core) "$here/pass-phases-bench.cc" \
    -Wl,--start-group "${libs[@]}" -Wl,--end-group \
    $(pkg-config --libs Qt6Widgets Qt6Gui Qt6DBus Qt6Network Qt6Core libcurl libpng icu-uc icu-i18n icu-io \
      libsecret-1 libsass minizip libxml-2.0 libgit2 gio-2.0 zlib) -lssl -lcrypto -pthread \
    -o "$out/pass-phases-bench"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$out/pass-phases-bench" 2>"$work/phases.log" || { tail -n 20 "$work/phases.log" >&2; exit 1; }
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
