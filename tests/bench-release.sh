# Sourced by the benchmark scripts of tests/*/bench: sets `repo` (the source tree) and `out` (its
# Release build folder, out/bench); `release_build TARGET...` builds those targets there without
# sanitizers, on BENCH_JOBS jobs (4 by default), quietly.
# shellcheck shell=bash
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$repo/out/bench"
release_build() {
  cmake -S "$repo" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF >/dev/null
  cmake --build "$out" --target "$@" -j"${BENCH_JOBS:-4}" >/dev/null
}
