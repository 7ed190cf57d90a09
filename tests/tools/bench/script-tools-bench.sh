#!/usr/bin/env bash
# Builds the tool engines in Release (out/bench), compiles script-tools-bench.cc against them,
# starts the e2e FTP server (tests/e2e/ftp-server.js) on 127.0.0.1 for the upload figures, and
# prints p50/p95 per engine call. Needs resources/nodebin/node_modules and tests/e2e/node_modules
# (scripts/install-deps.sh). Nothing here runs in CI.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_tools
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/script-tools-bench.cc" \
  -Wl,--start-group "$out/libvantrel_tools.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" -Wl,--end-group \
  $(pkg-config --cflags --libs Qt6Core Qt6Gui Qt6DBus Qt6Network libcurl libpng icu-uc icu-i18n icu-io libsecret-1 libsass minizip libxml-2.0 libgit2) -lcrypto -lz -pthread \
  -o "$out/script-tools-bench"

echo "cores: $(nproc); node: $(node --version)"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/ftp"
export BENCH_FTP_PASSWORD="bench-$$"
# The server lives while its standard input (fd 3 here) is open.
exec 3> >(node "$repo/tests/e2e/ftp-server.js" "$work/ftp" u "$BENCH_FTP_PASSWORD" > "$work/port")
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
VANTREL_RESOURCES="$repo/resources" "$out/script-tools-bench" "$(head -n1 "$work/port")"
