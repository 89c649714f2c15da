#!/usr/bin/env bash
# Reads the export and import tables of the Windows plug-ins (objdump -p): each names its module
# by its file name and exports mexFunction alone; it imports the host's libmx.dll and libmex.dll
# and system DLLs only, its C++ runtime being linked in. The 32-bit ones do no x87 arithmetic.
# usage: check_packaging.sh OBJDUMP DIR EXTENSION NAME...
set -u
objdump=$1 dir=$2 ext=$3
shift 3
case $ext in
  .mexw64) format=pei-x86-64 ;;
  .mexw32) format=pei-i386 ;;
  *) echo "unknown extension $ext"; exit 2 ;;
esac
status=0
fail() { echo "FAIL $1: $2"; status=1; }
for name in "$@"; do
  f=$dir/$name$ext
  [ -f "$f" ] || { fail "$name" "missing $f"; continue; }
  table=$("$objdump" -p "$f")
  grep -q "file format $format\$" <<<"$table" || fail "$name" "not $format"
  module=$(sed -n 's/^Name[[:space:]]\+[0-9a-fA-F]\+[[:space:]]\+//p' <<<"$table")
  [ "$module" = "$name$ext" ] || fail "$name" "export table names the module '$module'"
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                 on && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} {on = 0}' <<<"$table")
  [ "$exports" = mexFunction ] || fail "$name" "exports: $(echo $exports)"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr 'A-Z' 'a-z' | sort)
  for lib in libmx.dll libmex.dll; do
    grep -qx "$lib" <<<"$imports" || fail "$name" "does not import $lib"
  done
  extra=$(grep -v -x -E 'libmx\.dll|libmex\.dll|kernel32\.dll|msvcrt\.dll' <<<"$imports")
  [ -z "$extra" ] || fail "$name" "unexpected imported DLLs: $(echo $extra)"
  if [ "$ext" = .mexw32 ]; then
    # The constructor and destructor tables sit in .text on MinGW: they are pointers, whose
    # bytes can decode as anything, so they are left out.
    x87=$("$objdump" -d --no-show-raw-insn "$f" |
      awk '/^[0-9a-f]+ </ { data = ($2 ~ /^<(\.ctors|\.dtors|_*CTOR_LIST__|_*DTOR_LIST__)/) } !data' |
      grep -c -E $'\t''f(i?(add|sub|subr|mul|div|divr)p?|sqrt|prem1?|scale|rndint|sin|cos|sincos|patan|ptan|yl2x|yl2xp1|2xm1)[[:space:]]')
    [ "$x87" = 0 ] || fail "$name" "$x87 x87 arithmetic instructions"
  fi
done
[ $status = 0 ] && echo "packaging of $# $ext plug-ins: ok"
exit $status
