#!/usr/bin/env bash
# Save-to-refresh latency of compiled stylesheets, its stages, and the start-up pass's time against
# a Release build of the program (not part of the tests; see tests/pipeline/bench/README.md).
#   tests/pipeline/bench/compile-refresh.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"

[ -x /usr/bin/chromium ] || { echo "needs /usr/bin/chromium (scripts/install-deps.sh)" >&2; exit 1; }
[ -d tests/e2e/node_modules/playwright-core ] || (cd tests/e2e && npm ci --no-audit --no-fund)
[ -d resources/nodebin/node_modules ] || scripts/install-deps.sh

out=out/bench
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" --target vantrel vantrel-tool >/dev/null

VANTREL_BINARY="$here/$out/vantrel" VANTREL_TOOL="$here/$out/vantrel-tool" VANTREL_RESOURCES="$here/resources" \
  VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' CMakeLists.txt) \
  exec node tests/pipeline/bench/compile-refresh.js
