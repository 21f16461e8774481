"""An x64 program started by a 32-bit one (a launcher here, an installer in
the field) starts even when its heap lands on the address of Windows' shared
user data. The kernel's heap randomization does that to about one 64-bit
Wine start in 8000; the stack's loader must then have its preloader, which
reserves the address first. The heap is put there on purpose: with the heap
randomization off, a preloaded library grows it over the address, in every
64-bit process of the run.

The Direct3D 9 cannot matter: the process ends, or not, before any DLL loads.
"""

import platform
import subprocess

import pytest

from winelab import paths, runs, stacks

STACKS = [s for s in stacks.ONE_D3D9 if s.arch == "x64"]


@pytest.fixture(scope="module")
def heap_over_shared_data(tmp_path_factory):
    source = paths.ROOT / "tests/e2e/fixtures/heap_over_shared_data.c"
    library = tmp_path_factory.mktemp("preload") / "heap_over_shared_data.so"
    subprocess.run(["gcc", "-shared", "-fPIC", "-O2", "-o", str(library), str(source)], check=True)
    return library


# An x64 console program and an x64 window program: (program, its settings, its exit code).
CHILDREN = [
    pytest.param("winelab/tools/launch.exe", {}, 2, id="console"),  # no arguments: a usage error
    pytest.param("tests/e2e/box_fixture.exe", {"BOX_FIXTURE_SLEEP_MS": "0", "BOX_FIXTURE_EXIT": "2A"}, 0x2A,
                 id="window"),  # no box: it exits at once
]


@pytest.mark.parametrize("program,settings,code", CHILDREN)
def test_x64_start_from_32_bit_parent_with_heap_over_shared_data(stack, wine, heap_over_shared_data,
                                                                  program, settings, code):
    result = wine.launch(paths.program(stack.arch, program), parent=("x86", ("setarch", platform.machine(), "-R")),
                         env={"LD_PRELOAD": str(heap_over_shared_data), "WINEDEBUG": "err+virtual",
                              **settings})
    assert "failed to map the shared user data" not in result.stderr, result.describe()
    assert "create_error" not in result.values, result.describe()
    runs.check_exit(result, code)
