#!/usr/bin/env bash
# Reads the built plug-ins: ELF files of the build's processor; mexFunction is the only defined
# dynamic symbol, bound to version node MEX; no soname and no search path; needed libraries are
# the host's three and the C library. readelf alone reads them, which takes an ELF file of any
# processor (READELF names another one).
# usage: check_packaging.sh [--sanitized] [--machine MACHINE] DIR NAME...  (a sanitized build's
# plug-ins also take the C++ runtime the sanitizer runtime needs; MACHINE as readelf -h names it)
set -u
readelf=${READELF:-readelf}
runtime='libc\.so\.6|libm\.so\.6|libpthread\.so\.0'
machine=
if [ "$1" = --sanitized ]; then runtime="$runtime|libstdc\+\+\.so\.6|libgcc_s\.so\.1"; shift; fi
if [ "$1" = --machine ]; then machine=$2; shift 2; fi
dir=$1; shift
status=0
fail() { echo "FAIL $1: $2"; status=1; }
for name in "$@"; do
  f="$dir/$name.mexa64"
  [ -f "$f" ] || { fail "$name" "missing $f"; continue; }
  if [ -n "$machine" ]; then
    found=$("$readelf" -h "$f" | sed -n 's/^ *Machine: *//p')
    [ "$found" = "$machine" ] || fail "$name" "built for '$found', not '$machine'"
  fi
  dynsyms=$("$readelf" -W --dyn-syms "$f")
  # Defined: not LOCAL (section symbols) and not UND; MEX is the version node's own symbol.
  syms=$(awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}' <<<"$dynsyms" |
         sed 's/@.*//' | grep -v '^MEX$' | sort -u)
  [ "$syms" = "mexFunction" ] || fail "$name" "defined dynamic symbols: $(echo $syms)"
  grep -q ' mexFunction@@MEX$' <<<"$dynsyms" || fail "$name" "mexFunction is not bound to version MEX"
  dynamic=$("$readelf" -d "$f")
  grep -q '(SONAME)' <<<"$dynamic" && fail "$name" "has a SONAME"
  grep -q -E "\((RPATH|RUNPATH)\)" <<<"$dynamic" && fail "$name" "carries a library search path of the build machine"
  needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort)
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
