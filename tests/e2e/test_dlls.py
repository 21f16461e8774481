"""The real program and d3d9.dll: it imports no DirectX library, so it starts
and shows its verdict when d3d9.dll is missing, and it loads Direct3D 9 only
from the system directory, so a d3d9.dll planted beside it never runs.

Two controls show that the checks could fail: a small program that imports
d3d9.dll in the usual way (tests/e2e/fixtures/d3d9_importer.cpp) cannot
start without it (0xC0000135), and the same program beside the planted DLL
(tests/e2e/fixtures/fake_d3d9.cpp) does load it and leaves its trace.

Stacks: the imports are read from the file, once per arch. The runs go on
every stack: where the stack's own d3d9.dll is itself a native DLL in the
system directory, the planted one competes with it on equal terms when
native DLLs come first, and taking d3d9.dll away must take that one away too.
"""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

from winelab import oracles, paths, pe, runs, stacks
from winelab.oracles import MATCH, NO_DIRECTX, NOT_AVAILABLE

STACKS = stacks.EVERY_STACK

ALLOWED_IMPORTS = {"gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "user32.dll"}

MARKERS = ["fake-d3d9-called.marker", "fake-d3d9-loaded.marker"]


def imported_dlls(objdump_output: str) -> list[str]:
    """The DLL names of `objdump -p`'s import tables, in lower case."""
    return [m.group(1).strip().lower() for m in re.finditer(r"^\s*DLL Name: (.*)$", objdump_output, re.M)]


@pytest.mark.parametrize("arch", stacks.ARCHES)
def test_imports_only_system_dlls(arch):
    out = subprocess.run([pe.OBJDUMP[arch], "-p", str(paths.graylark(arch))], capture_output=True, text=True,
                         check=True, timeout=120).stdout
    imports = imported_dlls(out)
    assert imports, f"no import table read by {pe.OBJDUMP[arch]}"
    assert set(imports) <= ALLOWED_IMPORTS, f"imports {sorted(set(imports) - ALLOWED_IMPORTS)}"


# --- d3d9.dll removed --------------------------------------------------------------
# Under Wine the diagnostics provider needs d3d9 too, so the verdict is that
# DirectX is not detected; what matters is that the program runs and says so.

# The command-line tail, the button pressed (None: nothing may be shown), the exit code.
REMOVED = [
    pytest.param("", "ok", NO_DIRECTX, id="verdict_shown"),
    pytest.param("/p", "yes", MATCH, id="/p-answered_yes"),
    pytest.param("/s", None, NO_DIRECTX, id="/s-nothing_shown"),
]


@pytest.mark.parametrize("tail,press,exit_code", REMOVED)
def test_d3d9_removed(stack, wine, tail, press, exit_code):
    result = wine.launch(tail, machine="no_d3d9", press=press)
    if press:
        runs.check_box(result, oracles.expected_box(NO_DIRECTX, tail == "/p", wine.provider_dump("no_d3d9"),
                                                    NOT_AVAILABLE, press))
    runs.check_exit(result, exit_code)


# The control's exit codes: it cannot start without d3d9.dll; with the
# stack's own, Direct3DCreate9 gives an object.
@pytest.mark.parametrize("machine,exit_code", [pytest.param("no_d3d9", 0xC0000135, id="without_d3d9"),
                                               pytest.param("real", 0, id="with_d3d9")])
def test_control_importer(stack, wine, machine, exit_code):
    runs.check_exit(wine.launch(paths.e2e_fixture(wine.arch, "d3d9_importer.exe"), machine=machine), exit_code)


# --- a d3d9.dll planted beside the program ------------------------------------------

def _planted(stack, tmp_path, program: str) -> Path:
    """A copy of PROGRAM (graylark.exe, d3d9_importer.exe) in a folder of the
    case with the planted d3d9.dll beside it."""
    folder = tmp_path / "planted"
    folder.mkdir()
    source = paths.graylark(stack.arch) if program == "graylark.exe" else paths.e2e_fixture(stack.arch, program)
    shutil.copyfile(source, folder / program)
    shutil.copyfile(paths.e2e_fixture(stack.arch, "fake-d3d9/d3d9.dll"), folder / "d3d9.dll")
    return folder / program


def _markers(tmp_path) -> list[str]:
    return sorted(p.name for p in (tmp_path / "planted").glob("*.marker"))


@pytest.mark.parametrize("press", [pytest.param("ok", id="verdict_shown"), pytest.param(None, id="/s")])
def test_planted_d3d9_never_loaded(stack, wine, tmp_path, press):
    real = stack.machine("real")
    verdict = oracles.verdict_on("real", real)
    result = wine.launch(_planted(stack, tmp_path, "graylark.exe"), "" if press else "/s",
                         machine="native_d3d9_first", press=press)
    if press:
        runs.check_box(result, oracles.expected_box(verdict, False, wine.provider_dump("real"),
                                                    oracles.MACHINES["real"][1], press))
    runs.check_exit(result, verdict)
    assert _markers(tmp_path) == [], "the planted d3d9.dll ran"


def test_control_importer_loads_planted(stack, wine, tmp_path):
    # The planted Direct3DCreate9 gives null: the control exits with 1.
    runs.check_exit(wine.launch(_planted(stack, tmp_path, "d3d9_importer.exe"), machine="native_d3d9_first"), 1)
    assert _markers(tmp_path) == MARKERS
