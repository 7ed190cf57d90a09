#!/usr/bin/env bash
# Builds the service floor in Release (out/bench), compiles transfer-bench.cc against it and runs
# it against the S3 front (tests/e2e/s3-standin.js) and the service stand-in on 127.0.0.1.
# Needs tests/e2e's npm packages. Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_service
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -DVANTREL_SOURCE_DIR="\"$repo\"" -DVANTREL_VERSION="\"bench\"" -I"$repo" -I"$repo/tests" \
  $(pkg-config --cflags Qt6Core nlohmann_json minizip 2>/dev/null || pkg-config --cflags Qt6Core) \
  "$here/transfer-bench.cc" "$out/libvantrel_service.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --libs Qt6Core Qt6Gui Qt6DBus Qt6Network libcurl libpng gio-2.0 libsecret-1 icu-uc icu-i18n icu-io \
    minizip libxml-2.0) \
  -lcrypto -lz -pthread -o "$out/transfer-bench"
"$out/transfer-bench"
