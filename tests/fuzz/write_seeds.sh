#!/usr/bin/env bash
# Writes the seed corpus (seeds/FAMILY/*, one folder per family of the registry, which the fuzz
# targets of all its plug-ins read) from the bad-call table and a valid call per family, in
# the byte encoding of fuzz_plugin.cpp. Run from anywhere; rewrites the files in place.
#   byte 0: nlhs + 1; byte 1: below 0xe0 for the plug-in's own input count
#   per input: kind (00 double, c0 sparse, d0 complex, e2 int32, e6 logical, ea single),
#     rows and columns (00-07 themselves, c8-ef 30-69, f0 46340, f1 46341, f2 65536,
#     f5 2147483647, f6 2^31), then one value byte per double element (00-7f point 1 + b % 8,
#     80 +0, 82 0.5, 83 0.999, 86 -0.999, 87 -1, 88 2.999, 8d 2^31, 90 NaN, 91 +inf, 92 -inf)
#     or raw bytes for the other classes; missing bytes read as 00.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)/seeds

seed() {  # seed FAMILY NAME HEX...
  local family=$1 name=$2; shift 2
  local bytes
  bytes=$(printf '\\x%s' $*)
  for folder in ${families[$family]}; do
    mkdir -p "$dir/$folder"
    printf "$bytes" >"$dir/$folder/$name"
  done
}
repeat() { printf "$1 %.0s" $(seq "$2"); }  # repeat HEX COUNT

# The block seeds serve both families of block tables: a two-input plug-in drops M.
declare -A families=(
  [general]="general"
  [block]="block euclidean"
  [select]="selection"
)
rm -rf "$dir"

X="00 02 03 00 01 02 03 04 05"       # 2 x 3
T="00 03 02 00 01 02 02 00 01"       # 3 x 2 naming points 1 ... 3
M="00 02 02 00 01 02 03"             # 2 x 2
seed general valid      03 00 $X $T $M
seed general no-output  00 00 $X $T $M
seed general sparse-X   03 00 c0 02 03 $T $M
seed general int32-T    03 00 $X e2 03 02 01 00 00 00 02 00 $M
seed general two-rows   03 00 $X 00 02 03 00 01 02 00 01 02 $M
seed general short-M    03 00 $X $T 00 03 01 00 00 00
seed general nan-point  03 00 $X 00 03 02 00 01 90 02 00 01 $M
seed general half-point 03 00 $X 00 03 02 82 01 02 02 00 01 $M
seed general big-d      03 00 f1 00 00 03 00 00 01 01 00
seed general d-fits     03 00 f0 00 00 03 00 00 01 01 00
seed general two-inputs 03 ff $X $T

BX="00 01 02 80 00"                  # 1 x 2: points at 0 and 1
BT="00 03 e6 $(repeat 00 180)"       # 3 x 60 naming point 1 everywhere
seed block valid        03 00 $BX $BT 00 01 01 82
seed block sparse-X     03 00 c0 01 02 80 00 $BT 00 01 01 82
seed block narrow-T     03 00 $BX 00 03 e5 $(repeat 00 177) 00 01 01 82
seed block nan-target   03 00 $BX 00 03 e6 00 90 $(repeat 00 178) 00 01 01 82
seed block big-impostor 03 00 $BX 00 03 e6 $(repeat 00 179) 8d 00 01 01 82
seed block empty-M      03 00 $BX $BT 00 01 00
seed block no-points    03 00 00 01 00 00 00 00 00 01 01 82

A="00 03 02 02 00 01 05 04 03"       # 3 x 2
seed select valid       03 00 $A 00 01 01 01
seed select one-output  02 00 $A 00 01 01 02
seed select zero-k      03 00 $A 00 01 01 86
seed select nan-k       03 00 $A 00 01 01 90
seed select negative-k  03 00 $A 00 01 01 87
seed select inf-k       03 00 $A 00 01 01 91
seed select huge-k      03 00 $A 00 01 01 8d
seed select empty-k     03 00 $A 00 00 00
seed select logical-k   03 00 $A e6 01 01 01
seed select single-k    03 00 $A ea 01 01 33 33 2f 40
seed select wide-k      03 00 00 00 f2 00 01 01 f0 00 00 00 00 00 00 e0 40
