#!/usr/bin/env bash
# Runs graylark.exe once under Wine and prints its exit code, all 32 bits,
# with the names of the requirements that its set bits stand for.
#
#   scripts/run.sh path/to/graylark.exe [SWITCH]...
#
# With a usable X display (DISPLAY set and answering) and outside CI, the
# program shows its message box there, in the user's own Wine prefix
# (WINEPREFIX, or Wine's default), for you to read and close. Otherwise (no
# display, or CI=true) it runs on a display of its own (scripts/wine-session.sh:
# Xvfb and the project's prefix build/wineprefix, or GRAYLARK_WINEPREFIX),
# prints what the box shows, saves a picture of it in build/verdict.png (or
# GRAYLARK_PICTURE) and closes it: OK, or No when the box asks
# (GRAYLARK_ANSWER=yes answers Yes).
#
# Wine's own settings pass through to the program, so that its verdict can be
# moved: WINE_D3D_CONFIG as it is, and WINEDLLOVERRIDES after the session's
# own overrides (e.g. WINEDLLOVERRIDES=dxdiagn=d: DirectX not detected).
#
# D3D9=dxvk runs it on DXVK's Direct3D 9, as Proton has it: in the project's
# DXVK prefix (build/wineprefix-dxvk, made by scripts/wine-session.sh) on
# Mesa's lavapipe unless VK_ICD_FILENAMES names another Vulkan driver; DXVK's
# options pass through too (e.g. DXVK_CONFIG=d3d9.shaderModel=2). The default,
# D3D9=wined3d, is Wine's own.
#
# The launcher and the message-box helper come from the same build folder
# (tests/e2e/launch.exe and msgbox.exe) and are built there when missing.
# Every wait is bounded (GRAYLARK_RUN_TIMEOUT seconds on a user's display,
# default 600); nothing reads standard input.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
caption="Norvane Graphics System Diagnostic Tool"
# shellcheck source=../tests/script_support.sh
source "$root/tests/script_support.sh"  # lavapipe_icds, winpath
stack=${D3D9:-wined3d}
case $stack in
  wined3d) ;;
  dxvk) export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-$lavapipe_icds} ;;
  *) echo "D3D9=$stack: wined3d or dxvk" >&2; exit 2 ;;
esac

usage() {
  echo "usage: scripts/run.sh path/to/graylark.exe [SWITCH]..." >&2
  exit 2
}

# The names of the bits of an exit code (8 hex digits).
describe_exit_code() {
  local hex=$1
  local value=$((0x$hex))
  local signed=$value
  ((value >= 0x80000000)) && signed=$((value - 0x100000000))
  echo "exit code: 0x$hex ($signed)"
  if ((value == 0)); then
    echo "  every requirement is met (or the question was answered Yes)"
    return
  fi
  if ((value == 0xFFFFFFFF)); then
    echo "  -1: DirectX not detected (DirectX 9.0c or later was not found)"
    return
  fi
  local names=(LowGraphicsMemory NoDirect3D NoHalDevice NoReferenceDevice NoSoftwareDevice
               DeviceCreateFailed VertexShaderBelow30 PixelShaderBelow30 NoPureDevice
               NoOcclusionQuery NoHardwareTnL)
  local bit
  for bit in "${!names[@]}"; do
    if ((value & (1 << bit))); then printf '  0x%03X %s\n' $((1 << bit)) "${names[$bit]}"; fi
  done
  if ((value & ~0x7FF)); then
    printf '  0x%08X: not bits of a check code: the program did not end by itself (a Windows status?)\n' \
      $((value & ~0x7FF))
  fi
}

# The launcher and the helper, from the build folder of the program.
find_tools() {
  local build=$1
  launch="$build/tests/e2e/launch.exe"
  msgbox="$build/tests/e2e/msgbox.exe"
  if [ ! -f "$launch" ] || [ ! -f "$msgbox" ]; then
    echo "building the launcher and the message-box helper in $build" >&2
    cmake --build "$build" --target e2e_launch e2e_msgbox >/dev/null ||
      { echo "cannot build the targets e2e_launch and e2e_msgbox in $build" >&2; exit 1; }
  fi
}

# The geometry (WxH+X+Y) of the visible X window that shows the box.
box_geometry() {
  local id
  for id in $(xwininfo -root -tree | grep -F "\"$caption\"" | awk '{print $1}'); do
    local info
    info=$(xwininfo -id "$id")
    if grep -q 'Map State: IsViewable' <<<"$info"; then
      local x y w h
      x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
      y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
      w=$(sed -n 's/.*Width: *//p' <<<"$info")
      h=$(sed -n 's/.*Height: *//p' <<<"$info")
      echo "${w}x${h}+${x}+${y}"
      return 0
    fi
  done
  return 1
}

# Inside the session of scripts/wine-session.sh: run, read, picture, close.
run_headless() {
  local exe=$1
  shift
  local line
  line="\"$(winpath "$exe")\""
  [ $# -gt 0 ] && line+=" $*"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  # The run is a job of its own: the helper reads only its windows, and
  # learns when it has ended without a box (status 7: a silent run).
  local job="graylark-run-$$"
  timeout -k 5 180 wine "$launch" --job "$job" --timeout-ms 120000 -- "$line" \
    </dev/null >"$out/launch.out" 2>/dev/null &
  local launcher=$!

  local status=0
  timeout -k 5 180 wine "$msgbox" --job "$job" --timeout-ms 120000 --press none \
    </dev/null >"$out/box.out" 2>/dev/null || status=$?
  if [ "$status" = 0 ]; then
    echo "the message box shows:"
    sed 's/^/  /' "$out/box.out"
    local picture=${GRAYLARK_PICTURE:-$root/build/verdict.png} geometry
    if geometry=$(box_geometry); then
      mkdir -p "$(dirname "$picture")"
      import -window root -crop "$geometry" +repage "$picture"
      echo "picture of the box: $picture"
    else
      echo "no X window of the box found: no picture taken" >&2
    fi
    local answer=ok
    if grep -q '^button: 7 ' "$out/box.out"; then
      answer=no
      [ "${GRAYLARK_ANSWER:-}" = yes ] && answer=yes
    fi
    timeout -k 5 120 wine "$msgbox" --job "$job" --timeout-ms 60000 --press "$answer" \
      </dev/null >/dev/null 2>&1 || echo "the box could not be closed" >&2
    echo "answered: $answer"
  elif [ "$status" = 7 ]; then
    echo "no message box (a silent run shows none)"
  else
    echo "no message box came (helper status $status):" >&2
    sed 's/^/  /' "$out/box.out" >&2
  fi

  wait "$launcher" || true
  report_exit "$out/launch.out"
}

report_exit() {
  local hex
  hex=$(sed -n 's/^exit_code=0x//p' "$1")
  if [ -z "$hex" ]; then
    echo "the program did not end in time, or did not start:" >&2
    cat "$1" >&2
    exit 1
  fi
  describe_exit_code "$hex"
}

main() {
  [ $# -ge 1 ] || usage
  if [ "$1" = --in-session ]; then
    shift
    local exe=$1
    find_tools "$(dirname "$(readlink -f "$exe")")"
    # The session set its own overrides; the user's come after them.
    [ -n "${GRAYLARK_USER_DLLOVERRIDES:-}" ] &&
      export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$GRAYLARK_USER_DLLOVERRIDES"
    [ "$stack" = dxvk ] && export WINEPREFIX=$GRAYLARK_DXVK_PREFIX
    run_headless "$@"
    return
  fi
  local exe=$1
  [ -f "$exe" ] || { echo "no such program: $exe" >&2; exit 1; }
  find_tools "$(dirname "$(readlink -f "$exe")")"

  if [ -n "${DISPLAY:-}" ] && [ "${CI:-}" != true ] && timeout 5 xdpyinfo >/dev/null 2>&1; then
    # On the user's display, in the user's prefix; the user closes the box.
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    local limit=${GRAYLARK_RUN_TIMEOUT:-600}
    if [ "$stack" = dxvk ]; then
      export WINEPREFIX=$root/build/wineprefix-dxvk
      ls "$WINEPREFIX"/.graylark-ready-dxvk-* >/dev/null 2>&1 ||
        WINEPREFIX=$root/build/wineprefix GRAYLARK_DXVK_PREFIX=$WINEPREFIX \
          "$root/scripts/wine-session.sh" true
    fi
    echo "running $exe on display $DISPLAY (Wine prefix ${WINEPREFIX:-$HOME/.wine}); close its message box to finish"
    local line
    line="\"$(winpath "$exe")\""
    shift
    [ $# -gt 0 ] && line+=" $*"
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    timeout -k 5 $((limit + 30)) wine "$launch" --timeout-ms $((limit * 1000)) -- "$line" \
      </dev/null >"$out" 2>/dev/null || true
    report_exit "$out"
  else
    echo "no usable display (or CI): running $exe on a display of its own"
    GRAYLARK_USER_DLLOVERRIDES=${WINEDLLOVERRIDES:-} \
    WINEPREFIX=${GRAYLARK_WINEPREFIX:-$root/build/wineprefix} \
      "$root/scripts/wine-session.sh" "$0" --in-session "$@"
  fi
}

main "$@"
