#!/usr/bin/env bash
# The NSIS example (examples/nsis/graylark-check.nsi) around the real
# graylark.exe of this preset, built with makensis and run under Wine.
#
# Silent runs (/S) on three machines: the real platform under Xvfb, which
# meets every requirement; the same with shader model 2 (the Direct3D setting
# WINE_D3D_CONFIG, given to `wine installer.exe` and so inherited by
# graylark.exe); and one without the DirectX diagnostics provider (dxdiagn
# disabled by WINEDLLOVERRIDES). Each case checks the whole result file (what
# the installer received from ExecWait and which branch it took) and the
# installer's own exit code. A silent run that showed a message box would
# wait for it and fail by its time bound.
#
# Then a package whose graylark.exe cannot start (a truncated copy, and a file
# that is no program at all): the error flag of ExecWait, and no exit code.
# Then the same two failing machines without /S: the message box that an
# installer author's users see, read and closed with the message-box helper.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch nsis

installer=$scratch/graylark-check-setup.exe
build_installer "$installer" "$GRAYLARK_EXE"

shader2='WINE_D3D_CONFIG=MaxShaderModelVS=2;MaxShaderModelPS=2'
no_provider='WINEDLLOVERRIDES+=dxdiagn=d'

# --- silent runs on three machines -----------------------------------------------

begin_case "real platform: code 0, goes on and installs"
run_installer "$installer"
expect_status 0
printf '%s\n' started=yes code=0 branch=go-on installed=yes >"$case_dir/expected.txt"
expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
end_case

begin_case "shader model 2: code 192, names both shader bits, stops"
run_installer "$installer" "$shader2"
expect_status 5
printf '%s\n' started=yes code=192 branch=unmet \
  "names=VertexShaderBelow30 PixelShaderBelow30" >"$case_dir/expected.txt"
expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
end_case

begin_case "no diagnostics provider: code -1, DirectX 9.0c is missing, stops"
run_installer "$installer" "$no_provider"
expect_status 4
printf '%s\n' started=yes code=-1 branch=no-directx >"$case_dir/expected.txt"
expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
end_case

# --- a graylark.exe that cannot start ----------------------------------------------

broken_program() {
  case $1 in
    truncated) head -c 4096 "$GRAYLARK_EXE" ;;
    not-a-program) echo "this is not a program" ;;
  esac
}
for kind in truncated not-a-program; do
  begin_case "packaged graylark.exe is $kind: error flag, check-failed, stops"
  broken_program "$kind" >"$case_dir/graylark.exe"
  build_installer "$case_dir/setup-broken.exe" "$case_dir/graylark.exe"
  run_installer "$case_dir/setup-broken.exe"
  expect_status 3
  printf '%s\n' started=no branch=check-failed >"$case_dir/expected.txt"
  expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
  end_case
done

# --- without /S: the message box ------------------------------------------------------

# Runs the installer without /S, answers its message box with OK and leaves
# what the box showed in $case_dir/box.out.
# Usage: run_interactive [NAME=VALUE]...
run_interactive() {
  if [ -z "${MSGBOX_EXE:-}" ]; then
    problem "MSGBOX_EXE is not set: no message-box helper (target e2e_msgbox) to read the box"
    status=none
    return
  fi
  (
    run_wine "$case_dir/installer.out" "$case_dir/installer.err" "$@" \
      "$installer" "/RESULT=$(winpath "$case_dir")\\result.txt"
    echo "$status $elapsed_ms" >"$case_dir/installer.status"
  ) &
  local runner=$! box_status=0
  timeout -k 5 60 wine "$MSGBOX_EXE" --caption "Graylark Check Example Setup" --timeout-ms 30000 \
    --press ok </dev/null >"$case_dir/box.out" 2>"$case_dir/box.err" || box_status=$?
  wait "$runner" || true
  read -r status elapsed_ms <"$case_dir/installer.status" || status=none
  [ -f "$case_dir/result.txt" ] && sed -i 's/\r$//' "$case_dir/result.txt"
  [ "$box_status" = 0 ] || problem "message-box helper status $box_status: $(cat "$case_dir/box.err")"
}

# What the helper prints for an error box with OK and the given lines; the
# installer separates them with CR LF, and the helper shows each CR.
expected_box() {
  echo "class: #32770"
  echo "owner: none"
  echo "icon: error"
  echo "button: 1 OK"
  while [ $# -gt 1 ]; do printf 'text: %s\\r\n' "$1"; shift; done
  echo "text: $1"
  echo "pressed: 1"
}

begin_case "shader model 2, not silent: the box lists both shader versions"
run_interactive "$shader2"
expect_status 5
expected_box "This computer's graphics system does not meet the requirements:" "" \
  "  - vertex shader below 3.0" "  - pixel shader below 3.0" >"$case_dir/expected-box.out"
expect_file "message box" "$case_dir/expected-box.out" "$case_dir/box.out"
printf '%s\n' started=yes code=192 branch=unmet \
  "names=VertexShaderBelow30 PixelShaderBelow30" >"$case_dir/expected.txt"
expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
end_case

begin_case "no diagnostics provider, not silent: the box says DirectX 9.0c is missing"
run_interactive "$no_provider"
expect_status 4
expected_box "DirectX 9.0c is missing." "" \
  "Install DirectX 9.0c or later, then run this setup again." >"$case_dir/expected-box.out"
expect_file "message box" "$case_dir/expected-box.out" "$case_dir/box.out"
printf '%s\n' started=yes code=-1 branch=no-directx >"$case_dir/expected.txt"
expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
end_case

finish
