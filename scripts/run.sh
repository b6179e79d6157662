#!/usr/bin/env bash
# The main job: sets up and builds, receives the "Test One" channel of the simulated broadcast with
# the ovnrx test host into a transport-stream file, then shows what was received (ffprobe) and
# decodes all of it (ffmpeg).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
bin="$root/build/x64/bin"
scene="$root/platform/simtuner/scenes/test_one_506.ini"
seconds="${OVN_RUN_SECONDS:-10}"
# OVN_RUN_PACING=realtime plays the broadcast at its own rate, as the air does, instead of as fast as
# the receiver takes it.
if [ "${OVN_RUN_PACING:-fast}" = realtime ]; then
  realtime="$root/build/test_one_506_realtime.ini"
  sed -e 's/^pacing = fast/pacing = realtime/' -e "s#^file = #file = $root/platform/simtuner/scenes/#" "$scene" >"$realtime"
  scene="$realtime"
fi
out="$root/build/test_one_506.ts"
log="$root/build/test_one_506.log"

echo "ovnrx: 506 MHz from $(basename "$scene") for $seconds s -> $out"
rc=0
OVN_TUNER_SCENE="Z:$scene" wine "$bin/ovnrx.exe" --freq 506 --seconds "$seconds" --out "Z:$out" >"$log" || rc=$?
echo "ovnrx: status and information lines (count, line):"
sort "$log" | uniq -c
case $rc in
  0) echo "ovnrx: $(($(stat -c %s "$out") / 188)) packets received, written to $out" ;;
  2) echo "ovnrx: no packets received"; exit 2 ;;
  *) echo "ovnrx: failed with exit code $rc"; exit "$rc" ;;
esac

echo "ffprobe: the service and its streams"
ffprobe -v fatal -show_entries \
  program_tags=service_name,service_provider:program_stream=codec_type,codec_name,width,height,sample_rate \
  -of compact=p=0 "$out" | sed '/^$/d'
# The source repeats every 3 s; its own loop point (continuity counters and clocks jump) is the
# only place where the decoders may complain.
errors="$root/build/test_one_506_decode.log"
ffmpeg -nostdin -v error -i "$out" -map 0 -f null - 2>"$errors" || true
echo "ffmpeg: decoded all of $out; $(wc -l <"$errors") error lines (in $errors)"
