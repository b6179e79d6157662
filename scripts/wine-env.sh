# Sourced by the run and test scripts: a fresh, quiet wine prefix of this run's own, with one
# wineserver kept up until the caller exits.
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ovn-wine.XXXXXX")
ovn_wine_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap ovn_wine_cleanup EXIT
wineserver -p
wineboot -i >/dev/null 2>&1
