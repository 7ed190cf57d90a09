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
  dbus-run-session -- "$0" "$@"
  exit $?
fi
# Inside the session: start the secrets component unlocked with an empty password.
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
"$@"
