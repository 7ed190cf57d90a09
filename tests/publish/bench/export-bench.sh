#!/usr/bin/env bash
# Static export of a grown clean-blog project (200 pages, 500 extra assets, "relativePaths" on)
# against a Release build of `vantrel-preview` (not part of the tests; see README.md here).
#   tests/publish/bench/export-bench.sh [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"

[ -d tests/e2e/node_modules/startbootstrap-clean-blog ] || (cd tests/e2e && npm ci --no-audit --no-fund)

out=${VANTREL_BENCH_BUILD:-out/bench}
if [ -z "${VANTREL_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out" --target vantrel-preview -j4 >/dev/null
fi

VANTREL_PREVIEW_HARNESS="$here/$out/vantrel-preview" VANTREL_RESOURCES="$here/resources" \
  exec node tests/publish/bench/export-bench.js "${1:-3}"
