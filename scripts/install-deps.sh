#!/usr/bin/env bash
# Installs the system packages and the pinned npm packages that Vantrel builds and tests with.
# Safe to run again: the apt step is skipped when every package is present, npm ci only runs
# when a lock file is newer than its installed tree.
# Node: the machine's own. On a fresh Debian 12 that is Debian's `nodejs` (Node 18), which comes
# without npm: the `npm` package is added only when there is no `npm` command, so a Node that
# brings its own npm is left alone. Every npm package that Vantrel or its tests use is pinned to a
# version that runs on Node 18 (its "engines" allow node 18).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake ninja-build pkg-config lld
  qt6-base-dev qt6-base-dev-tools qtkeychain-qt6-dev
  libsecret-1-0 libsecret-1-dev libglib2.0-dev libboost-dev libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev libssl-dev libsass-dev libpng-dev zlib1g-dev libminizip-dev libxml2-dev libgit2-dev
  libgtest-dev libgmock-dev googletest libjpeg-turbo-progs pngcheck
  ruby ruby-liquid ruby-haml ruby-sass sass-stylesheets-compass ruby-kramdown ruby-i18n ruby-tilt
  gnome-keyring libsecret-tools dbus dbus-bin dbus-daemon dbus-x11 fonts-urw-base35
  python3 curl xdg-utils file chromium openssl openssh-client xvfb xauth
)
# A Node of the machine's own (in /usr/local, say) stays the one used.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# The tunnel's tests run a private sshd of their own; the run command never installs the server.
# The QR checks read the symbols back with two decoders and compare them with a second encoder.
# The deploy tests push to a local git server and upload to a second, independent FTP(S) server.
# The window checks click with xdotool. The name checks draw Hebrew and Arabic letters (DejaVu has
# both; the base fonts have neither), and the locale checks run the program under the languages
# below, made with the `locales` package's localedef.
test_locales=(de_DE.UTF-8 fr_FR.UTF-8 ru_RU.UTF-8 tr_TR.UTF-8)
[ "${1:-}" = "--tests" ] && packages+=(openssh-server zbar-tools zxing-cpp-tools python3-qrcode git python3-pyftpdlib python3-openssl xdotool
                                      fonts-dejavu-core locales)

# One dpkg-query for the whole list: what it does not report as installed is missing.
installed=$(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null \
  | awk -F'\t' '$2 == "install ok installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  apt_start=$(date +%s)
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  # No service that a package brings is started or enabled by this install: the tests start
  # what they need themselves.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
    guard=/usr/sbin/policy-rc.d
  fi
  status=0
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$guard" ] || "${sudo_cmd[@]}" rm -f "$guard"
  [ "$status" -eq 0 ] || exit "$status"
  if printf '%s\n' "${missing[@]}" | grep -qx openssh-server && command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl disable ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
  echo "stage apt took $(( $(date +%s) - apt_start )) s"
fi

# The locales the tests run the program under, made once each (localedef writes into the
# system's locale archive).
if [ "${1:-}" = "--tests" ]; then
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/' || true)
  for name in "${test_locales[@]}"; do
    short=$(tr '[:upper:]' '[:lower:]' <<<"${name/UTF-8/utf8}")
    grep -qxF "$short" <<<"$have" && continue
    echo "making the locale $name"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i "${name%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$name"
  done
fi

# npm ci for every committed lock file (node_modules beside it).
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.vantrel-installed"
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    echo "npm ci in $dir"
    npm_start=$(date +%s)
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
    echo "stage npm ci in ${dir#"$here"/} took $(( $(date +%s) - npm_start )) s"
  fi
done < <(cd "$here" && git ls-files '*package-lock.json' 2>/dev/null | sed "s|^|$here/|" || true)
