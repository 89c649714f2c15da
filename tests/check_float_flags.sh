#!/usr/bin/env bash
# Reads every compile line of a build (compile_commands.json): each compiles with
# -ffp-contract=off as its last word on contraction, and none allows fast-math or reassociation.
# The FMA scan's probe (fma_probe.cpp) alone contracts, on purpose.
# usage: check_float_flags.sh compile_commands.json
set -u
commands=$(grep '"command":' "$1") || { echo "no compile lines in $1"; exit 1; }
status=0
count=0
while IFS= read -r line; do
  source=$(grep -o -E ' -c [^ "]+' <<<"$line" | sed 's/^ -c //')
  [[ $source == */tests/fma_probe.cpp ]] && continue
  count=$((count + 1))
  contract=$(grep -o -E -- '-ffp-contract=[a-z]+' <<<"$line" | tail -1)
  [ "$contract" = -ffp-contract=off ] || { echo "FAIL $source: ${contract:-no -ffp-contract}"; status=1; }
  unsafe=$(grep -o -E -- ' -(Ofast|ffast-math|funsafe-math-optimizations|fassociative-math|freciprocal-math)( |$)' <<<"$line")
  [ -z "$unsafe" ] || { echo "FAIL $source:$(echo $unsafe)"; status=1; }
done <<<"$commands"
[ $status = 0 ] && echo "floating-point flags of $count compile lines: ok"
exit $status
