#!/usr/bin/env bash
# Builds the service floor in Release (out/bench), compiles service-bench.cc against it and runs
# it against the in-process stand-in on 127.0.0.1. Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_service
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -DVANTREL_SOURCE_DIR="\"$repo\"" -I"$repo" \
  $(pkg-config --cflags Qt6Core nlohmann_json 2>/dev/null || pkg-config --cflags Qt6Core) \
  "$here/service-bench.cc" "$out/libvantrel_service.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --libs Qt6Core Qt6Gui Qt6DBus Qt6Network libcurl libpng gio-2.0 libsecret-1 icu-uc icu-i18n icu-io) \
  -lcrypto -lz -pthread -o "$out/service-bench"
"$out/service-bench" "$repo/tests/fixtures/service"
