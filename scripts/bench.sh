#!/usr/bin/env bash
# make bench: how long graylark.exe /s takes under Wine, and how much memory,
# beside what the platform itself costs.
#
# Builds graylark.exe, bench/floor.exe and bench/nothing.exe and the
# launcher for x86 and x64 (build/bench-x86, build/bench-x64), then, in one
# Wine session on a warm prefix of its own (build/bench-wineprefix, or
# BENCH_WINEPREFIX) under Xvfb, times side by side with hyperfine:
#   graylark.exe /s   the program, silent (x86 and x64)
#   floor.exe         the same platform calls in the same order, nothing else
#   nothing.exe       returns at once: Wine's own start-up and end
#   dxdiag /t FILE    Wine's dxdiag writing its text report, the way an
#                     installer learns about the graphics system without us
# The first three on each Direct3D 9 stack (tests/script_support.sh):
# Wine's wined3d, and DXVK on lavapipe in the session's DXVK prefix (the
# names with -dxvk).
# and prints the medians, their ratios, the sizes of the programs and their
# peak working sets (from the launcher). Nothing here is a test: there is no
# threshold, and the figures are only printed (and kept in build/bench).
#
# BENCH_RUNS (default 30) timed runs of each command, in BENCH_ROUNDS
# (default 10) rounds that take the commands in turned orders, so that a
# change in the machine's load falls on all of them alike, after
# BENCH_WARMUP (default 3) warm-up runs of each. Every run is bounded by
# timeout(1). About eight minutes on a warm prefix; no input is read.
#
# Under Wine with Mesa one run of the program varies by a tenth or more from
# the next, and only upwards when the machine is busy: the fastest runs are
# printed beside the medians, and their ratio too.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-30}
warmup=${BENCH_WARMUP:-3}
rounds=${BENCH_ROUNDS:-10}
memory_runs=3
out=$root/build/bench
arches=(x86 x64)
stacks=(wined3d dxvk)
# shellcheck source=../tests/script_support.sh
source "$root/tests/script_support.sh"  # stack_run_settings, winpath

# The name suffix and the environment of a run on a stack.
suffix() { [ "$1" = wined3d ] || printf -- '-%s' "$1"; }
stack_env() {  # stack_env STACK: words for env(1), one a line, or none
  stack_run_settings "$1" "" || exit 1
  [ ${#run_settings[@]} -eq 0 ] || printf '%s\n' "${run_settings[@]}"
}

build() {
  local arch
  for arch in "${arches[@]}"; do
    cmake --preset "$arch" -B "$root/build/bench-$arch" >/dev/null
    cmake --build "$root/build/bench-$arch" --target graylark bench_floor bench_nothing e2e_launch
  done
}

exe() {  # exe ARCH NAME: the path of one of the programs
  case $2 in
    graylark) echo "$root/build/bench-$1/graylark.exe" ;;
    launch) echo "$root/build/bench-$1/tests/e2e/launch.exe" ;;
    *) echo "$root/build/bench-$1/bench/$2.exe" ;;
  esac
}

# One run through the launcher on a stack, bounded; prints its key=value lines.
launch() {  # launch STACK ARCH NAME [ARGS]
  local stack=$1 arch=$2 name=$3 line settings
  shift 3
  line="\"$(winpath "$(exe "$arch" "$name")")\""
  [ $# -gt 0 ] && line+=" $*"
  mapfile -t settings < <(stack_env "$stack")
  env "${settings[@]}" timeout -k 5 90 wine "$(exe "$arch" launch)" --memory --timeout-ms 60000 \
    -- "$line" </dev/null 2>/dev/null
}

value() {  # value KEY TEXT
  sed -n "s/^$1=//p" <<<"$2"
}

median() {  # median NUMBER...
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

in_session() {
  mkdir -p "$out"
  local report_unix="$out/dxdiag.txt"
  local report
  report=$(winpath "$out")\\dxdiag.txt
  rm -f "$report_unix"

  # Each program once, bounded, before anything is timed: a program that does
  # not end by itself, or shows a box, must not hang the benchmark.
  echo "== one run of each, through the launcher"
  local arch name result i samples stack
  for stack in "${stacks[@]}"; do
    for arch in "${arches[@]}"; do
      for name in "graylark /s" floor nothing; do
        # shellcheck disable=SC2086
        result=$(launch "$stack" "$arch" $name) ||
          { echo "$name ($arch, $stack) did not run: $result" >&2; exit 1; }
        printf '  %-19s %s  exit code %s\n' "${name%% *}-$arch$(suffix "$stack")" \
          "$(value elapsed_ms "$result") ms" "$(value exit_code "$result")"
      done
    done
  done
  timeout -k 5 90 wine dxdiag /t "$report" </dev/null >/dev/null 2>&1 ||
    { echo "wine dxdiag /t did not end within 90 s" >&2; exit 1; }
  [ -s "$report_unix" ] || { echo "wine dxdiag /t wrote no report" >&2; exit 1; }
  echo "  dxdiag /t      wrote $(wc -c <"$report_unix") bytes"

  # The commands, named; run in rounds, each round in a turned order, so
  # that a change in the machine's load falls on all of them alike.
  local bound="timeout -k 5 120"
  local names=() lines=() env_words
  for stack in "${stacks[@]}"; do
    env_words=$(stack_env "$stack" | tr '\n' ' ')
    [ -n "$env_words" ] && env_words="env $env_words"
    for arch in "${arches[@]}"; do
      names+=("graylark-$arch$(suffix "$stack")" "floor-$arch$(suffix "$stack")"
              "nothing-$arch$(suffix "$stack")")
      lines+=("$env_words$bound wine $(exe "$arch" graylark) /s"
              "$env_words$bound wine $(exe "$arch" floor)"
              "$env_words$bound wine $(exe "$arch" nothing)")
    done
  done
  names+=(dxdiag)
  lines+=("$bound wine dxdiag /t '$report'")

  local per_round=$(((runs + rounds - 1) / rounds))
  echo "== hyperfine: $rounds rounds of $per_round runs of each, after $warmup warm-up runs of each"
  rm -f "$out"/round-*.json
  local round k n=${#names[@]} commands
  for ((round = 0; round < rounds; round++)); do
    commands=()
    for ((k = 0; k < n; k++)); do
      i=$(((k + round) % n))
      commands+=(-n "${names[$i]}" "${lines[$i]}")
    done
    hyperfine --shell=none --style basic --warmup "$([ "$round" = 0 ] && echo "$warmup" || echo 0)" \
      --runs "$per_round" --export-json "$out/round-$round.json" "${commands[@]}"
  done

  # Every timed run, "name seconds", from the rounds' exports.
  awk '/"command":/ { gsub(/[",]/, "", $2); name = $2 }
       /"times": \[/ { times = 1; next }
       times && /\]/ { times = 0 }
       times { gsub(/,/, ""); print name, $1 }' "$out"/round-*.json >"$out/times.txt"

  # Median and fastest run in milliseconds, by name.
  declare -A ms fastest count
  for name in "${names[@]}"; do
    mapfile -t samples < <(awk -v n="$name" '$1 == n { print $2 * 1000 }' "$out/times.txt" | sort -g)
    count[$name]=${#samples[@]}
    ms[$name]=$(printf '%s\n' "${samples[@]}" | awk '{ v[NR] = $1 }
      END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }')
    fastest[$name]=$(printf '%.1f' "${samples[0]}")
  done

  echo "== peak working set: median of $memory_runs runs through the launcher"
  declare -A peak
  for arch in "${arches[@]}"; do
    for name in graylark floor; do
      samples=()
      for ((i = 0; i < memory_runs; i++)); do
        if [ "$name" = graylark ]; then result=$(launch wined3d "$arch" graylark /s); else result=$(launch wined3d "$arch" floor); fi
        samples+=("$(value peak_working_set "$result")")
      done
      peak[$name-$arch]=$(median "${samples[@]}")
    done
  done

  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
  above() { awk -v a="$1" -v b="$2" -v z="$3" 'BEGIN { printf "%.3f", (a - z) / (b - z) }'; }
  mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
  kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }

  {
    echo
    echo "== summary (one warm Wine session under Xvfb)"
    printf '%-31s %7s %9s   %s\n' "run time, ms" median fastest runs
    for name in "${names[@]}"; do
      printf '  %-29s %7s %9s   %s\n' "$name" "${ms[$name]}" "${fastest[$name]}" "${count[$name]}"
    done
    printf '%-31s %7s %9s   %s\n' ratios medians fastest "medians less nothing.exe (Wine's start-up)"
    local x
    for stack in "${stacks[@]}"; do
      for arch in "${arches[@]}"; do
        x=$arch$(suffix "$stack")
        printf '  %-34s %7s %9s   %7s\n' "graylark /s : floor, $arch, $stack" \
          "$(ratio "${ms[graylark-$x]}" "${ms[floor-$x]}")" \
          "$(ratio "${fastest[graylark-$x]}" "${fastest[floor-$x]}")" \
          "$(above "${ms[graylark-$x]}" "${ms[floor-$x]}" "${ms[nothing-$x]}")"
      done
    done
    for arch in "${arches[@]}"; do
      printf '  %-29s %7s %9s\n' "graylark /s : dxdiag /t, $arch" \
        "$(ratio "${ms[graylark-$arch]}" "${ms[dxdiag]}")" \
        "$(ratio "${fastest[graylark-$arch]}" "${fastest[dxdiag]}")"
    done
    echo "sizes"
    local size
    for arch in "${arches[@]}"; do
      for name in graylark floor nothing; do
        size=$(stat -c %s "$(exe "$arch" "$name")")
        printf '  %-29s %9s bytes  %s\n' "$name-$arch" "$size" "$(kib "$size")"
      done
    done
    echo "peak working set"
    for arch in "${arches[@]}"; do
      for name in graylark floor; do
        printf '  %-29s %9s bytes  %s\n' "$name-$arch" "${peak[$name-$arch]}" \
          "$(mib "${peak[$name-$arch]}")"
      done
    done
    echo "(Wine's dxdiag writes only its system-information section: $(wc -c <"$report_unix") bytes)"
  } | tee "$out/summary.txt"
}

if [ "${1:-}" = --in-session ]; then
  in_session
else
  build
  export WINEPREFIX=${BENCH_WINEPREFIX:-$root/build/bench-wineprefix}
  "$root/scripts/wine-session.sh" "$0" --in-session
fi
