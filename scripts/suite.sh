#!/usr/bin/env bash
# Runs one suite of make test: prints its name, its output and its wall
# time, and records its status for scripts/test-suites.sh.
#   suite.sh NAME COMMAND [ARG]...
set -uo pipefail
name=$1
shift
results=$(cd "$(dirname "$0")/.." && pwd)/build/test-results
mkdir -p "$results"
echo "=== $name: $*"
start=$(date +%s%N)
status=0
"$@" || status=$?
seconds=$((($(date +%s%N) - start) / 1000000000))
echo "$status $seconds" >"$results/$name.status"
if [ "$status" -eq 0 ]; then echo "=== $name: passed in $seconds s"; else echo "=== $name: FAILED ($status) in $seconds s"; fi
exit "$status"
