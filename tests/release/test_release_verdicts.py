"""The programs of the release archives, unpacked as a user would, run
under Wine with /s: each arch's graylark.exe gives each verdict of the
program's own (0 on the real platform, a failing requirement, -1 without a
diagnostics provider), so that a program that always says 0 fails, and ends
as the platform ends it where DXVK aborts; for the unsigned archive and for
the signed one.

The archive's programs are clients' programs: they run where a client's
rows run (cases.client_rows, which argues it), one Direct3D 9 per Wine and
arch and DXVK's abort on one stack. That the build's own programs give
every machine's verdict on every stack is test_verdict's.
"""

import pytest

from winelab import oracles, runs
from harness import cases

pytestmark = pytest.mark.release


@pytest.mark.parametrize("stack,machine,archive", cases.client_rows(["unsigned", "signed"]))
def test_archive_program_verdict(stack, machine, archive, wine, request):
    folder = request.getfixturevalue("unpacked" if archive == "unsigned" else "signed_unpacked")
    exe = folder / stack.arch / "graylark.exe"
    runs.check_exit(wine.launch(exe, "/s", machine=machine), oracles.silent_exit_code(machine, stack.machine(machine)))
