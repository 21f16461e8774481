#!/usr/bin/env bash
# Runs a command with Wine made ready for the tests: the build's own prefixes
# (created once, then reused), an Xvfb display that this script starts and
# ends by its process id, and a wineserver kept alive for the whole run in
# each prefix. Two prefixes, one per Direct3D 9 stack (tests/script_support.sh):
#   WINEPREFIX            Wine's own Direct3D 9, wined3d, on OpenGL
#   GRAYLARK_DXVK_PREFIX  DXVK's d3d9.dll (Proton's) on Vulkan, in system32
#                         and syswow64 with d3d9=native; WINEPREFIX-dxvk
#                         unless set. Made when install-deps.sh has put DXVK
#                         into build/tools.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export GRAYLARK_DXVK_PREFIX=${GRAYLARK_DXVK_PREFIX:-$WINEPREFIX-dxvk}
dxvk_dir=$(ls -d "$root"/build/tools/dxvk-* 2>/dev/null | head -n 1 || true)
prefixes=("$WINEPREFIX")
[ -n "$dxvk_dir" ] && prefixes+=("$GRAYLARK_DXVK_PREFIX")
export WINEDEBUG=-all
export LANG=C.UTF-8
# No installer prompts for Mono or Gecko, and no crash dialog that would hang a run.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"

# A display of our own: Xvfb picks a free number itself and writes it to
# the pipe once it accepts connections (-displayfd), so that sessions started
# side by side never race for one number and nothing waits a fixed time.
session_tmp=$(mktemp -d)
mkfifo "$session_tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session_tmp/displayfd" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$session_tmp"
}
trap cleanup EXIT
display=
read -r -t 120 display <"$session_tmp/displayfd" || true
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

# A prefix, once: without a window manager, Wine waits for each closed
# window unless it manages the windows itself. The DXVK prefix gets DXVK's
# d3d9.dll in place of Wine's, 64-bit in system32 and 32-bit in syswow64.
# Usage: make_prefix PREFIX wined3d|dxvk
make_prefix() {
  local prefix=$1 stack=$2 ready
  ready="$prefix/.graylark-ready"
  [ "$stack" = dxvk ] && ready+="-$(basename "$dxvk_dir")"
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      export WINEPREFIX=$prefix
      wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      if [ "$stack" = dxvk ]; then
        cp "$dxvk_dir/x64/d3d9.dll" "$prefix/drive_c/windows/system32/d3d9.dll"
        cp "$dxvk_dir/x86/d3d9.dll" "$prefix/drive_c/windows/syswow64/d3d9.dll"
        wine reg add 'HKCU\Software\Wine\DllOverrides' /v d3d9 /d native /f >/dev/null 2>&1
      fi
      wineserver -w
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
}

# Its wineserver, kept alive for the session, and the services and desktop
# that its first programs would otherwise start and end again and again.
start_prefix() {
  export WINEPREFIX=$1
  wineserver -p || { echo "a wineserver already runs for $WINEPREFIX: one session per prefix" >&2; exit 1; }
  # The first Wine process starts Wine's own services, which stay for the whole
  # session: start them here, detached from any output that a test runner
  # waits on, or the runner would wait for them to end.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  wine net start RpcSs </dev/null >/dev/null 2>&1 || true  # COM's, started on first use otherwise
  # Wine's desktop, held open for the whole session by a program of the
  # tests (tests/e2e/tools/hold_desktop.cpp) when a build has it: otherwise
  # Wine closes it after each program and starts it again for the next, and a
  # program started while it closes can fail to start.
  # The holder says when it holds the desktop, by a file; one that ended
  # without (started while a desktop closed) is started again. One that
  # runs on without saying so (an older build's) is taken as holding it.
  if [ -n "$holder" ]; then
    local ready=$session_tmp/desktop-held-$((++held)) pid attempt
    for attempt in 1 2 3 4 5; do
      HOLD_DESKTOP_READY="Z:${ready//\//\\}" wine "$holder" </dev/null >/dev/null 2>&1 &
      pid=$!
      for _ in $(seq 600); do
        [ -f "$ready" ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      [ -f "$ready" ] || kill -0 "$pid" 2>/dev/null && return 0
      echo "the desktop holder of $1 ended without holding the desktop (try $attempt)" >&2
    done
  fi
}
held=0
holder=$(ls "$root"/build/{x86,x64}/tests/e2e/hold_desktop.exe 2>/dev/null | head -n 1 || true)
make_prefix "$WINEPREFIX" wined3d
[ -n "$dxvk_dir" ] && make_prefix "$GRAYLARK_DXVK_PREFIX" dxvk
for prefix in "${prefixes[@]}"; do start_prefix "$prefix"; done
export WINEPREFIX=${prefixes[0]}
export GRAYLARK_WINE_SESSION=1
"$@"
