"""A run that tests nothing fails: a machine whose Wine the table does not
know, and a run in which a stack that is offered ran none of its cases.

Each is a pytest run of its own on this tree's harness, with Wine's 64-bit
loader replaced, in a private mount namespace, by a script that only says a
version: no Wine runs, and the machine's Wine need not be any that the
table knows."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from winelab import paths, stacks

LOADER = Path(stacks._DEBIAN_LOADERS["x64"])
FIXTURES = Path(__file__).parent / "fixtures"


def _pytest_with_wine(tmp_path, version: str, *args: str) -> subprocess.CompletedProcess:
    """pytest on ARGS in this tree, with the 64-bit loader saying VERSION."""
    if not LOADER.exists():
        pytest.fail(f"{LOADER} is not there to be replaced: scripts/install-deps.sh test installs Wine")
    fake = tmp_path / "wine64"
    fake.write_text(f"#!/bin/sh\necho '{version}'\n")
    fake.chmod(0o755)
    unshare = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    script = 'mount --make-rprivate / && mount --bind "$1" "$2" && shift 2 && exec "$@"'
    return subprocess.run(
        [*unshare, "sh", "-c", script, "sh", str(fake), str(LOADER),
         sys.executable, "-m", "pytest", "-q", *args],
        cwd=paths.ROOT, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)


def _output(r) -> str:
    return f"status {r.returncode}\n{r.stdout}\n{r.stderr}"


@pytest.mark.parametrize("version,release", [("wine-9.0", "9"), ("wine-11.1 (Staging)", "11")])
def test_unknown_wine_fails_the_run(tmp_path, version, release):
    r = _pytest_with_wine(tmp_path, version, "tests/e2e/test_verdicts.py", "tests/test_stacks.py")
    out = _output(r)
    assert r.returncode not in (0, 5), out
    assert f"this machine's Wine is '{version}', whose release {release} the stacks table does not know" in out, out
    assert "add a WineRelease for it to WINES in winelab/stacks.py" in out, out
    assert " passed" not in out and " skipped" not in out, out


def test_known_wine_collects(tmp_path):
    """The control: the same collection with a Wine that the table knows."""
    r = _pytest_with_wine(tmp_path, "wine-8.0 (Debian 8.0~repack-4)", "--collect-only", "tests/e2e/test_verdicts.py")
    assert r.returncode == 0, _output(r)
    assert "test_verdict[wine8-wined3d-x86-real-no_switch]" in r.stdout, _output(r)


MODULE = str(FIXTURES / "idle_stack_cases.py")


@pytest.mark.parametrize("args,idle", [
    pytest.param(["-k", "test_only_skips"], ["wine8-wined3d-x64", "wine8-wined3d-x86"], id="only_skips_selected"),
    pytest.param([], ["wine8-wined3d-x64"], id="one_stack_ran_nothing"),
    pytest.param(["-n", "2"], ["wine8-wined3d-x64"], id="one_stack_ran_nothing-xdist"),
    pytest.param(["-k", "x86"], [], id="the_stack_that_ran-selected_alone"),
])
def test_offered_stack_that_ran_no_case_fails_the_run(tmp_path, args, idle):
    r = _pytest_with_wine(tmp_path, "wine-8.0 (Debian 8.0~repack-4)", MODULE, *args)
    out = _output(r)
    named = sorted(line.split(":")[0] for line in r.stdout.splitlines()
                   if "every selected case of this offered stack was skipped" in line)
    assert named == idle, out
    assert (r.returncode == 1) if idle else (r.returncode == 0), out


def test_empty_parameter_set_fails_the_run(tmp_path):
    r = _pytest_with_wine(tmp_path, "wine-8.0 (Debian 8.0~repack-4)", str(FIXTURES / "empty_cases.py"))
    assert r.returncode not in (0, 5), _output(r)
    assert "Empty parameter set in 'test_nothing'" in r.stdout, _output(r)
