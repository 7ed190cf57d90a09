#!/usr/bin/env bash
# Sign-in figure: builds the program's libraries in Release (out/bench), compiles signin-bench.cc
# against them (with the whole-shell rig of tests/shell) and runs it offscreen. The argument is
# the number of timed sign-ins (20 by default). Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_app
version="$(sed -n 's/^project(Vantrel VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
libs=""
for floor in app ui pipeline preview service publish tools platform_widgets platform core; do
  libs="$libs $out/libvantrel_$floor.a"
done
# shellcheck disable=SC2046,SC2086
g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" -I"$repo/tests" -DVANTREL_SOURCE_DIR="\"$repo\"" \
  -DVANTREL_FIXTURES="\"$repo/tests/fixtures\"" -DVANTREL_VERSION="\"$version\"" \
  -DBOOST_BEAST_USE_STD_STRING_VIEW -DQT_NO_KEYWORDS \
  $(pkg-config --cflags Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network libsecret-1 nlohmann_json 2>/dev/null || \
    pkg-config --cflags Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network libsecret-1) \
  "$here/signin-bench.cc" -Wl,--start-group $libs -Wl,--end-group \
  $(pkg-config --libs Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network libcurl libpng gio-2.0 libsecret-1 icu-uc \
    icu-i18n icu-io libsass minizip libxml-2.0 libgit2) \
  -lcrypto -lssl -lz -pthread -o "$out/signin-bench"
QT_QPA_PLATFORM=offscreen "$out/signin-bench" "${1:-20}"
