#!/usr/bin/env bash
# New-project screen figures: builds the interface library in Release (out/bench), compiles
# newproject-bench.cc against it and runs it offscreen. The argument is the number of runs of
# each measurement (30 by default). Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_ui
g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" -I"$repo/tests" "$here/newproject-bench.cc" "$out/libvantrel_ui.a" \
  "$out/libvantrel_platform_widgets.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network icu-uc icu-i18n icu-io libcurl libpng) \
  -lcrypto -lz -pthread -o "$out/newproject-bench"
QT_QPA_PLATFORM=offscreen "$out/newproject-bench" "${1:-30}"
