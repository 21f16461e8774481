# shellcheck shell=bash
# The tally of a test script's cases, shared by the end-to-end and installer
# tests: a case collects its problems and ends in one line, "ok" or "FAILED"
# with the problems below it; finish prints the closing "N passed, M failed"
# and gives the script's status. Each script's begin_case sets case_name and
# empties case_problems (and may set elapsed_ms, shown beside "ok").
passed=0
failed=0
case_name=
case_problems=()
elapsed_ms=

problem() { case_problems+=("$*"); }

end_case() {
  if [ ${#case_problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok      $case_name${elapsed_ms:+  [$elapsed_ms ms]}"
  else
    failed=$((failed + 1))
    echo "FAILED  $case_name"
    local p
    for p in "${case_problems[@]}"; do printf '%s\n' "$p" | sed 's/^/        /'; done
  fi
}

# The closing line, and the script's status.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
