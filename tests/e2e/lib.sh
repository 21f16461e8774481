# shellcheck shell=bash
# Shared by the end-to-end drivers: running the program under Wine with the
# launcher and the message-box helper, and building the message box that a
# run must show from the platform's own facts and the report's fixed format.
# Every wait is for the event itself and bounded: the tools bound their own
# waits, and every Wine process also runs under timeout(1). The bounds only
# decide how long a real failure takes to report, so they are generous: the
# suites run on slow, busy machines too. Each run of the program is a job of
# its own (tools/process_tree.h): the helper reads only the windows of the
# run's processes, and nothing of a case outlives it.
#
# Environment (set by tests/e2e/CMakeLists.txt):
#   E2E_BIN       the folder of the tools (launch.exe, msgbox.exe, ...)
#   E2E_SCRATCH   a folder that the tests may fill
#   GRAYLARK_EXE  the program under test

set -euo pipefail

caption="Norvane Graphics System Diagnostic Tool"

# Runs a Windows program under Wine, bounded, without standard input.
# Usage: e2e_wine [NAME=VALUE]... PROGRAM [ARG]...
# A NAME+=VALUE assignment appends ";VALUE" to the session's value of NAME
# (for WINEDLLOVERRIDES).
e2e_wine() {
  read_assignments "$@"
  shift "$assignment_count"
  env "${assignments[@]}" timeout -k 5 "$wine_timeout" wine "$@" </dev/null
}

# --- the report as the program must show it --------------------------------

# One "name=value" from a dump of dxdiag_dump.exe, or "(null)" when the
# provider did not give it: the report shows a missing text as "(null)".
dump_value() {
  local line
  line=$(grep -m1 "^$2=" "$1" || true)
  if [ -n "$line" ]; then printf '%s' "${line#*=}"; else printf '(null)'; fi
}

# Prints what msgbox.exe must print for one run.
# Usage: expected_box RUN_VALUE ASK DUMP CAPS PRESSED
#   RUN_VALUE  the verdict, 8 hex digits: 00000000 match, FFFFFFFF DirectX not
#              detected, anything else the check code of a mismatch
#   ASK        1 when the question is asked (prompt mode, failing verdict)
#   DUMP       a dump of dxdiag_dump.exe under the same settings
#   CAPS       the five capability fields: vertex shader, pixel shader, pure
#              device, occlusion query, transform & light; NA for the
#              not-available text
#   PRESSED    the id of the button pressed
expected_box() {
  local value=$1 ask=$2 dump=$3 caps=$4 pressed=$5
  local icon headline=()
  case $value in
    00000000)
      icon=information
      headline=("The Graphics System matches Norvane requirements." ""
                "Please ensure that the latest driver for your video card is installed.") ;;
    FFFFFFFF)
      icon=error
      headline=("Cannot detect DirectX.") ;;
    *)
      icon=warning
      headline=("The Graphics System does not match Norvane requirements.") ;;
  esac
  local acceleration=Enabled
  if [ "$value" = FFFFFFFF ] || (( 0x$value & 0x4 )); then acceleration=NA; fi
  local fields=()
  read -r -a fields <<<"$caps"
  local i
  for i in "${!fields[@]}"; do
    [ "${fields[$i]}" = NA ] && fields[i]="Not available"
  done
  [ "$acceleration" = NA ] && acceleration="Not available"

  echo "class: #32770"
  echo "owner: class=Graylark visible=no caption=$caption"
  echo "icon: $icon"
  if [ "$ask" = 1 ]; then
    echo "button: 6 &Yes"
    echo "button: 7 &No"
  else
    echo "button: 1 OK"
  fi
  local lines=("${headline[@]}")
  [ "$ask" = 1 ] && lines+=("" "Do you want to continue?")
  lines+=("" ""
    "Graphics Device: $(dump_value "$dump" szDescription)"
    "Driver Version: $(dump_value "$dump" szDriverVersion)"
    "Driver Date: $(dump_value "$dump" szDriverDateEnglish)"
    ""
    "Graphics Memory: $(dump_value "$dump" szDisplayMemoryEnglish)"
    "Direct3D Acceleration: $acceleration"
    ""
    "Vertex Shader: ${fields[0]}"
    "Pixel Shader: ${fields[1]}"
    "Pure device: ${fields[2]}"
    "Occlusion query: ${fields[3]}"
    "Transform & light: ${fields[4]}")
  if [ "$value" != FFFFFFFF ] && [ "$value" != 00000000 ]; then
    lines+=("" "Code: 0x$(printf '%X' "0x$value")")
  fi
  local line
  for line in "${lines[@]}"; do echo "text: $line"; done
  echo "pressed: $pressed"
}

button_id() {
  case $1 in ok) echo 1 ;; yes) echo 6 ;; no) echo 7 ;; esac
}

# --- running the program -----------------------------------------------------

# shellcheck source=../script_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/../script_support.sh"
case_dir=

# Starts a case: a fresh folder for its files.
begin_case() {
  elapsed_ms=
  case_dir="$E2E_SCRATCH/cases/$(printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_')"
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  case_name=$1
  case_problems=()
}

# Runs the program once through the launcher and, unless PRESS is "none",
# answers its message box. Leaves the launcher's output in $case_dir/launch.out,
# the helper's in $case_dir/box.out, the exit code (8 hex digits) in
# $exit_code ("none" when the launcher reported none) and the program's run
# time in $elapsed_ms, which the case's line shows.
# Usage: [launch_cwd=DIR] run_program PRESS APP COMMAND-LINE [NAME=VALUE]...
#   APP         the application name for CreateProcessW, or "-" for none
#   launch_cwd  the program's current directory, a Unix path (by default the
#               launcher's)
run_program() {
  local press=$1 app=$2 line=$3
  shift 3
  new_job_name
  local launch_args=(--memory --timeout-ms "$launch_timeout_ms" --job "$job_name")
  [ "$app" != - ] && launch_args+=(--app "$app")
  [ -n "${launch_cwd:-}" ] && launch_args+=(--cwd "$(winpath "$launch_cwd")")
  e2e_wine "$@" "$E2E_BIN/launch.exe" "${launch_args[@]}" -- "$line" \
    >"$case_dir/launch.out" 2>"$case_dir/launch.err" &
  local launcher=$!
  box_status=0
  if [ "$press" != none ]; then
    # The helper sees the windows of its own prefix's wineserver only: it
    # runs in the run's prefix.
    local setting prefix=()
    for setting in "$@"; do [[ $setting == WINEPREFIX=* ]] && prefix=("$setting"); done
    # A helper that fails ends the run's processes, so the launcher then ends.
    e2e_wine "${prefix[@]}" "$E2E_BIN/msgbox.exe" --job "$job_name" --timeout-ms "$box_timeout_ms" \
      --press "$press" >"$case_dir/box.out" 2>"$case_dir/box.err" || box_status=$?
  fi
  launch_status=0
  wait "$launcher" || launch_status=$?
  exit_code=$(sed -n 's/^exit_code=0x//p' "$case_dir/launch.out")
  [ -n "$exit_code" ] || exit_code=none
  elapsed_ms=$(sed -n 's/^elapsed_ms=//p' "$case_dir/launch.out")
}

# Checks what run_program left against the expectation.
# Usage: check_run EXPECTED_EXIT [EXPECTED_BOX_FILE]
#   Without EXPECTED_BOX_FILE no message box may have been shown.
check_run() {
  local want_exit=$1 want_box=${2:-}
  if [ "$launch_status" -ne 0 ]; then
    problem "launcher status $launch_status:" "$(cat "$case_dir/launch.out" "$case_dir/launch.err")"
  fi
  if [ "$exit_code" != "$want_exit" ]; then
    problem "exit code 0x$exit_code, expected 0x$want_exit"
  fi
  if [ -n "$want_box" ]; then
    if [ "$box_status" -ne 0 ]; then problem "message-box helper status $box_status"; fi
    local d
    if ! d=$(diff -u --label expected --label shown "$want_box" "$case_dir/box.out"); then
      problem "message box differs:" "$d"
    fi
  fi
}

# Runs dxdiag_dump.exe under the given settings, once per set of settings
# and run of a script: a dump of an earlier run may come from another platform.
# Usage: provider_dump NAME [NAME=VALUE]...   prints the dump's file name
dumps_dir=$E2E_SCRATCH/dumps
rm -rf "$dumps_dir"
provider_dump() {
  local file="$dumps_dir/$1.txt"
  shift
  if [ ! -f "$file" ]; then
    mkdir -p "$(dirname "$file")"
    e2e_wine "$@" "$E2E_BIN/dxdiag_dump.exe" >"$file.tmp" 2>/dev/null
    mv "$file.tmp" "$file"
  fi
  printf '%s' "$file"
}
