#!/usr/bin/env bash
# Builds the core library in Release (out/bench), compiles the import graph's code with
# import-graph-bench.cc against it, and prints the times of updating and flattening the
# import-dependency table on the starter project and on a generated one. Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_core
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" $(pkg-config --cflags Qt6Core) "$here/import-graph-bench.cc" \
  "$repo/pipeline/ImportGraph.cpp" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs icu-uc icu-i18n) -lcrypto -lz -pthread -o "$out/import-graph-bench"
"$out/import-graph-bench" "$repo/resources/Standard/"
