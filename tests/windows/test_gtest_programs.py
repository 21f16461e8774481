"""The GoogleTest programs of the Windows builds, under Wine, in the worker's
session: each ctest entry with the label gtest (tests/windows/CMakeLists.txt)
runs once per arch, with its arguments and environment, and passes as CTest
would pass it: exit status 0 and, where the entry has them, its
PASS_REGULAR_EXPRESSION (a row that skips itself outside its one run counts
only if it passed).

The programs test the probes and the shell against fakes, so the Direct3D 9
of the stack cannot matter. The entries are read from each build's CTest at
collection time: a program added to the CMakeLists is run here without a
change to this module.
"""

from __future__ import annotations

import json
import re
import subprocess
from dataclasses import dataclass, field

import pytest

from winelab import paths, runs, stacks

STACKS = stacks.ONE_D3D9

LABEL = "gtest"
# The emulator of cmake/mingw-common.cmake: python3 -m winelab.wine_exec.
EMULATOR = "winelab.wine_exec"


@dataclass(frozen=True)
class Entry:
    """One ctest entry, as `ctest --show-only=json-v1` gives it."""

    name: str
    command: list[str]
    labels: list[str] = field(default_factory=list)
    env: dict[str, str] = field(default_factory=dict)
    pass_patterns: list[str] = field(default_factory=list)
    timeout: float | None = None

    @property
    def under_wine(self) -> bool:
        return EMULATOR in self.command

    @property
    def argv(self) -> list[str]:
        """The program and its arguments, after the emulator."""
        at = self.command.index(EMULATOR)
        return self.command[at + 1:]


def _entry(test: dict) -> Entry:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    return Entry(
        name=test["name"], command=test.get("command", []), labels=props.get("LABELS", []),
        env=dict(v.split("=", 1) for v in props.get("ENVIRONMENT", [])),
        pass_patterns=props.get("PASS_REGULAR_EXPRESSION", []), timeout=props.get("TIMEOUT"))


def ctest_entries(arch: str) -> list[Entry]:
    """Every entry of the arch's build; an error names a build that CTest cannot read."""
    build = paths.build_of(arch)
    r = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True,
                       timeout=120) if build.is_dir() else None
    if r is None or r.returncode != 0:
        raise RuntimeError(f"CTest cannot list the entries of {build} (cmake --preset {arch} and "
                           f"cmake --build --preset {arch} make it): {r.stderr if r else 'no such folder'}")
    return [_entry(t) for t in json.loads(r.stdout)["tests"]]


def _params():
    out = []
    for stack in stacks.offered(STACKS):
        try:
            entries = [e for e in ctest_entries(stack.arch) if LABEL in e.labels]
        except RuntimeError as e:
            out.append(pytest.param(stack, str(e), id=f"{stack.id}-ctest"))
            continue
        out += [pytest.param(stack, e, id=f"{stack.id}-{e.name}") for e in entries]
    return out


def failed_cases(output: str) -> list[str]:
    """The gtest cases that failed, or the one that was running when the
    program ended without its closing line."""
    failed = list(dict.fromkeys(re.findall(r"^\[  FAILED  \] ([A-Za-z_][\w/.]*)", output, re.M)))
    if failed:
        return failed
    started = re.findall(r"^\[ RUN      \] (\S+)", output, re.M)
    if started and not re.search(r"^\[==========\] \d+ tests? from .* ran", output, re.M):
        return [f"{started[-1]} (did not end)"]
    return []


@pytest.mark.parametrize("stack,entry", _params())
def test_gtest_program(stack, entry, wine, tmp_path):
    if isinstance(entry, str):
        pytest.fail(entry, pytrace=False)
    assert entry.under_wine, f"{entry.name} has the label {LABEL} but does not run under Wine: {entry.command}"
    r = wine.run_console(entry.argv, env=entry.env, cwd=tmp_path, bound_s=entry.timeout or runs.WINE_BOUND_S)
    output = r.stdout + r.stderr
    matched = not entry.pass_patterns or any(re.search(p, output) for p in entry.pass_patterns)
    assert r.status == 0 and matched, (
        f"{entry.name}: status {r.status}"
        + ("" if matched else f", output without {' or '.join(entry.pass_patterns)}")
        + f"; failed cases: {', '.join(failed_cases(r.stdout)) or 'none named'}\n"
        + f"stdout:\n{r.stdout}\nstderr:\n{r.stderr}")


def test_every_wine_entry_runs_here(stack):
    """An entry that CTest runs under Wine without the label would run
    outside the harness's sessions, in make test's ctest."""
    entries = ctest_entries(stack.arch)
    assert [e.name for e in entries if e.under_wine and LABEL not in e.labels] == []
    assert any(LABEL in e.labels for e in entries), f"no ctest entry of {stack.arch} has the label {LABEL}"
