#!/usr/bin/env bash
# Throughput of the preview server against nginx on the same files (not part of the tests).
# Installs wrk and nginx when missing, builds Release, starts the vantrel-preview harness and a
# private nginx (own config, "daemon off", on 127.0.0.1) over one 200 KB image and one 20 KB
# page (nginx's copy of the page carries the live-refresh tags the preview puts in), checks that
# both answer the same bytes, then runs `wrk -t4 -c64 -d15s --latency` per target and server and
# prints requests/s, p50, p99 and the ratio preview/nginx. Both servers are stopped by pid.
#   tests/preview/bench/bench-preview.sh [-t THREADS] [-c CONNECTIONS] [--preview PROGRAM]
# -t and -c are wrk's (4 and 64 unless given; -t2 -c32 is the lighter load). --preview runs
# another build of the vantrel-preview harness (say, one of an earlier commit) instead of
# building this tree, so that two builds can be measured back to back.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"

threads=4
connections=64
preview_program=""
while [ $# -gt 0 ]; do
  case "$1" in
    -t) threads=$2; shift 2 ;;
    -c) connections=$2; shift 2 ;;
    --preview) preview_program=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [-t THREADS] [-c CONNECTIONS] [--preview PROGRAM]" >&2; exit 2 ;;
  esac
done

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

if [ -z "$preview_program" ]; then
  out=out/bench
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out" --target vantrel-preview >/dev/null
  preview_program="$here/$out/vantrel-preview"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench.XXXXXX")
chmod 755 "$work"  # nginx's workers may run as another user: they read the copies below
preview_pid=""; nginx_pid=""
cleanup() {
  [ -n "$preview_pid" ] && kill "$preview_pid" 2>/dev/null && wait "$preview_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
preview_port=$(free_port)
nginx_port=$(free_port)

# The project: a 200 KB image and a 20 KB page.
site="$work/site"; mkdir -p "$site/img" "$work/nginx/html/img" "$work/nginx/logs"
head -c 204800 /dev/urandom > "$site/img/photo.png"
{
  echo "<!DOCTYPE html><html><head><title>bench</title></head><body>"
  for i in $(seq 1 330); do echo "<p>Paragraph $i of the benchmark page, some text.</p>"; done
  echo "</body></html>"
} > "$site/page.html"
printf '{"projectName":"bench","type":"vantrel","serverPort":%s,"serverHostname":"127.0.0.1"}\n' "$preview_port" > "$site/vantrel.json"
cp "$site/img/photo.png" "$work/nginx/html/img/photo.png"
tag="<script async='async' src='/_vantrel_liverefresh'></script>"
python3 - "$site/page.html" "$work/nginx/html/page.html" "$tag" <<'PY'
import sys
text = open(sys.argv[1]).read()
at = text.rfind("</body>")
open(sys.argv[2], "w").write(text[:at] + sys.argv[3] + text[at:])
PY

cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { image/png png; text/html html; }
  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/html; }
}
CONF
mkdir -p "$work/nginx/tmp"
"$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

# The harness quits at the end of its input: keep a pipe open to it.
mkfifo "$work/in"
HOME="$work" XDG_CONFIG_HOME="$work/c" XDG_DATA_HOME="$work/d" QT_QPA_PLATFORM=offscreen \
  VANTREL_RESOURCES="$here/resources" "$preview_program" --root "$site" < "$work/in" > "$work/preview.log" 2>&1 &
preview_pid=$!
exec 3>"$work/in"

for _ in $(seq 1 100); do
  grep -q "^listening on" "$work/preview.log" 2>/dev/null && curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/page.html" && break
  sleep 0.1
done
grep -q "^listening on $preview_port" "$work/preview.log" || { cat "$work/preview.log"; echo "the preview did not start"; exit 1; }

for target in /img/photo.png /page.html; do
  a=$(curl -s "http://127.0.0.1:$preview_port$target" -H 'Cookie: VanDebugSession=bench' | sha256sum)
  b=$(curl -s "http://127.0.0.1:$nginx_port$target" | sha256sum)
  [ "$a" = "$b" ] || { echo "different bytes for $target"; cat "$work/nginx/logs/error.log"; exit 1; }
done

run() {  # url -> "requests/s p50 p99"
  wrk -t"$threads" -c"$connections" -d15s --latency -H 'Cookie: VanDebugSession=bench' "$1" | awk '
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=$2}
    /^ +99%/ {p99=$2}
    END {print rps, p50, p99}'
}

echo "cores: $(nproc); wrk -t$threads -c$connections; preview: $preview_program"
printf '%-16s %-8s %12s %10s %10s %8s\n' target server "requests/s" p50 p99 ratio
for target in /img/photo.png /page.html; do
  read -r prps pp50 pp99 < <(run "http://127.0.0.1:$preview_port$target")
  read -r nrps np50 np99 < <(run "http://127.0.0.1:$nginx_port$target")
  ratio=$(python3 -c "print(f'{$prps/$nrps:.2f}')")
  printf '%-16s %-8s %12s %10s %10s %8s\n' "$target" preview "$prps" "$pp50" "$pp99" "$ratio"
  printf '%-16s %-8s %12s %10s %10s %8s\n' "$target" nginx "$nrps" "$np50" "$np99" ""
done
