#!/usr/bin/env bash
# Publish figures: builds the application library in Release (out/bench), compiles
# publish-bench.cc against it, starts the signature-checking S3 front (tests/e2e/s3-standin.js)
# and runs the benchmark offscreen against it and the service stand-in on 127.0.0.1.
# Usage: publish-bench.sh [rounds]. Needs tests/e2e's npm packages and ruby-haml. Nothing here
# runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
[ -d "$repo/tests/e2e/node_modules/s3rver" ] || (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund)
release_build vantrel_app
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -fPIC -DVANTREL_SOURCE_DIR="\"$repo\"" -DVANTREL_VERSION="\"bench\"" \
  -DVANTREL_HELP_URL="\"https://vantrel.invalid/docs\"" -DQT_NO_KEYWORDS -DBOOST_BEAST_USE_STD_STRING_VIEW -I"$repo" -I"$repo/tests" \
  $(pkg-config --cflags Qt6Widgets Qt6Core Qt6DBus Qt6Network nlohmann_json icu-uc) "$here/publish-bench.cc" \
  "$out/libvantrel_app.a" "$out/libvantrel_ui.a" "$out/libvantrel_pipeline.a" "$out/libvantrel_preview.a" \
  "$out/libvantrel_service.a" "$out/libvantrel_publish.a" "$out/libvantrel_tools.a" \
  "$out/libvantrel_platform_widgets.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --libs Qt6Widgets Qt6Gui Qt6Core Qt6DBus Qt6Network libcurl libpng gio-2.0 libsecret-1 icu-uc icu-i18n \
    icu-io libsass minizip libxml-2.0 libgit2) \
  -lcrypto -lz -pthread -o "$out/publish-bench"

work=$(mktemp -d)
s3=""
cleanup() {
  [ -n "$s3" ] && kill "$s3" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
node --openssl-legacy-provider "$repo/tests/e2e/s3-standin.js" --port 0 --data "$work/s3" --bucket b \
  --credentials AKPUBLISH:SKPUBLISH:STPUBLISH >"$work/s3.out" &
s3=$!
until grep -q '^s3rver ' "$work/s3.out" 2>/dev/null; do sleep 0.2; done
front=$(sed -n 's/^listening //p' "$work/s3.out")
back=$(sed -n 's/^s3rver //p' "$work/s3.out")
echo "machine load (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
VANTREL_S3_ENDPOINT="http://127.0.0.1:$front" QT_QPA_PLATFORM=offscreen "$out/publish-bench" "http://127.0.0.1:$back" "${1:-5}"
echo "machine load (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
