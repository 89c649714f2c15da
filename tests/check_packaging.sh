#!/usr/bin/env bash
# Reads the built plug-ins: mexFunction is the only defined dynamic symbol, bound to version
# node MEX; no soname and no search path; needed libraries are the host's three and the C library.
# usage: check_packaging.sh [--sanitized] DIR NAME...  (a sanitized build's plug-ins also take
# the C++ runtime the sanitizer runtime needs)
set -u
runtime='libc\.so\.6|libm\.so\.6|libpthread\.so\.0'
if [ "$1" = --sanitized ]; then runtime="$runtime|libstdc\+\+\.so\.6|libgcc_s\.so\.1"; shift; fi
dir=$1; shift
status=0
fail() { echo "FAIL $1: $2"; status=1; }
for name in "$@"; do
  f="$dir/$name.mexa64"
  [ -f "$f" ] || { fail "$name" "missing $f"; continue; }
  syms=$(nm -D --defined-only "$f" | awk '{print $3}' | sed 's/@.*//' | grep -v '^MEX$' | sort -u)
  [ "$syms" = "mexFunction" ] || fail "$name" "defined dynamic symbols: $(echo $syms)"
  readelf -W --dyn-syms "$f" | grep -q ' mexFunction@@MEX$' || fail "$name" "mexFunction is not bound to version MEX"
  readelf -d "$f" | grep -q '(SONAME)' && fail "$name" "has a SONAME"
  readelf -d "$f" | grep -q -E "\((RPATH|RUNPATH)\)" && fail "$name" "carries a library search path of the build machine"
  needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
  for lib in libmx.so libmex.so libmat.so; do
    grep -qx "$lib" <<<"$needed" || fail "$name" "does not list $lib as needed"
  done
  # The C library alone besides the host's: no C++ runtime, which the host may carry in
  # another version (libpthread where an older C library keeps the threads apart).
  extra=$(grep -v -x -E "libmx\.so|libmex\.so|libmat\.so|$runtime" <<<"$needed")
  [ -z "$extra" ] || fail "$name" "unexpected needed libraries: $(echo $extra)"
done
[ $status = 0 ] && echo "packaging of $# plug-ins: ok"
exit $status
