#!/usr/bin/env bash
# Sets up what is missing, builds Vantrel, copies the starter project "Standard" to a folder
# (the one given, or a fresh temporary one) and starts Vantrel on it. Without a display it runs
# offscreen. Safe to run again; an existing folder keeps its files. An option (an argument that
# begins with "-", such as --help or --version) goes to Vantrel as it is, with no project made.
#   scripts/run.sh [PROJECT_FOLDER | OPTION]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh
out=${VANTREL_RUN_BUILD:-out/run}
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target vantrel
ln -sfn "$(basename "$out")/vantrel" out/vantrel

case "${1:-}" in
  -*) exec out/vantrel "$@" ;;
esac

if [ $# -ge 1 ]; then
  project=$1
  mkdir -p "$project"
else
  project=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-project.XXXXXX")
fi
project=$(cd "$project" && pwd)
# The starter project, its name filled in; files already there stay as they are.
cp -rn resources/Standard/. "$project"/
name=$(basename "$project")
json_name=$(printf '%s' "$name" | sed 's/\\/\\\\/g; s/"/\\"/g')
sed -i "s/{projectName}/$(printf '%s' "$json_name" | sed 's/[&/\]/\\&/g')/g" "$project/vantrel.json"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "no display: running offscreen"
fi
echo "project: $project"
# Vantrel prints the preview address itself once the server listens ("Vantrel ...: serving ...").
exec out/vantrel "$project"
