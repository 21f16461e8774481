#!/usr/bin/env bash
# The NSIS example (examples/nsis/graylark-check.nsi) around a stand-in for
# graylark.exe that exits with any code asked for: every branch of the
# example, the name of every bit, -1 as ExecWait hands it over, and codes that
# are no verdict. Each case checks the whole result file and the installer's
# exit code. One more case checks how the example starts the program: from
# $PLUGINSDIR, with the command-line tail /s exactly, with the environment of
# `wine installer.exe` handed down, and that the unpacked program is gone once
# the installer has ended.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch nsis-codes

installer=$scratch/graylark-check-setup.exe
build_installer "$installer" "$STANDIN_EXE"

while IFS='|' read -r code read_as branch names; do
  code=$(trim "$code"); read_as=$(trim "$read_as"); branch=$(trim "$branch"); names=$(trim "$names")
  begin_case "exit code $code: code=$read_as, $branch${names:+ ($names)}"
  run_installer "$installer" "STANDIN_EXIT_CODE=$code"
  {
    echo started=yes
    echo "code=$read_as"
    echo "branch=$branch"
    case $branch in
      go-on) echo installed=yes ;;
      unmet) echo "names=$names" ;;
    esac
  } >"$case_dir/expected.txt"
  expect_status "$(branch_status "$branch")"
  expect_file "result file" "$case_dir/expected.txt" "$case_dir/result.txt"
  end_case
done <<<"$standin_codes"

# Without /RESULT the installer writes nothing and its exit code alone tells
# the branch. (Looking for the missing option sets the error flag, which must
# not be taken for a failed start.)
for code in 0x00000000 0x000000C0 0xFFFFFFFF; do
  case $code in
    0x00000000) branch=go-on ;;
    0x000000C0) branch=unmet ;;
    0xFFFFFFFF) branch=no-directx ;;
  esac
  begin_case "exit code $code, no /RESULT: installer exit code $(branch_status "$branch")"
  run_wine "$case_dir/installer.out" "$case_dir/installer.err" "STANDIN_EXIT_CODE=$code" \
    "$installer" /S
  expect_status "$(branch_status "$branch")"
  end_case
done

begin_case "the program runs from \$PLUGINSDIR with /s and the installer's environment"
probe='a value; with blanks, and WINE-like=signs'
run_installer "$installer" "STANDIN_LOG=$(winpath "$case_dir")\\standin.log" \
  "STANDIN_PROBE=$probe" STANDIN_EXIT_CODE=0
expect_status 0
if [ ! -f "$case_dir/standin.log" ]; then
  problem "the stand-in wrote no log: it did not run, or did not get STANDIN_LOG"
else
  command_line=$(sed -n 's/^command_line=//p' "$case_dir/standin.log")
  # "<temp>\nsXXXX.tmp\graylark.exe" /s
  pattern='^"([A-Za-z]:\\[^"]*\\ns[^\\"]*\.tmp)\\graylark\.exe" /s$'
  if [[ ! $command_line =~ $pattern ]]; then
    problem "command line: [$command_line], expected \"...\\nsXXXX.tmp\\graylark.exe\" /s"
  else
    plugins_dir=$(timeout -k 5 30 winepath -u "${BASH_REMATCH[1]}" 2>/dev/null </dev/null || true)
    if [ -z "$plugins_dir" ]; then
      problem "winepath could not map ${BASH_REMATCH[1]}"
    elif [ -e "$plugins_dir" ]; then
      problem "the installer left $plugins_dir behind"
    fi
  fi
  grep -qxF "probe=$probe" "$case_dir/standin.log" ||
    problem "the environment of wine did not reach the program:" "$(cat "$case_dir/standin.log")"
fi
end_case

finish
