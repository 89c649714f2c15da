#!/usr/bin/env bash
# Makes a fresh Wine prefix for one Windows build's tests and waits until Wine has settled.
# Mono and Gecko are left out: the tests need neither, and their setup would take minutes.
# usage: make_wine_prefix.sh LOADER PREFIX WINEARCH
set -euo pipefail
loader=$1 prefix=$2 arch=$3
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$loader" wineboot --init
"$(dirname "$loader")/wineserver" -w
test -d "$prefix/drive_c/windows" || { echo "no Wine prefix made in $prefix"; exit 1; }
echo "Wine prefix ready: $("$loader" --version) ($arch)"
