#!/usr/bin/env bash
# Runs a Windows test program under Wine in its build's own prefix (see make_wine_prefix.sh).
# usage: wine_run.sh LOADER PREFIX WINEARCH PROGRAM [ARGUMENTS...]
set -euo pipefail
loader=$1 prefix=$2 arch=$3
shift 3
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec "$loader" "$@"
