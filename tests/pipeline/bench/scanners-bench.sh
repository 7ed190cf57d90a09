#!/usr/bin/env bash
# Builds the core library in Release (out/bench) and runs the scanners' benchmark, which prints
# a table of times and MB/s. Nothing here runs in CI. BENCH_NO_BEFORE=1 skips the slow "before"
# row (the import and comment patterns run by the regex engine on a 100 KB line).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_core
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/scanners-bench.cc" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs icu-uc icu-i18n) -lcrypto -lz -pthread -o "$out/scanners-bench"
"$out/scanners-bench"
