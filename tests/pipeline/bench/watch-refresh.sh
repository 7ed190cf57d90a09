#!/usr/bin/env bash
# Save-to-refresh latency and the event stream's idle cost against a Release build of the
# program (not part of the tests; see tests/pipeline/bench/README.md).
#   tests/pipeline/bench/watch-refresh.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"

[ -x /usr/bin/chromium ] || { echo "needs /usr/bin/chromium (scripts/install-deps.sh)" >&2; exit 1; }
[ -d tests/e2e/node_modules/playwright-core ] || (cd tests/e2e && npm ci --no-audit --no-fund)

out=out/bench
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target vantrel >/dev/null

VANTREL_BINARY="$here/$out/vantrel" VANTREL_RESOURCES="$here/resources" \
  VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' CMakeLists.txt) \
  exec node tests/pipeline/bench/watch-refresh.js
