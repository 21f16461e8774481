#!/usr/bin/env bash
# Builds the four libFuzzer harnesses of tests/fuzz with clang and runs each
# for FUZZ_SECONDS (default 180), all four side by side, seeded with the
# committed corpus. New corpus entries, logs and crash files go under
# build/fuzz/work/<harness>/; the committed corpus is never written.
# Prints per fuzzer the executions run and what it found; exits non-zero when
# a fuzzer found a crash, after printing the path of each crash file.
#   FUZZ_SECONDS   time per fuzzer, in seconds (default 180)
#   FUZZ_WORKERS   processes per fuzzer (default 1; more uses libFuzzer's
#                  fork mode, which goes on after a crash and collects all)
#   FUZZ_BUILD     build folder (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-180}
workers=${FUZZ_WORKERS:-1}
build=${FUZZ_BUILD:-build/fuzz}
harnesses=(memory_size command_line string_block report)
# Longest input per harness, in bytes: each well past the capacity that the
# program gives to that input, so that the cut itself is fuzzed.
declare -A max_len=([memory_size]=4096 [command_line]=4096 [string_block]=4096 [report]=8192)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRAYLARK_FUZZ=ON -DGRAYLARK_SANITIZE=OFF >/dev/null
cmake --build "$build" --target "${harnesses[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for h in "${harnesses[@]}"; do
  work=$root/$build/work/$h
  mkdir -p "$work/corpus" "$work/artifacts"
  rm -f "$work/log"
  : >"$work/started"
  dict=()
  [ -f "tests/fuzz/dict/$h.dict" ] && dict=(-dict="$root/tests/fuzz/dict/$h.dict")
  parallel=()
  [ "$workers" -gt 1 ] && parallel=(-fork="$workers" -ignore_crashes=1)
  (cd "$work" && exec "$root/$build/tests/fuzz/fuzz_$h" "${parallel[@]}" "${dict[@]}" \
      -max_total_time="$seconds" -max_len="${max_len[$h]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$root/tests/fuzz/corpus/$h" </dev/null >"$work/log" 2>&1) &
  pids+=($!)
done

# Every run ends by its own time limit; the wait is bounded by it.
statuses=()
for pid in "${pids[@]}"; do
  status=0
  wait "$pid" || status=$?
  statuses+=("$status")
done

failed=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  work=$build/work/$h
  # The executions: the final count of a single process, or the sum over
  # the workers of fork mode.
  runs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$work/log")
  if [ "$runs" -eq 0 ]; then
    runs=$(awk 'match($0, /^#[0-9]+/) { n = substr($0, 2, RLENGTH - 1) } END { print n + 0 }' "$work/log")
  fi
  mapfile -t crashes < <(find "$work/artifacts" -type f -newer "$work/started" | sort)
  if [ ${#crashes[@]} -gt 0 ] || [ "${statuses[$i]}" -ne 0 ]; then
    failed=1
    echo "fuzz_$h: ${runs:-0} executions in ${seconds} s: FOUND ${#crashes[@]} crash file(s), exit ${statuses[$i]}"
    for c in "${crashes[@]}"; do echo "  $c"; done
    grep -m 3 -E 'check failed|ERROR: |runtime error' "$work/log" | sed 's/^/  /' || true
    echo "  log: $work/log"
  else
    echo "fuzz_$h: ${runs:-0} executions in ${seconds} s: nothing found"
  fi
done
exit "$failed"
