"""make bench: how long graylark.exe /s takes under Wine, and how much memory,
beside what the platform itself costs.

  /usr/bin/python3 -m scripts.bench   (from the project's root)

Builds graylark.exe, bench/floor.exe and bench/nothing.exe for x86 and x64
(build/bench-x86, build/bench-x64), then, in a warm Wine session of its own
per Direct3D 9 (winelab/session.py, each under its own Xvfb), times
side by side with hyperfine:
  graylark.exe /s   the program, silent
  floor.exe         the same platform calls in the same order, nothing else
  nothing.exe       returns at once: Wine's own start-up and end
  dxdiag /t FILE    Wine's dxdiag writing its text report, the way an
                    installer learns about the graphics system without us
the first three on every stack that this machine offers
(winelab/stacks.py: each arch on Wine's wined3d, and on each DXVK, on
lavapipe, whose names end with the DXVK's name), and prints the medians,
their ratios, the sizes of the programs and their peak working sets (from
the launcher, which comes from build/<arch>, as the session's desktop
holder does). Nothing here is a test: there is no threshold, and the
figures are only printed (and kept in build/bench).

BENCH_RUNS (default 30) timed runs of each command, in BENCH_ROUNDS
(default 10) rounds that take the commands in turned orders, so that a
change in the machine's load falls on all of them alike, after
BENCH_WARMUP (default 3) warm-up runs of each. Every run is bounded by
timeout(1). No input is read.

Under Wine with Mesa one run of the program varies by a tenth or more from
the next, and only upwards when the machine is busy: the fastest runs are
printed beside the medians, and their ratio too.
"""

from __future__ import annotations

import contextlib
import json
import os
import shlex
import statistics
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from winelab import entry, paths, runs, stacks

RUNS = int(os.environ.get("BENCH_RUNS", "30"))
WARMUP = int(os.environ.get("BENCH_WARMUP", "3"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "10"))
MEMORY_RUNS = 3
OUT = paths.BUILD / "bench"
PROGRAMS = {"graylark": ["/s"], "floor": [], "nothing": []}
# A run's bounds: the launcher's wait for the program, and timeout(1) in hyperfine.
LAUNCH_TIMEOUT_MS = 60_000
COMMAND_BOUND = ["timeout", "-k", "5", "120"]
# The width of the names in the figures printed.
WIDTH = 36


def build() -> None:
    for arch in stacks.ARCHES:
        folder = paths.BUILD / f"bench-{arch}"
        subprocess.run(["cmake", "--preset", arch, "-B", str(folder)], stdout=subprocess.DEVNULL, check=True)
        subprocess.run(["cmake", "--build", str(folder), "--target", "graylark", "bench_floor", "bench_nothing"],
                       check=True)
        entry.need_tools(arch, "launch.exe", "hold_desktop.exe")


def program(arch: str, name: str) -> Path:
    folder = paths.BUILD / f"bench-{arch}"
    return folder / "graylark.exe" if name == "graylark" else folder / "bench" / f"{name}.exe"


def label(name: str, stack: stacks.Stack) -> str:
    return f"{name}-{stack.arch}" + ("" if stack.d3d9.is_wined3d else f"-{stack.d3d9.name}")


@dataclass
class Command:
    name: str
    stack: stacks.Stack
    argv: list[str]


def launch(wine: runs.Runner, name, memory: bool = False) -> runs.Result:
    """One run through the launcher, bounded; an error if the launcher reported no end."""
    how = runs.Start(timeout_ms=LAUNCH_TIMEOUT_MS, memory=memory)
    r = wine.launch(program(wine.arch, name), *PROGRAMS[name], how=how)
    if r.exit_code is None:
        raise entry.EntryError(f"{label(name, wine.stack)} did not run:\n{r.describe()}")
    return r


def env_words(base: dict[str, str], env: dict[str, str]) -> list[str]:
    """env(1)'s words that turn hyperfine's environment into a run's."""
    unset = [w for k in base if k not in env for w in ("-u", k)]
    return ["env", *unset, *(f"{k}={v}" for k, v in env.items() if base.get(k) != v)]


def hyperfine(commands: list[Command], runners: dict) -> dict[str, list[float]]:
    """Every timed run of each command, in milliseconds, by name."""
    lines = {}
    for c in commands:
        env = runners[c.stack.id].env()
        lines[c.name] = shlex.join(env_words(dict(os.environ), env) + COMMAND_BOUND + [c.stack.loader, *c.argv])
    per_round = -(-RUNS // ROUNDS)
    print(f"== hyperfine: {ROUNDS} rounds of {per_round} runs of each, after {WARMUP} warm-up runs of each")
    times: dict[str, list[float]] = {c.name: [] for c in commands}
    for old in OUT.glob("round-*.json"):
        old.unlink()
    for rnd in range(ROUNDS):
        order = commands[rnd % len(commands):] + commands[:rnd % len(commands)]
        export = OUT / f"round-{rnd}.json"
        argv = ["hyperfine", "--shell=none", "--style", "basic", "--warmup", str(WARMUP if rnd == 0 else 0),
                "--runs", str(per_round), "--export-json", str(export)]
        for c in order:
            argv += ["-n", c.name, lines[c.name]]
        subprocess.run(argv, check=True, stdin=subprocess.DEVNULL)
        for result in json.loads(export.read_text())["results"]:
            times[result["command"]] += [t * 1000 for t in result["times"]]
    return times


def ratio(a: float, b: float) -> str:
    return f"{a / b:.3f}"


def summary(offered, bases, commands, times, peaks, dxdiag_bytes) -> list[str]:
    med = {n: statistics.median(t) for n, t in times.items()}
    fast = {n: min(t) for n, t in times.items()}
    out = ["", "== summary (a warm Wine session per Direct3D 9, under Xvfb)",
           f"{'run time, ms':<{WIDTH + 2}} {'median':>7} {'fastest':>9}   runs"]
    out += [f"  {c.name:<{WIDTH}} {med[c.name]:7.1f} {fast[c.name]:9.1f}   {len(times[c.name])}" for c in commands]
    out.append(f"{'ratios':<{WIDTH + 2}} {'medians':>7} {'fastest':>9}   medians less nothing.exe (Wine's start-up)")
    for stack in offered:
        g, f, z = (label(n, stack) for n in PROGRAMS)
        out.append(f"  {f'graylark /s : floor, {stack.arch}, {stack.d3d9.name}':<{WIDTH}} {ratio(med[g], med[f]):>7} "
                   f"{ratio(fast[g], fast[f]):>9}   {ratio(med[g] - med[z], med[f] - med[z]):>7}")
    for stack in bases:
        g = label("graylark", stack)
        out.append(f"  {f'graylark /s : dxdiag /t, {stack.arch}':<{WIDTH}} {ratio(med[g], med['dxdiag']):>7} "
                   f"{ratio(fast[g], fast['dxdiag']):>9}")
    out.append("sizes")
    for arch in stacks.ARCHES:
        for name in PROGRAMS:
            size = program(arch, name).stat().st_size
            out.append(f"  {f'{name}-{arch}':<{WIDTH}} {size:9} bytes  {size / 1024:.1f} KiB")
    out.append("peak working set")
    out += [f"  {name:<{WIDTH}} {peak:9} bytes  {peak / 2**20:.1f} MiB" for name, peak in peaks.items()]
    out.append(f"(Wine's dxdiag writes only its system-information section: {dxdiag_bytes} bytes)")
    return out


def main() -> int:
    build()
    OUT.mkdir(parents=True, exist_ok=True)
    offered = stacks.offered()
    # Wine's own Direct3D 9 of each arch; dxdiag runs as the x86 one's, as
    # Debian's wine starts it.
    bases = [entry.choose_stack(arch) for arch in stacks.ARCHES]
    report = OUT / "dxdiag.txt"
    report.unlink(missing_ok=True)
    with contextlib.ExitStack() as sessions:
        # One session per (Wine, Direct3D 9), which runs both arches.
        runners: dict[str, runs.Runner] = {}
        first: dict[str, runs.Runner] = {}
        for s in offered:
            if s.session_key not in first:
                first[s.session_key] = sessions.enter_context(entry.own_runner(s, "x64"))
            runners[s.id] = first[s.session_key].on(s)

        # Each program once, bounded, before anything is timed: a program that
        # does not end by itself, or shows a box, must not hang the benchmark.
        print("== one run of each, through the launcher")
        for s in offered:
            for name in PROGRAMS:
                r = launch(runners[s.id], name)
                print(f"  {label(name, s):<{WIDTH}} {r.elapsed_ms:>6} ms  exit code {r.values['exit_code']}")
        dxdiag = ["dxdiag", "/t", paths.winpath(OUT) + "\\dxdiag.txt"]
        r = runners[bases[0].id].run_console(dxdiag, bound_s=90)
        if r.status != 0:
            raise entry.EntryError(f"wine dxdiag /t ended with {r.status} (bounded by 90 s):\n{r.describe()}")
        if not report.is_file() or report.stat().st_size == 0:
            raise entry.EntryError("wine dxdiag /t wrote no report")
        print(f"  {'dxdiag /t':<{WIDTH}} wrote {report.stat().st_size} bytes")

        commands = [Command(label(name, s), s, [str(program(s.arch, name)), *args])
                    for s in offered for name, args in PROGRAMS.items()]
        commands.append(Command("dxdiag", bases[0], dxdiag))
        times = hyperfine(commands, runners)

        print(f"== peak working set: median of {MEMORY_RUNS} runs through the launcher")
        peaks = {label(name, s): statistics.median_low(launch(runners[s.id], name, memory=True).peak_working_set
                                                       for _ in range(MEMORY_RUNS))
                 for s in offered for name in ("graylark", "floor")}
    text = "\n".join(summary(offered, bases, commands, times, peaks, report.stat().st_size)) + "\n"
    print(text, end="")
    (OUT / "summary.txt").write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
