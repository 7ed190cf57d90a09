#!/usr/bin/env bash
# Throughput of the simple-mode proxy against its partner server asked directly (not part of the
# tests). Installs wrk when missing, starts tests/e2e/partner.js on a scratch folder with a 20 KB
# page (served gzip-encoded) and a 200 KB image, and resources/nodebin/vantrel-proxy.js in front
# of it (its preview-server address points at an unused port: no request here goes there), then
# runs `wrk -t2 -c32 -d10s --latency` per target, direct and through the proxy, and prints
# requests/s, p50 and p99. Both servers are stopped by pid.
#   tests/preview/bench/bench-proxy.sh [-t THREADS] [-c CONNECTIONS] [-d SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"
threads=2 connections=32 seconds=10
while [ $# -gt 0 ]; do
  case "$1" in
    -t) threads=$2; shift 2 ;;
    -c) connections=$2; shift 2 ;;
    -d) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [-t THREADS] [-c CONNECTIONS] [-d SECONDS]" >&2; exit 2 ;;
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
node -e "require('./tests/e2e/partner').startPartner(process.argv[1], Number(process.argv[2]))" \
  "$work" "$partner_port" &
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

measure() {
  local label=$1 url=$2
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H 'Accept-Encoding: gzip' "$url" > "$work/wrk.txt"
  local rps p50 p99
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$work/wrk.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")
  printf '%-28s %10s req/s   p50 %8s   p99 %8s\n' "$label" "$rps" "$p50" "$p99"
}
measure "page (gzip), partner" "http://127.0.0.1:$partner_port/gz/page.html"
measure "page (gzip), proxy" "http://127.0.0.1:$proxy_port/gz/page.html"
measure "image 200 KB, partner" "http://127.0.0.1:$partner_port/image.png"
measure "image 200 KB, proxy" "http://127.0.0.1:$proxy_port/image.png"
