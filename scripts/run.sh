#!/usr/bin/env bash
# Sets up what is missing, builds Vantrel, copies the starter project "Standard" to a folder
# (the one given, or a fresh temporary one) and starts Vantrel on it. Without a display it runs
# offscreen. Safe to run again; an existing folder keeps its files.
#   scripts/run.sh [PROJECT_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/install-deps.sh
out=${VANTREL_RUN_BUILD:-out/run}
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target vantrel
ln -sfn "$(basename "$out")/vantrel" out/vantrel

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
# The preview address is printed by Vantrel itself once the server listens ("preview at ...").
exec out/vantrel "$project"
