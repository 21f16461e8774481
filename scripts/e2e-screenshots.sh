#!/usr/bin/env bash
# Takes the pictures of the three verdicts for docs/ from the real program
# under Wine and Xvfb (through scripts/run.sh, without a display):
#   docs/verdict-match.png        the real platform: every requirement met
#   docs/verdict-mismatch.png     shader model 2 (DXVK, d3d9.shaderModel = 2): 0xC0
#   docs/verdict-no-directx.png   the DirectX diagnostics disabled: -1
#
#   scripts/e2e-screenshots.sh [path/to/graylark.exe]   (default build/x86/graylark.exe)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/x86/graylark.exe}
mkdir -p "$root/docs"
shoot() { # NAME [NAME=VALUE]...
  local name=$1
  shift
  env -u DISPLAY CI=true GRAYLARK_PICTURE="$root/docs/verdict-$name.png" "$@" \
    "$root/scripts/run.sh" "$exe" </dev/null
}
shoot match
shoot mismatch D3D9=dxvk DXVK_CONFIG=d3d9.shaderModel=2
shoot no-directx WINEDLLOVERRIDES=dxdiagn=d
