#!/usr/bin/env bash
# Ctrl-C during a long fit, with 'Display' off: an interactive octave-cli gets SIGINT a few
# seconds into learnmetric on 30 000 x 64 points with 'MaxIter' 400, and must give its prompt
# back within a second; the session stays usable, and the next fit there gives the bits of the
# same fit in a fresh process.
# usage: check_interrupt.sh OCTAVE_CLI PLUGIN_DIR WORK_DIR
set -euo pipefail
octave=$1 plugins=$2 work=$3
mkdir -p "$work"
cd "$work"
rm -f commands out.txt
mkfifo commands
small="learnmetric(X(:, 1:600), y(1:600), 'MaxIter', 5)"
setup="addpath('$plugins'); rand('seed', 1); randn('seed', 1); X = randn(64, 30000); y = 1 + mod(0:29999, 10); X(1, :) = X(1, :) + y;"
digest="printf('digest %s\n', hash('md5', reshape(num2hex(M(:)).', 1, [])))"

fresh=$(OCTAVE_HISTFILE=/dev/null "$octave" --norc --no-history --quiet --eval "$setup M = $small; $digest" | sed -n 's/^digest //p')

OCTAVE_HISTFILE=/dev/null "$octave" --norc --no-history --quiet --interactive --no-line-editing <commands >out.txt 2>&1 &
pid=$!
exec 3>commands
echo "$setup disp('ready')" >&3
until grep -q '^.*ready' out.txt; do sleep 0.1; done
echo "learnmetric(X, y, 'MaxIter', 400); disp('fit ran to its end')" >&3
sleep 4
kill -INT "$pid"
sent=$(date +%s%N)
echo "disp('prompt back')" >&3
until grep -q 'prompt back' out.txt; do
  sleep 0.01
  if [ $(( ($(date +%s%N) - sent) / 1000000 )) -gt 60000 ]; then break; fi
done
back_ms=$(( ($(date +%s%N) - sent) / 1000000 ))
echo "M = $small; $digest" >&3
echo "exit" >&3
exec 3>&-
wait "$pid" || true
after=$(sed -n 's/.*digest //p' out.txt)

status=0
if grep -q 'fit ran to its end' out.txt; then
  echo "FAIL the fit was not interrupted"; status=1
fi
if [ "$back_ms" -gt 1000 ]; then
  echo "FAIL the prompt came back $back_ms ms after SIGINT"; status=1
fi
if [ -z "$fresh" ] || [ "$after" != "$fresh" ]; then
  echo "FAIL the fit after the interrupt digests to '$after', a fresh process's to '$fresh'"; status=1
fi
[ $status -eq 0 ] && echo "check_interrupt: ok (prompt back $back_ms ms after SIGINT)"
cat out.txt | sed 's/^/  octave: /' | head -20
exit $status
