#!/usr/bin/env bash
# Runs the suites of make test side by side (make -k -j, each suite's output
# kept together and shown when it ends), whatever becomes of the others; then
# prints each suite's wall time and names every failed suite with its failed
# entries (ctest's and pytest's), and fails if any failed.
#   test-suites.sh SUITE...   make targets whose recipes run scripts/suite.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
results=$root/build/test-results
rm -rf "$results"
mkdir -p "$results"

start=$(date +%s)
${MAKE:-make} -C "$root" -k -j --output-sync=target --no-print-directory "$@"
wall=$(($(date +%s) - start))

# The failed entries of a suite: ctest's record of its last run, pytest's
# JUnit report.
failed_entries() {
  local log xml
  case $1 in
    native) log=$root/build/native/Testing/Temporary/LastTestsFailed.log ;;
    windows-*) log=$root/build/${1#windows-}/Testing/Temporary/LastTestsFailed.log ;;
  esac
  [ -n "${log:-}" ] && [ -f "$log" ] && sed 's/^[0-9]*:/    failed: /' "$log"
  xml=$results/$1.xml
  [ -f "$xml" ] && /usr/bin/python3 - "$xml" <<'PY'
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).iter("testcase"):
    for kind in ("failure", "error"):
        if case.find(kind) is not None:
            print(f"    {kind}: {case.get('classname')}::{case.get('name')}")
PY
}

echo
echo "make test: wall time $wall s"
failed=0
for status_file in "$results"/*.status; do
  [ -f "$status_file" ] || continue
  name=$(basename "$status_file" .status)
  read -r status seconds <"$status_file"
  if [ "$status" -eq 0 ]; then
    printf '  passed  %-16s %5s s\n' "$name" "$seconds"
  else
    printf '  FAILED  %-16s %5s s\n' "$name" "$seconds"
    failed_entries "$name"
    failed=1
  fi
done
# A suite that never started: one that it needs failed.
for suite in "$@"; do
  if [ ! -f "$results/$suite.status" ]; then
    echo "  NOT RUN $suite: a suite that it needs failed"
    failed=1
  fi
done
exit "$failed"
