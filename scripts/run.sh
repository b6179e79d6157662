#!/usr/bin/env bash
# The main job: sets up, builds and runs the receiver against the simulated broadcast.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
bin="$root/build/x64/bin"
if [ -x "$bin/bench.exe" ]; then
  wine "$bin/bench.exe"
fi
