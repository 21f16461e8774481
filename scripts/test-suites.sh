#!/usr/bin/env bash
# Runs the suites of make test side by side (make -k -j, each suite's output
# kept together and shown when it ends), whatever becomes of the others; then
# prints each suite's wall time and names every failed suite with its failed
# entries (ctest's and pytest's), or as cut off when its results end before
# they are whole, and fails if any failed (tests/harness/summary.py).
#   test-suites.sh SUITE...   make targets whose recipes run scripts/suite.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
results=$root/build/test-results
rm -rf "$results"
mkdir -p "$results"

start=$(date +%s)
${MAKE:-make} -C "$root" -k -j --output-sync=target --no-print-directory "$@"
wall=$(($(date +%s) - start))

# Each suite's status and time, and the failed entries of each failed one
# (ctest's and pytest's), read by the harness's own Python.
exec /usr/bin/python3 "$root/tests/harness/summary.py" --build "$root/build" --wall "$wall" "$@"
