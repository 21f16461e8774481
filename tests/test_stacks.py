"""The table of stacks itself: each stack that this machine offers has its
parts and passes its guards; each that it does not offer is named once, as
skipped, with the reason."""

import os

import pytest

from harness import stacks


@pytest.mark.parametrize("stack", stacks.ALL, ids=lambda s: s.id)
def test_stack(stack, request):
    if stack.unavailable:
        pytest.skip(f"{stack.id}: {stack.unavailable}")
    for tool in (stack.loader, stack.wine.wineserver, *stack.wine.parts):
        assert os.access(tool, os.X_OK), f"{stack.id}: {tool} is missing"
    missing = [str(p) for p in stack.d3d9.dll_files().values() if not p.is_file()]
    assert not missing, f"{stack.id}: {', '.join(missing)} missing (scripts/install-deps.sh test)"
    # The session and the stack's guards, as every row of the stack gets them.
    request.getfixturevalue("wine")
