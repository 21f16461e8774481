#!/usr/bin/env bash
# Runs one Windows program under Wine: inside a running wine-session.sh as is,
# otherwise inside a session of its own.
set -euo pipefail
if [ -z "${GRAYLARK_WINE_SESSION:-}" ]; then
  exec "$(dirname "$0")/wine-session.sh" "$0" "$@"
fi
exec wine "$@"
