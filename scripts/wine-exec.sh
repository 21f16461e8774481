#!/usr/bin/env bash
# Runs one Windows program under Wine: inside a running wine-session.sh as is,
# otherwise inside a session of its own.
set -euo pipefail
if [ -z "${GRAYLARK_WINE_SESSION:-}" ]; then
  exec "$(dirname "$0")/wine-session.sh" "$0" "$@"
fi
# A program may make Wine start one of its services (COM's RpcSs, say), which
# outlives the program and keeps its output handles. Through a file, the
# output reaches the caller in full without tying the caller to the service.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
wine "$@" >"$out" 2>&1 || status=$?
cat "$out"
exit "$status"
