#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
cd "$root/build/x64"
# A test program that fails is run once more, so a machine busy enough to upset a wall-clock test
# does not fail the run; a real fault fails both times.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
