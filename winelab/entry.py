"""What the commands outside pytest share: CTest's emulator
(winelab/wine_exec.py), make run, make bench and the pictures of
docs/ (scripts/*.py). Each runs its programs in a Wine session of its own,
made by winelab/session.py as the tests' sessions are, on a stack of
winelab/stacks.py.
"""

from __future__ import annotations

import contextlib
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from . import paths, pe, runs, stacks
from .session import WineSession

# The sessions of these commands; beside the templates, since a session's
# prefix is made of hard links to its template.
SESSIONS = paths.BUILD / "wine-sessions"

# The harness's tools (winelab/tools) and their targets.
TOOL_TARGETS = {"launch.exe": "harness_launch", "msgbox.exe": "harness_msgbox",
                "hold_desktop.exe": "harness_hold_desktop"}


class EntryError(SystemExit):
    """A command cannot go on: SystemExit prints the message, the status is 1."""


def pe_arch(program) -> str:
    """The arch of a Windows program, from the machine of its PE header."""
    try:
        machine = pe.read(Path(program).read_bytes()).machine
    except (ValueError, struct.error) as e:
        raise EntryError(f"{program} is not a Windows program: {e}") from None
    for arch, (arch_machine, _) in pe.FORMATS.items():
        if machine == arch_machine:
            return arch
    raise EntryError(f"{program} is not an x86 or x64 Windows program (machine {machine:#06x})")


def choose_stack(arch: str, d3d9: str | None = None) -> stacks.Stack:
    """The stack of this machine's Wine for ARCH whose Direct3D 9 is D3D9:
    its name ("dxvk2.6"), the start of one (the first in the table), or a
    stack id; by default Wine's own."""
    offered = [s for s in stacks.offered() if s.arch == arch]
    for s in offered:
        if d3d9 is None and s.d3d9.is_wined3d or d3d9 in (s.id, s.d3d9.name):
            return s
    for s in offered:
        if d3d9 and s.d3d9.name.startswith(d3d9):
            return s
    names = ", ".join(s.d3d9.name for s in offered)
    raise EntryError(f"D3D9={d3d9}: for {arch}, this machine offers {names} (or a stack id such as "
                     f"{offered[0].id})")


def need_tools(arch: str, *names: str) -> None:
    """The harness's tools in build/<arch>, built there when missing,
    under the folder's lock (the Makefile's builds take it too)."""
    missing = [n for n in names if not paths.tool(arch, n).is_file()]
    if not missing:
        return
    build = paths.build_of(arch)
    print(f"building {', '.join(missing)} in {build}", file=sys.stderr)
    targets = [TOOL_TARGETS[n] for n in missing]
    lock = paths.BUILD / f"{arch}.lock"
    if subprocess.run(["flock", str(lock), "cmake", "--build", str(build), "--target", *targets],
                      stdout=subprocess.DEVNULL).returncode:
        raise EntryError(f"cannot build the targets {' '.join(targets)} in {build}")


@contextlib.contextmanager
def own_runner(stack: stacks.Stack, holder_arch: str, display: str | None = None):
    """The runner of STACK in a Wine session of the caller's own, on an Xvfb
    of its own or on DISPLAY; ended, and its folder removed, when the caller
    is done. runner.on(other) runs the other arch in the same session."""
    SESSIONS.mkdir(parents=True, exist_ok=True)
    workdir = Path(tempfile.mkdtemp(prefix=f"{stack.session_key}.", dir=SESSIONS))
    try:
        with WineSession(stack.wine, stack.d3d9, workdir, holder_arch=holder_arch, display=display) as session:
            yield runs.Runner(session, stack)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
