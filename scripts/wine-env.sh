# Sourced by the run and test scripts: a fresh, quiet wine prefix of this run's own, with one
# wineserver kept up until the caller exits, and a virtual X display of the run's own, so that the
# programs can open windows (wine opens none without a display).
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ovn-wine.XXXXXX")
ovn_xvfb_pid=
ovn_wine_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  if [ -n "$ovn_xvfb_pid" ]; then
    kill "$ovn_xvfb_pid" 2>/dev/null || true
    wait "$ovn_xvfb_pid" 2>/dev/null || true
  fi
}
trap ovn_wine_cleanup EXIT
# Xvfb picks a free display itself and writes its number once it is ready.
ovn_display_file="$WINEPREFIX.display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ovn_display_file" >/dev/null 2>&1 &
ovn_xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$ovn_display_file" 2>/dev/null && break
  kill -0 "$ovn_xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q . "$ovn_display_file" 2>/dev/null; then
  export DISPLAY=":$(head -n 1 "$ovn_display_file")"
else
  echo "wine-env: Xvfb did not start; programs run without windows" >&2
  unset DISPLAY
fi
rm -f "$ovn_display_file"
wineserver -p
wineboot -i >/dev/null 2>&1
# Xvfb has no window manager: windows that wine would leave to one wait for it on every hide.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
