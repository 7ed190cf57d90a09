#!/usr/bin/env bash
# FTP, FTPS and own-bucket S3 uploads of a 1,000-file, 20 MiB export to servers on 127.0.0.1:
# builds a Release `vantrel-preview` (out/bench, or the build folder named by VANTREL_BENCH_BUILD)
# and runs ftp-s3-bench.js (see README.md here). Nothing here runs in CI.
#   tests/publish/bench/ftp-s3-bench.sh [runs] [files] [bytes]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
[ -d "$repo/tests/e2e/node_modules/s3rver" ] || (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund)
[ -d "$repo/resources/nodebin/node_modules/basic-ftp" ] || (cd "$repo/resources/nodebin" && npm ci --no-audit --no-fund)
if [ -n "${VANTREL_BENCH_BUILD:-}" ]; then
  out="$VANTREL_BENCH_BUILD"
else
  release_build vantrel-preview
fi
VANTREL_PREVIEW_HARNESS="$out/vantrel-preview" VANTREL_RESOURCES="$repo/resources" \
  exec node "$here/ftp-s3-bench.js" "$@"
