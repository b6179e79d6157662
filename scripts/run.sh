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
# The receiver as a television application uses it: ovnrx tunes the simulated broadcast's first
# channel and writes what it receives to a transport-stream file.
scene=$(ls "$root"/platform/simtuner/scenes/*.ini 2>/dev/null | head -n 1 || true)
if [ -x "$bin/ovnrx.exe" ] && [ -n "$scene" ]; then
  freq=$(sed -n 's/^[[:space:]]*freq_mhz[[:space:]]*=[[:space:]]*\([0-9.]*\).*/\1/p' "$scene" | head -n 1)
  out="$root/build/ovnrx_${freq}MHz.ts"
  log="$root/build/ovnrx_${freq}MHz.log"
  echo "ovnrx: ${freq} MHz from $(basename "$scene") for 5 s -> $out"
  rc=0
  OVN_TUNER_SCENE="Z:$scene" wine "$bin/ovnrx.exe" --freq "$freq" --seconds 5 --out "Z:$out" >"$log" || rc=$?
  echo "ovnrx: status and information lines (count, line):"
  sort "$log" | uniq -c
  case $rc in
    0) echo "ovnrx: packets received, written to $out" ;;
    2) echo "ovnrx: no packets received (demodulation and decoding are not built yet); $out is empty" ;;
    *) echo "ovnrx: failed with exit code $rc"; exit "$rc" ;;
  esac
fi
