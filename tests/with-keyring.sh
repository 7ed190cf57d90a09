#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, in a throw-away
# home, so credential-store tests run headless and never touch the user's own keyring.
set -euo pipefail
if [ "${VANTREL_IN_KEYRING:-}" != "1" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-keyring.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  export VANTREL_IN_KEYRING=1
  export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
# Inside the session. On a fresh home there is no "login" keyring yet: --unlock creates it with
# the password read from standard input and makes it the default collection. An empty password
# does not work (the daemon then asks a prompter, which has no display here), so the throw-away
# keyring gets a random one. The daemon ends with the session bus.
password=$(head -c 18 /dev/urandom | base64)
eval "$(printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
unset password
export GNOME_KEYRING_CONTROL
# Say so at once when the keyring does not work, rather than through failing tests later.
probe="vantrel-keyring-probe-$$"
if printf 'probe' | timeout 20 secret-tool store --label="$probe" vantrel-probe "$probe" 2>/dev/null \
   && [ "$(timeout 20 secret-tool lookup vantrel-probe "$probe" 2>/dev/null)" = "probe" ]; then
  timeout 20 secret-tool clear vantrel-probe "$probe" 2>/dev/null || true
else
  echo "with-keyring.sh: the private keyring does not work; credential tests will fail" >&2
fi
"$@"
