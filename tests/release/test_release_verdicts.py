"""The programs of the release archives, unpacked as a user would, run
under Wine with /s: each arch's graylark.exe gives 0 on the real platform and
0xC0 with shader model 2, so that a program that always says 0 fails; for
the unsigned archive and for the signed one, on every stack.
"""

import pytest

from winelab import oracles, runs, stacks
from harness import cases

pytestmark = pytest.mark.release

STACKS = stacks.EVERY_STACK


@pytest.mark.parametrize("stack,machine,archive",
                         cases.by_machine(STACKS, ["real", "shader_model_2"], ["unsigned", "signed"]))
def test_archive_program_verdict(stack, machine, archive, wine, request):
    folder = request.getfixturevalue("unpacked" if archive == "unsigned" else "signed_unpacked")
    exe = folder / stack.arch / "graylark.exe"
    runs.check_exit(wine.launch(exe, "/s", machine=machine), oracles.silent_exit_code(machine, stack.machine(machine)))
