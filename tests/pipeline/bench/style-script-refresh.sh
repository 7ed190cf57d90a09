#!/usr/bin/env bash
# Save-to-refresh latency of plain stylesheets and scripts in the preprocessor locations (prefix,
# minified copy, lint report) against a Release build of the program (not part of the tests):
# see style-script-refresh.js.
#   tests/pipeline/bench/style-script-refresh.sh
set -euo pipefail
# shellcheck source=../../bench-release.sh
. "$(dirname "$0")/../../bench-release.sh"
cd "$repo"
[ -x /usr/bin/chromium ] || { echo "needs /usr/bin/chromium (scripts/install-deps.sh)" >&2; exit 1; }
[ -d tests/e2e/node_modules/playwright-core ] && [ -d resources/nodebin/node_modules ] || scripts/install-deps.sh --tests
release_build vantrel
VANTREL_BINARY="$out/vantrel" VANTREL_RESOURCES="$repo/resources" \
  VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' CMakeLists.txt) \
  exec node tests/pipeline/bench/style-script-refresh.js
