#!/usr/bin/env bash
# The batch example (examples/batch/check.cmd) under Wine's cmd, with the real
# graylark.exe of this preset beside it, on the machines of lib.sh's
# table machines, on both Direct3D 9 stacks (the settings reach graylark.exe through cmd and
# start). Each case checks everything the script printed (the code
# it read from %ERRORLEVEL% and its branch) and its exit status. Then a
# folder without graylark.exe.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch batch

check_batch_machine() {
  begin_case "$machine_name: reads $read_as, $branch${names:+ ($names)}"
  run_batch "$GRAYLARK_EXE" "${env_args[@]}"
  expect_status "$(branch_status "$branch")"
  expected_batch "$read_as" "$branch" "$names" >"$case_dir/expected.out"
  expect_file "output" "$case_dir/expected.out" "$case_dir/batch.out"
  end_case
}
each_machine check_batch_machine

begin_case "no graylark.exe beside the script: says so, ends with 3"
run_batch -
expect_status 3
echo "graylark.exe was not found next to this script." >"$case_dir/expected.out"
expect_file "output" "$case_dir/expected.out" "$case_dir/batch.out"
end_case

finish
