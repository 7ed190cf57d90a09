#!/usr/bin/env bash
# Throughput of the simple-mode proxy against its partner server asked directly (not part of the
# tests). Installs wrk when missing, starts tests/e2e/partner.js on a scratch folder with a 20 KB
# page (served gzip-encoded) and a 200 KB image, and resources/nodebin/vantrel-proxy.js in front
# of it (its preview-server address points at an unused port: no request here goes there), then
# runs `wrk -t2 -c32 -d10s --latency` per target, direct and through the proxy, interleaved for
# -r rounds (2), and prints requests/s, p50, p99, the proxy's share of the direct rate and the
# partner's new connections per request (by the partner's own count). Then what a gzip-accepting
# client gets for the gzip page through the proxy: its encoding, its bytes and whether the tag is
# in. Both servers are stopped by pid.
#   tests/preview/bench/bench-proxy.sh [-t THREADS] [-c CONNECTIONS] [-d SECONDS] [-r ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"
threads=2 connections=32 seconds=10 rounds=2
while [ $# -gt 0 ]; do
  case "$1" in
    -t) threads=$2; shift 2 ;;
    -c) connections=$2; shift 2 ;;
    -d) seconds=$2; shift 2 ;;
    -r) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [-t THREADS] [-c CONNECTIONS] [-d SECONDS] [-r ROUNDS]" >&2; exit 2 ;;
  esac
done
command -v wrk >/dev/null || { sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo); "${sudo_cmd[@]}" apt-get install -y wrk; }
[ -d resources/nodebin/node_modules/http-proxy ] || scripts/install-deps.sh

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# A page of about 20 KB with a closing body tag, and 200 KB of image bytes.
{
  printf '<!DOCTYPE html><html><head><title>bench</title></head><body>'
  for i in $(seq 1 400); do printf '<p>paragraph %04d of the benchmark page</p>' "$i"; done
  printf '</body></html>'
} > "$work/page.html"
head -c 204800 /dev/urandom > "$work/image.png"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
partner_port=$(free_port)
proxy_port=$(free_port)
# The partner writes how many connections it has accepted to a file on SIGUSR2.
node -e "require('./tests/e2e/partner').startPartner(process.argv[1], Number(process.argv[2])).then((p) =>
  process.on('SIGUSR2', () => require('fs').writeFileSync(process.argv[3], String(p.connections()))))" \
  "$work" "$partner_port" "$work/connections" &
partner_pid=$!
pids+=($!)
# The proxy ends when its standard input does: a fifo held open for the whole run.
mkfifo "$work/in"
node resources/nodebin/vantrel-proxy.js 127.0.0.1 "$proxy_port" 127.0.0.1 "$partner_port" \
  127.0.0.1:1 "$here/resources/nodebin" false 0 < "$work/in" &
pids+=($!)
exec 3> "$work/in"
for port in "$partner_port" "$proxy_port"; do
  for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$port/image.png" && break; sleep 0.05; done
done

partner_connections() {
  rm -f "$work/connections"
  kill -USR2 "$partner_pid"
  for _ in $(seq 1 200); do [ -s "$work/connections" ] && break; sleep 0.01; done
  cat "$work/connections"
}

# measure LABEL URL [DIRECT-RPS]: one wrk run; prints its line and leaves the rate in $rps.
measure() {
  local label=$1 url=$2 direct=${3:-}
  local before after requests p50 p99 share per
  before=$(partner_connections)
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H 'Accept-Encoding: gzip' "$url" > "$work/wrk.txt"
  after=$(partner_connections)
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$work/wrk.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")
  per=$(awk -v n="$((after - before))" -v r="$requests" 'BEGIN { printf "%.4f", r ? n / r : 0 }')
  share=""
  [ -z "$direct" ] || share=$(awk -v p="$rps" -v d="$direct" 'BEGIN { printf "%.2f of direct", d ? p / d : 0 }')
  printf '%-24s %10s req/s   p50 %8s   p99 %8s   partner conn/req %s   %s\n' "$label" "$rps" "$p50" "$p99" "$per" "$share"
}
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  measure "page (gzip), partner" "http://127.0.0.1:$partner_port/gz/page.html"
  measure "page (gzip), proxy" "http://127.0.0.1:$proxy_port/gz/page.html" "$rps"
  measure "image 200 KB, partner" "http://127.0.0.1:$partner_port/image.png"
  measure "image 200 KB, proxy" "http://127.0.0.1:$proxy_port/image.png" "$rps"
done

# What a browser that accepts gzip gets for the page.
curl -s -H 'Accept-Encoding: gzip' -D "$work/headers" -o "$work/page.gz" "http://127.0.0.1:$proxy_port/gz/page.html"
encoding=$(awk -F': ' 'tolower($1) == "content-encoding" {print $2}' "$work/headers" | tr -d '\r')
tagged=no
if [ "$encoding" = gzip ] && gzip -dc "$work/page.gz" | grep -q "_vantrel_liverefresh"; then tagged=yes; fi
printf 'gzip client, page via proxy: Content-Encoding %s, %s bytes (page %s bytes), tag in: %s\n' \
  "${encoding:-none}" "$(stat -c %s "$work/page.gz")" "$(stat -c %s "$work/page.html")" "$tagged"
