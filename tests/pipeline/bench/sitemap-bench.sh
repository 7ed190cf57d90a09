#!/usr/bin/env bash
# Builds the core library in Release (out/bench), compiles the site map's code with
# sitemap-bench.cc against it, and prints the times of the site map at 50, 500 and 5,000
# templates and of one 20 x 50 KB join. Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_core
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" $(pkg-config --cflags Qt6Core) "$here/sitemap-bench.cc" \
  "$repo/pipeline/Sitemap.cpp" "$repo/platform/CaseFold.cpp" "$repo/platform/http/FilePaths.cpp" \
  "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs icu-uc icu-i18n) -lcrypto -lz -pthread -o "$out/sitemap-bench"
echo "cores: $(nproc)"
"$out/sitemap-bench"
