#!/usr/bin/env bash
# The GitHub Pages push on a 1,000-file, 20 MiB export against the HTTPS git gateway
# (tests/harness/git-gateway.py) over a local bare repository: builds the publish floor in
# Release (out/bench), compiles github-pages-bench.cc against it and runs it. Nothing here runs
# in CI. Arguments: [FILES] [BYTES].
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"
release_build vantrel_publish
g++ -std=c++20 -O2 -DNDEBUG -DVANTREL_SOURCE_DIR="\"$repo\"" -I"$repo" "$here/github-pages-bench.cc" \
  "$out/libvantrel_publish.a" "$out/libvantrel_platform.a" "$out/libvantrel_core.a" \
  $(pkg-config --cflags --libs libgit2 icu-uc icu-i18n Qt6Core libsecret-1 libcurl libxml-2.0) -lcrypto -lz -pthread \
  -o "$out/github-pages-bench"
work=$(mktemp -d)
gateway=
trap '[ -n "$gateway" ] && kill "$gateway"; rm -rf "$work"' EXIT
git init -q --bare "$work/repos/r.git"
git -C "$work/repos/r.git" config http.receivepack true
mkfifo "$work/ready"
python3 "$repo/tests/harness/git-gateway.py" --root "$work/repos" --user u --password pw-4f1d \
  --tls "$work/tls" --log "$work/gateway.log" > "$work/ready" &
gateway=$!
read -r line < "$work/ready"
port=${line#listening on }
mkdir -p "$work/project"
SSL_CERT_FILE="$work/tls/ca.pem" XDG_CACHE_HOME="$work/cache" \
  "$out/github-pages-bench" "$work/project" "https://localhost:$port/r.git" "$@"
