#!/usr/bin/env bash
# Runs a test up to ATTEMPTS times until it passes, printing every failed
# attempt's output, so that a failure that comes and goes is seen in the log
# without failing the run. For tests whose flakiness is known and being
# looked into (each use says which); a test that always fails still fails,
# and a skip (77) is passed on at once.
#
#   retry.sh ATTEMPTS COMMAND...
set -uo pipefail
attempts=$1
shift
for ((i = 1; i <= attempts; i++)); do
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then
    echo "$out"
    ((i > 1)) && echo "retry: passed at attempt $i of $attempts"
    exit "$rc"
  fi
  echo "retry: attempt $i of $attempts failed with $rc:"
  echo "$out" | sed 's/^/    /'
done
exit 1
