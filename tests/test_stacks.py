"""The table of stacks itself: each stack that this machine offers has its
parts and passes its guards; each that it does not offer is named once, as
skipped, with the reason; each that this machine's Debian cannot fully run
(stacks.WineRelease.faults) runs the program there as a strict xfail that
expects the mended platform's answer, and is red once that changes."""

import os

import pytest

from winelab import oracles, runs, stacks
from harness import cases


def _params():
    return [pytest.param(s, id=s.id, marks=[cases.todo_mark(s, s.fault)] if s.fault else [])
            for s in stacks.ALL]


@pytest.mark.parametrize("stack", _params())
def test_stack(stack, wine_sessions, request):
    if stack.unavailable:
        pytest.skip(f"{stack.id}: {stack.unavailable}")
    for tool in (stack.loader, stack.wine.wineserver, *stack.wine.parts):
        assert os.access(tool, os.X_OK), f"{stack.id}: {tool} is missing"
    missing = [str(p) for p in stack.d3d9.dll_files().values() if not p.is_file()]
    assert not missing, f"{stack.id}: {', '.join(missing)} missing (scripts/install-deps.sh test)"
    if stack.fault:
        # The program on the real platform, silent: a mended stack gives its
        # verdict; today it gives the fault's exit code.
        runner = wine_sessions.runner(stack)
        result = runner.launch("/s")
        runs.check_exit(result, oracles.silent_exit_code("real", stack.machine("real")), todo=stack.fault)
        return
    # The session and the stack's guards, as every row of the stack gets them.
    request.getfixturevalue("wine")
