#!/usr/bin/env bash
# The export's page rewriting alone, on the grown clean-blog project of export-bench.sh: builds the
# core and publish libraries in Release (out/bench), compiles rewrite-bench.cc against them and
# runs it. Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
[ -d "$repo/tests/e2e/node_modules/startbootstrap-clean-blog" ] || (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund)
release_build vantrel_publish
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/rewrite-bench.cc" "$out/libvantrel_publish.a" "$out/libvantrel_platform.a" \
  "$out/libvantrel_core.a" $(pkg-config --cflags --libs icu-uc icu-i18n) -lcrypto -lz -pthread -o "$out/rewrite-bench"
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
node "$repo/tests/e2e/clean-blog-project.js" "$project/blog" --pages 200 --assets 500
"$out/rewrite-bench" "$project/blog" "${1:-5}"
