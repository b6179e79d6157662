#!/usr/bin/env bash
# Runs one test program under wine in a prefix of its own, with its own wineserver, so that the
# link's named objects and the service's registration never meet those of another test.
set -uo pipefail
prefix=$(mktemp -d "${TMPDIR:-/tmp}/ovn-link-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT
wineserver -p
# A plain boot: after "wineboot -i" the service control manager cannot start services.
wineboot >/dev/null 2>&1
if [ -n "${OVN_TUNER_SCENE:-}" ]; then
  # Services take their environment from the system's, read when a session starts: the simulated
  # tuner's scene goes there, and the session starts again.
  wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v OVN_TUNER_SCENE \
    /d "$OVN_TUNER_SCENE" /f >/dev/null 2>&1
  wineserver -k
  wineserver -w
  wineserver -p
  wineboot >/dev/null 2>&1
fi
wine "$@"
