#!/usr/bin/env bash
# The batch example (examples/batch/check.cmd) under Wine's cmd, with a
# stand-in for graylark.exe that exits with any code asked for: every branch,
# the name of every bit, -1 as %ERRORLEVEL% reads it, and codes that are no
# verdict. Each case checks everything the script printed and its exit
# status. One more case checks how the script starts the program: from its
# own folder, with the command-line tail /s, and with the environment of
# `wine cmd` handed down.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch batch-codes

while IFS='|' read -r code read_as branch names; do
  code=$(trim "$code"); read_as=$(trim "$read_as"); branch=$(trim "$branch"); names=$(trim "$names")
  begin_case "exit code $code: reads $read_as, $branch${names:+ ($names)}"
  run_batch "$STANDIN_EXE" "STANDIN_EXIT_CODE=$code"
  expect_status "$(branch_status "$branch")"
  expected_batch "$read_as" "$branch" "$names" >"$case_dir/expected.out"
  expect_file "output" "$case_dir/expected.out" "$case_dir/batch.out"
  end_case
done <<<"$standin_codes"

begin_case "the program runs from the script's folder with /s and the caller's environment"
set_standin_start_settings
run_batch "$STANDIN_EXE" "${standin_start_settings[@]}"
expect_status 0
if read_standin_start; then
  want="\"$(winpath "$case_dir/package")\\graylark.exe\" /s"
  [ "$command_line" = "$want" ] || problem "command line: [$command_line], expected [$want]"
fi
end_case

finish
