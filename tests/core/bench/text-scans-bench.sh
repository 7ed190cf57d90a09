#!/usr/bin/env bash
# Builds the core library in Release (out/bench) and runs the text scans' benchmark, which prints
# a table of times before (the scans' patterns run by the regex engine, and the join's removal
# once per to-do) and after (the single passes). Nothing here runs in CI. BENCH_NO_BEFORE=1 skips
# the slow "before" rows.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_core
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/text-scans-bench.cc" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs icu-uc icu-i18n) -lcrypto -lz -pthread -o "$out/text-scans-bench"
"$out/text-scans-bench"
