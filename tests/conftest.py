"""The harness's fixtures: the stack of a case, the Wine session of the worker
that runs it, and the stack's guards, checked once per run.

A module declares the stacks that it runs on (STACKS, from
winelab/stacks.py) and takes `stack` as a parameter, or builds its
own parameters with tests/harness/cases.py. Each worker has its own session
per (Wine, Direct3D 9): no test sees another worker's windows or files.
"""

from __future__ import annotations

import contextlib
import os
import shutil
from pathlib import Path

import pytest

from winelab import paths, runs, stacks
from harness import cases

# One Wine session costs at most about this much memory (Xvfb, the
# wineserver, Wine's services, the programs of one case).
SESSION_MEMORY_BYTES = 300 * 2**20


# A case spends part of its time waiting on Wine's server and the X server
# rather than on a core: with few cores, a few more workers fill that time
# (measured on two cores: 4 workers took 222 s where 2 took 249 s; on 15
# cores, more workers than cores gained nothing).
MIN_WORKERS = 4


@pytest.hookimpl(optionalhook=True)  # pytest-xdist's; a run may go without it (-p no:xdist)
def pytest_xdist_auto_num_workers(config):
    """As many workers as the cores that this process may use (taskset
    counts), at least MIN_WORKERS, and as half the machine's memory holds:
    another run may be beside this one. Each worker runs up to two sessions."""
    cores = len(os.sched_getaffinity(0))
    with open("/proc/meminfo") as f:
        total = next(int(line.split()[1]) * 1024 for line in f if line.startswith("MemTotal:"))
    by_memory = max(1, total // 2 // (2 * SESSION_MEMORY_BYTES))
    return max(1, min(max(cores, MIN_WORKERS), by_memory))


def _run_id(config) -> str:
    """The id of this run: its controller's process id, which xdist's
    workers have as their parent."""
    return str(os.getppid() if hasattr(config, "workerinput") else os.getpid())


def pytest_configure(config):
    if hasattr(config, "workerinput"):
        return
    # The controller: the folders of earlier runs whose controller has ended
    # are removed, never a running one's.
    paths.SCRATCH.mkdir(parents=True, exist_ok=True)
    for old in paths.SCRATCH.iterdir():
        try:
            os.kill(int(old.name), 0)
        except (ProcessLookupError, ValueError):
            shutil.rmtree(old, ignore_errors=True)
        except PermissionError:
            pass  # a running process, of another user or namespace
    config.pluginmanager.register(_IdleStacks(config), "graylark-idle-stacks")


@pytest.fixture(scope="session")
def run_dir(pytestconfig) -> Path:
    d = paths.SCRATCH / _run_id(pytestconfig)
    d.mkdir(parents=True, exist_ok=True)
    return d


@pytest.fixture(scope="session")
def worker_dir(run_dir, pytestconfig) -> Path:
    """The worker's own folder, named as xdist names the worker ("gw0"), or
    "main" in a run without workers (-n 0, -p no:xdist)."""
    d = run_dir / getattr(pytestconfig, "workerinput", {}).get("workerid", "main")
    d.mkdir(parents=True, exist_ok=True)
    return d


def pytest_generate_tests(metafunc):
    """`stack` over the module's STACKS, unless the test builds its own params."""
    if "stack" not in metafunc.fixturenames:
        return
    for marker in metafunc.definition.iter_markers("parametrize"):
        names = marker.args[0]
        names = [n.strip() for n in names.split(",")] if isinstance(names, str) else list(names)
        if "stack" in names:
            return
    declared = getattr(metafunc.module, "STACKS", None)
    if declared is None:
        raise pytest.UsageError(f"{metafunc.module.__name__} takes `stack` but declares no STACKS")
    metafunc.parametrize("stack", cases.by_stack(declared))


def pytest_make_parametrize_id(config, val, argname):
    """A text parameter without an id of its own is named so that -k can
    select it ("wine-11.1 (Staging)" -> "wine-11.1_Staging_")."""
    return cases.selectable(val) if isinstance(val, str) else None


def pytest_collection_modifyitems(config, items):
    """Every id can be selected with -k. A stack that this machine's Debian
    cannot fully run is one skipped case per module (cases gives each
    function one): the first is kept."""
    bad = cases.unselectable(item.callspec.id for item in items if hasattr(item, "callspec"))
    if bad:
        raise pytest.UsageError("ids that -k cannot select (name them with cases.selectable): " + ", ".join(bad))
    seen, kept = set(), []
    for item in items:
        stack = getattr(getattr(item, "callspec", None), "params", {}).get("stack")
        if isinstance(stack, stacks.Stack) and stack.fault is not None and item.get_closest_marker("skip"):
            key = (item.path, stack.id)
            if key in seen:
                continue
            seen.add(key)
        kept.append(item)
    items[:] = kept


def _stack_of(nodeid: str) -> str | None:
    """The stack of a case, from its id (every id begins with it)."""
    param = nodeid.partition("[")[2].removesuffix("]")
    for s in stacks.ALL:
        if param == s.id or param.startswith(s.id + "-"):
            return s.id
    return None


_RAN = pytest.StashKey[dict]()
_IDLE = pytest.StashKey[list]()


class _IdleStacks:
    """The controller's (or the only process's) watch over the stacks: which
    of them had a case that ran, in config.stash (stack id -> whether any of
    its cases ran; a case that only skipped ran nothing). xdist's controller
    sees every worker's reports; a worker has no such plugin."""

    def __init__(self, config):
        self.config = config
        config.stash[_RAN] = {}

    def pytest_runtest_logreport(self, report):
        stack = _stack_of(report.nodeid)
        if stack is None:
            return
        ran = self.config.stash[_RAN]
        plain_skip = report.skipped and not hasattr(report, "wasxfail")
        ran[stack] = ran.get(stack, False) or report.failed or (report.when == "call" and not plain_skip)

    @pytest.hookimpl(tryfirst=True)
    def pytest_sessionfinish(self, session, exitstatus):
        """A run in which an offered stack had cases and none of them ran
        fails: it tested nothing on that stack."""
        ran = self.config.stash[_RAN]
        if not ran:
            return  # no case of a stack reported (an unknown Wine fails the collection)
        try:
            offered = {s.id for s in stacks.offered()}
        except stacks.UnknownWine:
            return  # cases named as stacks' without a Wine: the harness's own tests
        idle = sorted(s for s, did in ran.items() if s in offered and not did)
        self.config.stash[_IDLE] = idle
        if idle and session.exitstatus == pytest.ExitCode.OK:
            session.exitstatus = pytest.ExitCode.TESTS_FAILED

    def pytest_terminal_summary(self, terminalreporter):
        idle = self.config.stash.get(_IDLE, [])
        if idle:
            terminalreporter.section("stacks that ran no case", sep="=", red=True)
            for s in idle:
                terminalreporter.write_line(f"{s}: every selected case of this offered stack was skipped: "
                                            "the run tested nothing there, and fails")


@pytest.fixture(scope="session")
def wine_sessions(worker_dir, run_dir):
    """The worker's session of each (Wine, Direct3D 9), started when a case
    first needs it (runs.Sessions); what a stack's provider reports is asked
    once per run. One that could not start errors every later row of it
    with the same error."""
    with contextlib.ExitStack() as closing:
        yield runs.Sessions(worker_dir, closing, shared=runs.PerRun(run_dir / "stack-facts"))


@pytest.fixture
def wine(stack, wine_sessions, run_dir) -> runs.Runner:
    """The case's stack's runner, in the worker's session of the stack's
    (Wine, Direct3D 9), its guards passed."""
    runner = wine_sessions.runner(stack)
    _check_guards(runner, run_dir)
    return runner


# --- guards: once per stack and run, shared by the workers -----------------------

def _guard_driver(wine) -> str | None:
    """The provider reports the driver of the stack's own Direct3D 9:
    otherwise every row of a stack could be another stack's answer."""
    return wine.stack.d3d9.judge_driver(wine.provider_dump().get("szDriverVersion"))


def _guard_platform_end(wine) -> str | None:
    """Where the stack ends the process without Vulkan, the provider's own
    call does it in a tool that only asks the provider."""
    m = wine.stack.machine("no_vulkan_driver")
    if "platform_end" not in m.expect:
        return None
    r = wine.run_console([wine.tool("dxdiag_dump.exe")], machine="no_vulkan_driver")
    if r.status != m.expect["platform_end"] or "provider=" in r.stdout:
        return (f"without Vulkan, dxdiag_dump.exe ended with {r.status} (expected "
                f"{m.expect['platform_end']}, before the provider answered):\n{r.stdout[:300]}")
    return None


GUARDS = (_guard_driver, _guard_platform_end)


def _check_guards(wine, run_dir: Path) -> None:
    stack = wine.stack
    problems = runs.PerRun(run_dir / "guards").get(stack.id, lambda folder: [p for g in GUARDS if (p := g(wine))])
    if problems:
        pytest.fail(f"{stack.id}'s guards failed:\n" + "\n".join(problems), pytrace=False)
