# shellcheck shell=bash
# Shared by the tests of the installer examples (examples/nsis, examples/batch):
# building the NSIS example with makensis, running it or the batch example
# under Wine, and keeping the tally of cases. Every Wine process runs under
# timeout(1), without standard input.
#
# Environment (set by tests/installer/CMakeLists.txt):
#   GRAYLARK_EXE       the program, as built by this preset
#   STANDIN_EXE        exit_code_standin.exe, which exits with any code asked for
#   MSGBOX_EXE         the message-box helper of the end-to-end tests (optional)
#   INSTALLER_SCRATCH  a folder that the tests may fill
#   MAKENSIS           makensis

set -euo pipefail

installer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
nsis_script=$installer_root/examples/nsis/graylark-check.nsi
batch_script=$installer_root/examples/batch/check.cmd

# Runs the calling script inside a Wine session of its own unless one is
# already running (as under `scripts/wine-session.sh ctest ...`).
need_wine_session() {
  if [ -z "${GRAYLARK_WINE_SESSION:-}" ]; then
    exec "$installer_root/scripts/wine-session.sh" bash "$0" "$@"
  fi
}

# The Windows form of a Unix path, through Wine's Z: drive.
winpath() {
  local p
  p=$(readlink -f "$1")
  printf 'Z:%s' "${p//\//\\}"
}

wine_timeout=90

# Runs a Windows program under Wine, bounded, without standard input; sets
# $status to its exit status (the low 8 bits of its exit code) and $elapsed_ms.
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


# --- the NSIS example ---------------------------------------------------------

# Builds the example around the given program.
# Usage: build_installer OUTFILE PROGRAM
build_installer() {
  local log
  if ! log=$("${MAKENSIS:-makensis}" -V2 -WX -DGRAYLARK_EXE="$2" -DOUTFILE="$1" "$nsis_script" 2>&1)
  then
    echo "makensis failed on $nsis_script:" >&2
    printf '%s\n' "$log" >&2
    exit 1
  fi
}

# Runs an installer silently with a result file in the case's folder; leaves
# the result in $case_dir/result.txt (absent when the installer wrote none).
# Usage: run_installer INSTALLER [NAME=VALUE]...
run_installer() {
  local installer=$1
  shift
  run_wine "$case_dir/installer.out" "$case_dir/installer.err" "$@" \
    "$installer" /S "/RESULT=$(winpath "$case_dir")\\result.txt"
  [ -f "$case_dir/result.txt" ] && sed -i 's/\r$//' "$case_dir/result.txt"
  return 0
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

# A table cell without the blanks around it.
trim() {
  local s=$1
  s=${s#"${s%%[! ]*}"}
  printf '%s' "${s%"${s##*[! ]}"}"
}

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

# The exit status of either example for a branch.
branch_status() {
  case $1 in
    go-on) echo 0 ;;
    check-failed) echo 3 ;;
    no-directx) echo 4 ;;
    unmet) echo 5 ;;
  esac
}
