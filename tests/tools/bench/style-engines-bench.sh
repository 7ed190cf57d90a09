#!/usr/bin/env bash
# Builds the tool engines in Release (out/bench) and runs the style engines' benchmark (30 runs of
# each row, p50 and p95), then times `npm ci` of resources/nodebin in a scratch folder and reports
# the size of its node_modules. Nothing here runs in CI. Run scripts/install-deps.sh first so that
# resources/nodebin is installed; VANTREL_RESOURCES may point at another resources folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_tools
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" $(pkg-config --cflags Qt6Core) "$here/style-engines-bench.cc" \
  "$out/libvantrel_tools.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --libs libsass icu-uc icu-i18n Qt6Core) -lcrypto -lz -pthread -o "$out/style-engines-bench"
echo "cores: $(nproc)"
"$out/style-engines-bench"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$repo/resources/nodebin/package.json" "$repo/resources/nodebin/package-lock.json" "$scratch/"
start=$(date +%s%N)
(cd "$scratch" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
end=$(date +%s%N)
echo "npm ci of resources/nodebin (npm's cache as it is): $(( (end - start) / 1000000 )) ms"
echo "node_modules: $(du -sh "$scratch/node_modules" | cut -f1), $(find "$scratch/node_modules" -type f | wc -l) files"
