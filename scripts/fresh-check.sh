#!/usr/bin/env bash
# Runs one of the README's commands as on a fresh Debian 12 machine: in a clean root made with
# debootstrap (minbase, bookworm, from this machine's Debian mirror) that gets only `git` and
# `ca-certificates`, this machine's certificate authorities and npm settings, and a clean clone
# of the repository's HEAD in /root/vantrel (uncommitted changes are not part of it).
# A developer tool, not part of CI. Needs root, debootstrap and util-linux.
#   scripts/fresh-check.sh scripts/test.sh
#   scripts/fresh-check.sh --until "preview at" scripts/run.sh
# --until TEXT: succeed, and stop the command, once a line of its output holds TEXT (for a command
# that keeps running); fail when the command ends first.
#
# The bootstrapped base is kept in /var/tmp/vantrel-fresh-check/ so that a second run does not
# bootstrap again (remove the folder to start over); every run works on a fresh copy of it, which
# is removed at the end (VANTREL_FRESH_KEEP=1 keeps it). The output of a run is kept beside it,
# in /var/tmp/vantrel-fresh-check/run.*.log.
#
# The command runs in a mount and PID namespace of its own: /proc, /sys, /dev, /dev/pts and
# /dev/shm are mounted there only, and the namespace (its mounts and every process the command
# left behind) ends with the command. The root is entered with pivot_root rather than a bare
# chroot, so that programs inside may make user namespaces as they can on a real machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

until_text=""
if [ "${1:-}" = "--until" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--until TEXT] COMMAND [ARG...]" >&2; exit 2; }
  until_text=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--until TEXT] COMMAND [ARG...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: run as root (debootstrap, mounts, namespaces)" >&2; exit 2; }
for tool in debootstrap unshare pivot_root git; do
  command -v "$tool" >/dev/null || { echo "fresh-check: $tool is missing" >&2; exit 2; }
done

cache=/var/tmp/vantrel-fresh-check
mkdir -p "$cache"
chmod 700 "$cache"
start=$(date +%s)

# This machine's Debian mirrors (one-line and deb822 sources), else Debian's own.
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E 's/#.*//; s/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (enabled && deb) for (i in uris) for (j in suites) print uris[i], suites[j]
                         delete uris; delete suites; deb = 0; enabled = 1 }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
      tolower($1) == "enabled:" { enabled = (tolower($2) != "no") }
      END { flush() }' "$f"
  done
}
mirror=$(sources | awk '$2 == "bookworm" { print $1; exit }')
security=$(sources | awk '$2 == "bookworm-security" { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

# The base root, bootstrapped once per mirror (one run at a time makes it).
base="$cache/base"
exec 9>"$cache/lock"
flock 9
if [ ! -f "$base/.vantrel-base" ] || [ "$(cat "$base/.vantrel-base")" != "$mirror $security" ]; then
  echo "fresh-check: bootstrapping Debian 12 (minbase) from $mirror"
  rm -rf --one-file-system "$base" "$cache/base.new"
  debootstrap --variant=minbase bookworm "$cache/base.new" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -20 "$cache/debootstrap.log" >&2; echo "fresh-check: debootstrap failed" >&2; exit 1; }
  cat >"$cache/base.new/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  rm -rf "$cache/base.new/var/cache/apt/archives/"*.deb
  printf '%s %s\n' "$mirror" "$security" >"$cache/base.new/.vantrel-base"
  mv "$cache/base.new" "$base"
fi

run=""
child=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  [ -n "$run" ] || exit "$status"
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  # The mounts live in the command's namespace only; should one show here all the same, it is
  # taken down before anything below the root is removed, and the root is kept if that fails.
  local left
  left=$(awk -v r="$run" 'index($5, r) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  if [ -n "$left" ]; then
    while IFS= read -r m; do umount -l "$m" 2>/dev/null || true; done <<<"$left"
  fi
  if awk -v r="$run" 'index($5, r) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "fresh-check: mounts are left below $run; it is not removed" >&2
  elif [ "${VANTREL_FRESH_KEEP:-}" = "1" ]; then
    echo "fresh-check: kept $run"
  else
    rm -rf --one-file-system "$run"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

run=$(mktemp -d "$cache/run.XXXXXX")
cp -a "$base/." "$run/"
flock -u 9
exec 9>&-
rm -f "$run/.vantrel-base"
echo "fresh-check: base ready in $(( $(date +%s) - start )) s; root: $run"

# What a new machine would have from this one: its certificate authorities (the bundle for the
# first apt run, the added authorities so that ca-certificates keeps them), its npm settings and
# registry, its name service files.
mkdir -p "$run/usr/local/share/ca-certificates" "$run/etc/ssl/certs"
if [ -d /usr/local/share/ca-certificates ]; then
  cp -a /usr/local/share/ca-certificates/. "$run/usr/local/share/ca-certificates/"
fi
[ -f /etc/ssl/certs/ca-certificates.crt ] && cp /etc/ssl/certs/ca-certificates.crt "$run/etc/ssl/certs/"
[ -f "$HOME/.npmrc" ] && cp "$HOME/.npmrc" "$run/root/.npmrc"
: >"$run/etc/npmrc"
[ -f /etc/npmrc ] && cat /etc/npmrc >>"$run/etc/npmrc"
if command -v npm >/dev/null; then
  global=$(npm config get globalconfig 2>/dev/null || true)
  if [ -n "$global" ] && [ -f "$global" ] && [ "$global" != /etc/npmrc ]; then
    cat "$global" >>"$run/etc/npmrc"
  fi
  registry=$(npm config get registry 2>/dev/null || true)
  if [ -n "$registry" ] && ! grep -qs '^registry[[:space:]]*=' "$run/root/.npmrc"; then
    printf 'registry=%s\n' "$registry" >>"$run/root/.npmrc"
  fi
fi
for f in /etc/resolv.conf /etc/hosts; do
  [ -f "$f" ] && cp -L "$f" "$run$f"
done

# The repository as a clean clone of HEAD.
head=$(git -C "$here" rev-parse HEAD)
if [ -n "$(git -C "$here" status --porcelain)" ]; then
  echo "fresh-check: note: uncommitted changes are not part of the check (HEAD is $head)"
fi
git clone --quiet --no-hardlinks --no-checkout "$here" "$run/root/vantrel"
git -C "$run/root/vantrel" checkout --quiet --detach "$head"
git -C "$run/root/vantrel" remote remove origin

# Inside the namespace: mount, enter the root, install git and ca-certificates, run the command.
inner='
set -eu
root=$1; shift
mount --bind "$root" "$root"
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
mkdir -p "$root/.host"
cd "$root"
pivot_root . .host
cd /
umount -l /.host
rmdir /.host
export HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 TERM=${TERM:-dumb}
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export DEBIAN_FRONTEND=noninteractive
echo "fresh-check: installing git and ca-certificates"
apt-get update -qq
apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null
cd /root/vantrel
echo "fresh-check: running $*"
status=0
"$@" </dev/null || status=$?
exit "$status"
'
mkfifo "$run/.fresh-check-output"
# The PID namespace ends with its first process; --kill-child ends that when unshare is killed
# (unshare itself ignores SIGINT and SIGTERM while it waits: it is stopped with SIGKILL).
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM="${TERM:-dumb}" \
  unshare --mount --propagation private --pid --fork --kill-child \
  /bin/bash -c "$inner" fresh-check "$run" "$@" >"$run/.fresh-check-output" 2>&1 &
child=$!
found=0
log="$run.log"
: >"$log"
echo "fresh-check: output kept in $log"
while IFS= read -r line || [ -n "$line" ]; do
  printf '%s\n' "$line"
  printf '%s\n' "$line" >>"$log"
  if [ -n "$until_text" ] && [ "$found" = 0 ] && [[ $line == *"$until_text"* ]]; then
    found=1
    echo "fresh-check: seen \"$until_text\"; stopping the command"
    kill -KILL "$child" 2>/dev/null || true
  fi
done <"$run/.fresh-check-output"
status=0
{ wait "$child"; } 2>/dev/null || status=$?
child=""
took=$(( $(date +%s) - start ))
if [ -n "$until_text" ]; then
  if [ "$found" = 1 ]; then
    echo "fresh-check: passed: \"$until_text\" seen ($took s)"
    exit 0
  fi
  echo "fresh-check: failed: the command ended (status $status) before \"$until_text\" ($took s)"
  exit 1
fi
if [ "$status" = 0 ]; then
  echo "fresh-check: passed: $* ($took s)"
else
  echo "fresh-check: failed: $* ended with status $status ($took s)"
fi
exit "$status"
