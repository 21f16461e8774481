# shellcheck shell=bash
# Shared by the tests of the installer examples (examples/nsis, examples/inno,
# examples/batch): building the NSIS example with makensis and the Inno Setup
# example with ISCC, running them or the batch example under Wine, the cases
# that every installer example must pass, and the tally of cases. Every Wine
# process runs under timeout(1), without standard input. An installer runs
# through the end-to-end tools' launcher as a job of its own: the installer,
# the program it starts and their boxes are ended with the case, and the
# message-box helper reads only that job's windows. The bounds only decide
# how long a real failure takes to report, so they are generous.
#
# Environment (set by tests/installer/CMakeLists.txt):
#   GRAYLARK_EXE       the program, as built by this preset
#   STANDIN_EXE        exit_code_standin.exe, which exits with any code asked for
#   LAUNCH_EXE         the launcher of the end-to-end tests
#   MSGBOX_EXE         the message-box helper of the end-to-end tests
#   INSTALLER_SCRATCH  a folder that the tests may fill
#   MAKENSIS           makensis
#   ISCC               Inno Setup's ISCC.exe, run under Wine

set -euo pipefail

installer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
nsis_script=$installer_root/examples/nsis/graylark-check.nsi
inno_script=$installer_root/examples/inno/graylark-check.iss
batch_script=$installer_root/examples/batch/check.cmd

# Runs a Windows program under Wine, bounded, without standard input; sets
# $status to its exit status (the low 8 bits of its exit code) and $elapsed_ms.
# For console programs whose output is wanted (ISCC, cmd); installers run with
# run_launched.
# Usage: run_wine OUT ERR [NAME=VALUE]... PROGRAM [ARG]...
# A NAME+=VALUE assignment appends ";VALUE" to the session's value of NAME
# (for WINEDLLOVERRIDES).
run_wine() {
  local out=$1 err=$2
  shift 2
  read_assignments "$@"
  shift "$assignment_count"
  local started
  started=$(date +%s%N)
  status=0
  env "${assignments[@]}" timeout -k 5 "$wine_timeout" wine "$@" </dev/null >"$out" 2>"$err" ||
    status=$?
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
}

# The Windows command line of a program and its arguments, each argument
# with a blank in it quoted (none of them holds a quote).
windows_command_line() {
  local line arg
  line="\"$(winpath "$1")\""
  shift
  for arg in "$@"; do
    if [[ $arg == *[[:blank:]]* ]]; then line+=" \"$arg\""; else line+=" $arg"; fi
  done
  printf '%s' "$line"
}

# Runs a Windows GUI program through the launcher, as the job $job_name (see
# new_job_name); sets $status to its exit code (decimal, as an installer's
# small codes are read) or to "none" when the launcher reported none, and
# $elapsed_ms. OUT receives the launcher's report.
# Usage: run_launched OUT ERR [NAME=VALUE]... PROGRAM [ARG]...
run_launched() {
  local out=$1 err=$2
  shift 2
  read_assignments "$@"
  shift "$assignment_count"
  local line launch_status=0 hex
  line=$(windows_command_line "$@")
  env "${assignments[@]}" timeout -k 5 "$wine_timeout" wine "$LAUNCH_EXE" \
    --timeout-ms "$launch_timeout_ms" --job "$job_name" -- "$line" \
    </dev/null >"$out" 2>"$err" || launch_status=$?
  hex=$(sed -n 's/^exit_code=0x//p' "$out")
  if [ -n "$hex" ]; then status=$((16#$hex)); else status=none; fi
  elapsed_ms=$(sed -n 's/^elapsed_ms=//p' "$out")
  [ "$launch_status" = 0 ] || problem "launcher status $launch_status:" "$(cat "$out")"
}

# --- the tally ----------------------------------------------------------------

# shellcheck source=../script_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/../script_support.sh"
scratch=
case_dir=

# Makes the test's own empty folder under INSTALLER_SCRATCH.
# Usage: use_scratch NAME
use_scratch() {
  scratch=$INSTALLER_SCRATCH/$1
  rm -rf "$scratch"
  mkdir -p "$scratch"
}

case_number=0

# Starts a case: a fresh folder for its files, numbered and short, so that
# Windows paths into it stay far below MAX_PATH.
begin_case() {
  case_name=$1
  case_number=$((case_number + 1))
  local slug
  slug=$(printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_')
  case_dir="$scratch/cases/$(printf '%02d' "$case_number")-${slug:0:32}"
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  case_problems=()
  elapsed_ms=
}

# Compares a file with what it must hold.
# Usage: expect_file WHAT EXPECTED-FILE ACTUAL-FILE
expect_file() {
  local d
  if ! d=$(diff -u --label expected --label "$1" "$2" "$3" 2>&1); then
    problem "$1 differs:" "$d"
  fi
}

expect_status() {
  if [ "$status" != "$1" ]; then
    problem "exit status $status, expected $1" "$(cat "$case_dir"/*.err 2>/dev/null | tail -5)"
  fi
}


# --- the installer examples ----------------------------------------------------

# The example that build_installer, run_installer and the shared cases below
# work on: nsis or inno.
installer_kind=

# Usage: use_installer nsis|inno
use_installer() {
  installer_kind=$1
}

# Builds the example around the given program.
# Usage: build_installer OUTFILE PROGRAM
build_installer() {
  case $installer_kind in
    nsis) build_nsis "$@" ;;
    inno) build_inno "$@" ;;
    *) echo "build_installer: no use_installer before it" >&2; exit 1 ;;
  esac
}

build_nsis() {
  local log
  if ! log=$("${MAKENSIS:-makensis}" -V2 -WX -DGRAYLARK_EXE="$2" -DOUTFILE="$1" "$nsis_script" 2>&1)
  then
    echo "makensis failed on $nsis_script:" >&2
    printf '%s\n' "$log" >&2
    exit 1
  fi
}

# ISCC has no switch that makes warnings errors: its output is read for them.
build_inno() {
  local dir base
  dir=$(dirname "$1")
  base=$(basename "$1" .exe)
  if [ ! -f "${ISCC:-}" ]; then
    echo "ISCC.exe not found (ISCC=${ISCC:-}): scripts/install-deps.sh test installs it" >&2
    exit 1
  fi
  mkdir -p "$dir"
  run_wine "$dir/$base.iscc.out" "$dir/$base.iscc.err" "$ISCC" "/O$(winpath "$dir")" "/F$base" \
    "/DGRAYLARK_EXE=$(winpath "$2")" "$(winpath "$inno_script")"
  if [ "$status" != 0 ] || grep -q '^Warning' "$dir/$base.iscc.out"; then
    echo "ISCC failed (status $status) on $inno_script:" >&2
    tr -d '\r' <"$dir/$base.iscc.out" | grep -v '^   \|^Parsing' >&2
    tail -5 "$dir/$base.iscc.err" >&2
    exit 1
  fi
}

# The switches of a silent run, that shows nothing and waits on nothing.
silent_switches() {
  case $installer_kind in
    nsis) silent=(/S) ;;
    inno) silent=(/VERYSILENT /SUPPRESSMSGBOXES) ;;
  esac
}

# Runs an installer silently with a result file in the case's folder; leaves
# the result in $case_dir/result.txt (absent when the installer wrote none).
# Usage: run_installer INSTALLER [NAME=VALUE]...
run_installer() {
  local installer=$1 silent
  shift
  silent_switches
  new_job_name
  run_launched "$case_dir/installer.out" "$case_dir/installer.err" "$@" \
    "$installer" "${silent[@]}" "/RESULT=$(winpath "$case_dir")\\result.txt"
  [ -f "$case_dir/result.txt" ] && sed -i 's/\r$//' "$case_dir/result.txt"
  return 0
}

# The exit code of the installer for a branch. Inno Setup fixes its own: 1
# whenever InitializeSetup returns False, whatever the branch.
installer_status() {
  case $installer_kind in
    nsis) branch_status "$1" ;;
    inno) if [ "$1" = go-on ]; then echo 0; else echo 1; fi ;;
  esac
}

# What an installer writes to its result file when the program ran and exited
# with a code that it read as READ_AS.
# Usage: expected_result READ_AS BRANCH NAMES >FILE
expected_result() {
  echo started=yes
  echo "code=$1"
  echo "branch=$2"
  case $2 in
    go-on) echo installed=yes ;;
    unmet) echo "names=$3" ;;
  esac
}

# Checks a silent run's result file and exit code.
# Usage: expect_run READ_AS BRANCH NAMES
expect_run() {
  expect_status "$(installer_status "$2")"
  expected_result "$@" >"$case_dir/expected.txt"
  expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
}

# --- cases that every installer example passes ------------------------------------

# Calls FUNCTION once for each machine of the table machines that this
# platform can show, with $machine_name, $read_as, $branch, $names and the
# run's settings in the array env_args; names each machine that it cannot.
# Usage: each_machine FUNCTION
each_machine() {
  local stack need settings
  while IFS='|' read -r stack machine_name need settings read_as branch names; do
    stack=$(trim "$stack"); machine_name="$stack: $(trim "$machine_name")"; need=$(trim "$need")
    settings=$(trim "$settings"); read_as=$(trim "$read_as"); branch=$(trim "$branch")
    names=$(trim "$names")
    row_run_settings "$machine_name" "$stack" "$need" "$settings" || continue
    env_args=("${run_settings[@]}")
    "$1"
  done <<<"$machines"
}

# Around the real program: each machine of the table machines.
# Usage: check_machines INSTALLER
check_machines() {
  machine_installer=$1
  each_machine check_machine
}
check_machine() {
  begin_case "$machine_name: code $read_as, $branch${names:+ ($names)}, exit code $(installer_status "$branch")"
  run_installer "$machine_installer" "${env_args[@]}"
  expect_run "$read_as" "$branch" "$names"
  end_case
}

# A package whose graylark.exe cannot start, built around a truncated copy of
# GRAYLARK_EXE and around a file that is no program at all: the installer
# must see that it did not start rather than read a code.
check_broken_packages() {
  local kind
  for kind in truncated not-a-program; do
    begin_case "packaged graylark.exe is $kind: not started, check-failed, exit code $(installer_status check-failed)"
    case $kind in
      truncated) head -c 4096 "$GRAYLARK_EXE" ;;
      not-a-program) echo "this is not a program" ;;
    esac >"$case_dir/graylark.exe"
    build_installer "$case_dir/setup-broken.exe" "$case_dir/graylark.exe"
    run_installer "$case_dir/setup-broken.exe"
    expect_status "$(installer_status check-failed)"
    printf '%s\n' started=no branch=check-failed >"$case_dir/expected.txt"
    expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
    end_case
  done
}

# Around the stand-in: every code of the table standin_codes.
# Usage: check_standin_codes INSTALLER
check_standin_codes() {
  local code read_as branch names
  while IFS='|' read -r code read_as branch names; do
    code=$(trim "$code"); read_as=$(trim "$read_as"); branch=$(trim "$branch"); names=$(trim "$names")
    begin_case "exit code $code: code=$read_as, $branch${names:+ ($names)}"
    run_installer "$1" "STANDIN_EXIT_CODE=$code"
    expect_run "$read_as" "$branch" "$names"
    end_case
  done <<<"$standin_codes"
}

# Without /RESULT the installer writes nothing and its exit code alone tells
# the branch.
# Usage: check_without_result INSTALLER
check_without_result() {
  local code branch silent
  silent_switches
  for code in 0x00000000 0x000000C0 0xFFFFFFFF; do
    case $code in
      0x00000000) branch=go-on ;;
      0x000000C0) branch=unmet ;;
      0xFFFFFFFF) branch=no-directx ;;
    esac
    begin_case "exit code $code, no /RESULT: installer exit code $(installer_status "$branch")"
    new_job_name
    run_launched "$case_dir/installer.out" "$case_dir/installer.err" "STANDIN_EXIT_CODE=$code" \
      "$1" "${silent[@]}"
    expect_status "$(installer_status "$branch")"
    end_case
  done
}

# The stand-in's settings for a run that records how it was started: its log
# in the case's folder, a probe value that the environment must carry to it,
# and exit code 0, into the array standin_start_settings. Call it after
# begin_case; read_standin_start then reads the log.
standin_probe='a value; with blanks, and WINE-like=signs'
standin_start_settings=()
set_standin_start_settings() {
  standin_start_settings=("STANDIN_LOG=$(winpath "$case_dir")\\standin.log"
    "STANDIN_PROBE=$standin_probe" STANDIN_EXIT_CODE=0)
}

# Reads the stand-in's log into $command_line and checks that the probe value
# reached it; false when there is no log (the stand-in did not run).
read_standin_start() {
  if [ ! -f "$case_dir/standin.log" ]; then
    problem "the stand-in wrote no log: it did not run, or did not get STANDIN_LOG"
    return 1
  fi
  command_line=$(sed -n 's/^command_line=//p' "$case_dir/standin.log")
  grep -qxF "probe=$standin_probe" "$case_dir/standin.log" ||
    problem "the environment of wine did not reach the program:" "$(cat "$case_dir/standin.log")"
  return 0
}

# How the installer starts the program: from a temporary folder of its own,
# whose name matches TEMP_NAME (an extended regular expression), with the
# command-line tail /s exactly, with the environment of `wine installer.exe`
# handed down, and that the folder is gone once the installer has ended.
# Usage: check_program_start INSTALLER TEMP_NAME
check_program_start() {
  begin_case "the program runs from a temporary folder with /s and the installer's environment"
  local pattern temp_dir
  set_standin_start_settings
  run_installer "$1" "${standin_start_settings[@]}"
  expect_status 0
  if read_standin_start; then
    # "<temp>\<TEMP_NAME>\graylark.exe" /s
    # shellcheck disable=SC1003  # backslashes, not an escaped quote
    pattern='^"([A-Za-z]:\\[^"]*\\'"$2"')\\graylark\.exe" /s$'
    if [[ ! $command_line =~ $pattern ]]; then
      problem "command line: [$command_line], expected \"...\\<$2>\\graylark.exe\" /s"
    else
      temp_dir=$(timeout -k 5 "$wine_timeout" winepath -u "${BASH_REMATCH[1]}" 2>/dev/null </dev/null || true)
      if [ -z "$temp_dir" ]; then
        problem "winepath could not map ${BASH_REMATCH[1]}"
      elif [ -e "$temp_dir" ]; then
        problem "the installer left $temp_dir behind"
      fi
    fi
  fi
  end_case
}

# The caption of the installer's message boxes.
box_caption() {
  case $installer_kind in
    nsis) echo "Graylark Check Example Setup" ;;
    inno) echo "Setup" ;;
  esac
}

# Runs an installer without its silent switches, answers its message box with
# OK and leaves what the box showed in $case_dir/box.out. The helper waits
# for the installer's box (a dialog) however long the program before it
# takes, and reads only the windows of this run's processes; when it fails,
# it ends them, and the installer's run ends with it.
# Usage: run_interactive INSTALLER [NAME=VALUE]...
run_interactive() {
  local installer=$1
  shift
  new_job_name
  (
    case_problems=()
    run_launched "$case_dir/installer.out" "$case_dir/installer.err" "$@" \
      "$installer" "/RESULT=$(winpath "$case_dir")\\result.txt"
    echo "$status $elapsed_ms" >"$case_dir/installer.status"
    [ ${#case_problems[@]} -eq 0 ] || printf '%s\n' "${case_problems[@]}" >"$case_dir/installer.problems"
  ) &
  local runner=$! box_status=0 setting prefix=()
  # The helper sees the windows of its own prefix's wineserver only.
  for setting in "$@"; do [[ $setting == WINEPREFIX=* ]] && prefix=(env "$setting"); done
  timeout -k 5 "$wine_timeout" "${prefix[@]}" wine "$MSGBOX_EXE" --caption "$(box_caption)" --job "$job_name" \
    --timeout-ms "$box_timeout_ms" --press ok </dev/null >"$case_dir/box.out" \
    2>"$case_dir/box.err" || box_status=$?
  wait "$runner" || true
  read -r status elapsed_ms <"$case_dir/installer.status" || status=none
  [ -f "$case_dir/installer.problems" ] && problem "$(cat "$case_dir/installer.problems")"
  [ -f "$case_dir/result.txt" ] && sed -i 's/\r$//' "$case_dir/result.txt"
  [ "$box_status" = 0 ] || problem "message-box helper status $box_status:" "$(cat "$case_dir/box.out" "$case_dir/box.err")"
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

# Around the real program, not silent, on the two machines that stop it: the
# box that the user sees, and the result file and exit code as before.
# Usage: check_message_boxes INSTALLER
check_message_boxes() {
  begin_case "dxvk: shader model 2, not silent: the box lists both shader versions"
  stack_run_settings dxvk DXVK_CONFIG=d3d9.shaderModel=2
  run_interactive "$1" "${run_settings[@]}"
  expected_box "This computer's graphics system does not meet the requirements:" "" \
    "  - vertex shader below 3.0" "  - pixel shader below 3.0" >"$case_dir/expected-box.out"
  expect_file "message box" "$case_dir/expected-box.out" "$case_dir/box.out"
  expect_run 192 unmet "VertexShaderBelow30 PixelShaderBelow30"
  end_case

  begin_case "no diagnostics provider, not silent: the box says DirectX 9.0c is missing"
  run_interactive "$1" 'WINEDLLOVERRIDES+=dxdiagn=d'
  expected_box "DirectX 9.0c is missing." "" \
    "Install DirectX 9.0c or later, then run this setup again." >"$case_dir/expected-box.out"
  expect_file "message box" "$case_dir/expected-box.out" "$case_dir/box.out"
  expect_run -1 no-directx ""
  end_case
}

# Around the stand-in, not silent: a program that takes 5 s before it exits
# with 0xC0. The installer shows a window of its own with its caption while it
# waits (Inno Setup's TWindowDisabler-Window); the helper must wait for the
# box that comes after it, however long that takes, and press it.
# Usage: check_slow_program_box INSTALLER
check_slow_program_box() {
  begin_case "a program that takes 5 s, not silent: the box that follows is read and pressed"
  run_interactive "$1" STANDIN_EXIT_CODE=0xC0 STANDIN_DELAY_MS=5000
  expected_box "This computer's graphics system does not meet the requirements:" "" \
    "  - vertex shader below 3.0" "  - pixel shader below 3.0" >"$case_dir/expected-box.out"
  expect_file "message box" "$case_dir/expected-box.out" "$case_dir/box.out"
  expect_run 192 unmet "VertexShaderBelow30 PixelShaderBelow30"
  end_case
}

# --- the batch example ----------------------------------------------------------

# Runs check.cmd under Wine's cmd, from a folder of its own in which PROGRAM
# (if not "-") is graylark.exe; leaves its output, without CRs, in
# $case_dir/batch.out.
# Usage: run_batch PROGRAM [NAME=VALUE]...
run_batch() {
  local program=$1
  shift
  mkdir -p "$case_dir/package"
  cp "$batch_script" "$case_dir/package/check.cmd"
  [ "$program" != - ] && cp "$program" "$case_dir/package/graylark.exe"
  run_wine "$case_dir/batch.raw" "$case_dir/batch.err" "$@" \
    cmd /c "$(winpath "$case_dir/package")\\check.cmd"
  tr -d '\r' <"$case_dir/batch.raw" >"$case_dir/batch.out"
}

# --- exit codes for the stand-in ------------------------------------------------

# The exit codes that the stand-in program gives the examples, and what an
# example must make of each: the code as it reads it (a signed 32-bit number),
# the branch it takes, and for a check code the names of its set bits in
# order. The single bits, every bit at once, the shapes that the real program
# gives, -1, a Windows status (not the program's own ending) and a bit beyond
# the check code.
#   exit code | read as | branch | names
# shellcheck disable=SC2034  # used by the scripts that source this file
standin_codes=$(cat <<'TABLE'
0x00000000 |           0 | go-on        |
0x00000001 |           1 | unmet        | LowGraphicsMemory
0x00000002 |           2 | unmet        | NoDirect3D
0x00000004 |           4 | unmet        | NoHalDevice
0x00000008 |           8 | unmet        | NoReferenceDevice
0x00000010 |          16 | unmet        | NoSoftwareDevice
0x00000020 |          32 | unmet        | DeviceCreateFailed
0x00000040 |          64 | unmet        | VertexShaderBelow30
0x00000080 |         128 | unmet        | PixelShaderBelow30
0x00000100 |         256 | unmet        | NoPureDevice
0x00000200 |         512 | unmet        | NoOcclusionQuery
0x00000400 |        1024 | unmet        | NoHardwareTnL
0x0000001D |          29 | unmet        | LowGraphicsMemory NoHalDevice NoReferenceDevice NoSoftwareDevice
0x000000E0 |         224 | unmet        | DeviceCreateFailed VertexShaderBelow30 PixelShaderBelow30
0x00000003 |           3 | unmet        | LowGraphicsMemory NoDirect3D
0x000007FF |        2047 | unmet        | LowGraphicsMemory NoDirect3D NoHalDevice NoReferenceDevice NoSoftwareDevice DeviceCreateFailed VertexShaderBelow30 PixelShaderBelow30 NoPureDevice NoOcclusionQuery NoHardwareTnL
0xFFFFFFFF |          -1 | no-directx   |
0xC0000005 | -1073741819 | check-failed |
0x00000800 |        2048 | check-failed |
TABLE
)

# The machines that the real program meets, on each Direct3D 9 stack
# (tests/script_support.sh), as Wine and DXVK make them: the real platform
# under Xvfb, which meets every requirement; shader model 2 and 1 (Wine's
# Direct3D setting WINE_D3D_CONFIG, DXVK's options DXVK_CONFIG, given to
# `wine` and so inherited by graylark.exe); DXVK without a Vulkan driver,
# which ends the process inside the provider with abort()'s 3, read as two
# unmet requirements; and one without the DirectX diagnostics provider
# (dxdiagn disabled by WINEDLLOVERRIDES).
#   stack | name | what the platform must be able to do (platform_cannot) |
#   settings (NAME=VALUE, or NAME+=VALUE to append) | read as | branch | names
# shellcheck disable=SC2034  # used by the scripts that source this file
machines=$(cat <<'TABLE'
wined3d | real platform           | -                      |                                                       |   0 | go-on      |
wined3d | shader model 2          | wined3d-shader-model-2 | WINE_D3D_CONFIG=MaxShaderModelVS=2;MaxShaderModelPS=2 | 192 | unmet      | VertexShaderBelow30 PixelShaderBelow30
wined3d | no diagnostics provider | -                      | WINEDLLOVERRIDES+=dxdiagn=d                           |  -1 | no-directx |
dxvk    | real platform           | -                      |                                                       |   0 | go-on      |
dxvk    | shader model 2          | -                      | DXVK_CONFIG=d3d9.shaderModel=2                        | 192 | unmet      | VertexShaderBelow30 PixelShaderBelow30
dxvk    | shader model 1          | -                      | DXVK_CONFIG=d3d9.shaderModel=1                        | 192 | unmet      | VertexShaderBelow30 PixelShaderBelow30
dxvk    | no Vulkan driver        | -                      | VK_ICD_FILENAMES=@none                                |   3 | unmet      | LowGraphicsMemory NoDirect3D
TABLE
)

# What check.cmd prints for a code that it read as READ_AS, and the status it
# ends with (in $want_status).
# Usage: expected_batch READ_AS BRANCH NAMES >FILE
expected_batch() {
  echo "graylark.exe exit code: $1"
  case $2 in
    go-on) echo "The graphics system meets the requirements: go on." ;;
    unmet) echo "The graphics system does not meet the requirements: $3" ;;
    no-directx) echo "DirectX 9.0c is missing." ;;
    check-failed) echo "The graphics check ended unexpectedly." ;;
  esac
}

# The exit status of the NSIS and the batch example for a branch.
branch_status() {
  case $1 in
    go-on) echo 0 ;;
    check-failed) echo 3 ;;
    no-directx) echo 4 ;;
    unmet) echo 5 ;;
  esac
}
