#!/usr/bin/env bash
# The real program's passes and pages on the text scans' worst inputs (see text-pass.js), against
# a Release build of the program; VANTREL_BINARY and VANTREL_RESOURCES given from outside measure
# another build. Not part of the tests.
set -euo pipefail
# shellcheck source=../../bench-release.sh
. "$(dirname "$0")/../../bench-release.sh"
cd "$repo"
if [ -z "${VANTREL_BINARY:-}" ]; then release_build vantrel; export VANTREL_BINARY="$out/vantrel"; fi
export VANTREL_RESOURCES="${VANTREL_RESOURCES:-$repo/resources}" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
VANTREL_VERSION=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/Ip' CMakeLists.txt) \
  exec node tests/core/bench/text-pass.js
