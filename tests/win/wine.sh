#!/usr/bin/env bash
# tests/win/wine.sh PROGRAM.exe [ARGS...]
# Runs a Windows program under Wine, quietly: no debugging output, no Mono or Gecko
# installers, no menu entries, no debugger at a crash; the program's exit status is this
# script's. WINEPREFIX is the caller's (tests/win/run.sh makes one for each lane); without
# one, a prefix of its own is made under /tmp and removed afterwards.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"}
if [[ -z ${WINEPREFIX:-} ]]; then
  WINEPREFIX=$(mktemp -d /tmp/tm-wine.XXXXXX)
  export WINEPREFIX
  trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
fi
wine "$@"
