#!/usr/bin/env bash
# Start to first page against live-server (not part of the tests): builds a Release `vantrel`,
# installs live-server 1.2.2 into out/bench/live-server when it is missing, then times, in turns,
# each server from its start to the first answer 200 for "/" of a small project (own HOME and
# XDG folders for every start of `vantrel`, offscreen) and prints the medians.
#   tests/preview/bench/first-page.sh [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"
source tests/bench-release.sh
release_build vantrel
[ -d tests/e2e/node_modules/ws ] || (cd tests/e2e && npm ci --no-audit --no-fund)
live="$out/live-server"
if [ ! -f "$live/node_modules/live-server/live-server.js" ]; then
  mkdir -p "$live"
  npm install --prefix "$live" --no-audit --no-fund --silent live-server@1.2.2 >/dev/null
fi
exec node tests/preview/bench/first-page.js "$out/vantrel" "$live/node_modules/live-server/live-server.js" "${1:-7}"
