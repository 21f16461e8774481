"""The installer examples (examples/nsis, examples/inno) and the batch example
(examples/batch): building the installers around a program, how each kind is
run and what it shows, and what an example must make of a program's exit
code.
"""

from __future__ import annotations

import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from winelab import oracles, paths

KINDS = ("nsis", "inno")

NSIS_SCRIPT = paths.ROOT / "examples" / "nsis" / "graylark-check.nsi"
INNO_SCRIPT = paths.ROOT / "examples" / "inno" / "graylark-check.iss"
BATCH_SCRIPT = paths.ROOT / "examples" / "batch" / "check.cmd"
# scripts/install-deps.sh test installs both compilers.
MAKENSIS = shutil.which("makensis") or "makensis"
ISCC = paths.TOOLS / "innosetup-6.4.1" / "ISCC.exe"
BUILD_BOUND_S = 300

CAPTIONS = {"nsis": "Graylark Check Example Setup", "inno": "Setup"}
# A silent run shows nothing and waits on nothing.
SILENT = {"nsis": ["/S"], "inno": ["/VERYSILENT", "/SUPPRESSMSGBOXES"]}
# The folder, under the user's temporary folder, that each kind unpacks the
# program into (a regular expression).
TEMP_FOLDER = {"nsis": r'ns[^\\"]*\.tmp', "inno": r'is-[^\\"]*\.tmp'}

# The exit status of the NSIS and the batch example for a branch.
BRANCH_STATUS = {"go-on": 0, "check-failed": 3, "no-directx": 4, "unmet": 5}

# What the installers' box says for each unmet requirement.
REQUIREMENT_TEXTS = dict(zip(oracles.BIT_NAMES, (
    "less than 64 MB of display memory", "Direct3D 9 is not available", "no Direct3D 9 hardware device",
    "no Direct3D 9 reference device", "no Direct3D 9 software device",
    "a Direct3D 9 device cannot be created", "vertex shader below 3.0", "pixel shader below 3.0",
    "no pure device", "no occlusion query", "no hardware transform and lighting")))


# The exit codes that the stand-in gives the examples, and what an example
# must make of each: the code as it reads it (a signed 32-bit number), its
# branch, and for a check code the names of its set bits in order. The single
# bits, every bit at once, the shapes that the real program gives, -1, a
# Windows status (not the program's own end) and a bit beyond the check code.
STANDIN_CODES = [pytest.param(code, read_as, branch, names, id=code) for code, read_as, branch, names in [
    ("0x00000000", 0, "go-on", ""),
    ("0x00000001", 1, "unmet", "LowGraphicsMemory"),
    ("0x00000002", 2, "unmet", "NoDirect3D"),
    ("0x00000004", 4, "unmet", "NoHalDevice"),
    ("0x00000008", 8, "unmet", "NoReferenceDevice"),
    ("0x00000010", 16, "unmet", "NoSoftwareDevice"),
    ("0x00000020", 32, "unmet", "DeviceCreateFailed"),
    ("0x00000040", 64, "unmet", "VertexShaderBelow30"),
    ("0x00000080", 128, "unmet", "PixelShaderBelow30"),
    ("0x00000100", 256, "unmet", "NoPureDevice"),
    ("0x00000200", 512, "unmet", "NoOcclusionQuery"),
    ("0x00000400", 1024, "unmet", "NoHardwareTnL"),
    ("0x0000001D", 29, "unmet", "LowGraphicsMemory NoHalDevice NoReferenceDevice NoSoftwareDevice"),
    ("0x000000E0", 224, "unmet", "DeviceCreateFailed VertexShaderBelow30 PixelShaderBelow30"),
    ("0x00000003", 3, "unmet", "LowGraphicsMemory NoDirect3D"),
    ("0x000007FF", 2047, "unmet", "LowGraphicsMemory NoDirect3D NoHalDevice NoReferenceDevice NoSoftwareDevice "
     "DeviceCreateFailed VertexShaderBelow30 PixelShaderBelow30 NoPureDevice NoOcclusionQuery NoHardwareTnL"),
    ("0xFFFFFFFF", -1, "no-directx", ""),
    ("0xC0000005", -1073741819, "check-failed", ""),
    ("0x00000800", 2048, "check-failed", ""),
]]

# The branches that stop an installer: its box, the packages' refusal
# (cases.CLIENT_MACHINES names a machine of each).
STOPPING_BRANCHES = ("unmet", "no-directx")


def truncated(arch: str) -> bytes:
    """A packaged graylark.exe cut short: no program that can start."""
    return paths.graylark(arch).read_bytes()[:4096]


def not_a_program(arch: str) -> bytes:
    return b"this is not a program\n"


class BuildError(RuntimeError):
    pass


def standin(arch: str) -> Path:
    """exit_code_standin.exe, which exits with the code that STANDIN_EXIT_CODE asks for."""
    return paths.program(arch, "tests/installer/exit_code_standin.exe")


def installer_exit_code(kind: str, branch: str) -> int:
    # Inno Setup fixes its own: 1 whenever InitializeSetup returns False.
    if kind == "inno":
        return 0 if branch == "go-on" else 1
    return BRANCH_STATUS[branch]


def reading(code: int) -> tuple[int, str, str]:
    """How the examples read a program's exit code: as a signed 32-bit
    number, the branch they take, and for a check code its bits' names."""
    read_as = code - (1 << 32) if code & 0x80000000 else code
    if code == oracles.MATCH:
        return read_as, "go-on", ""
    if code == oracles.NO_DIRECTX:
        return read_as, "no-directx", ""
    if code & ~0x7FF:
        return read_as, "check-failed", ""
    return read_as, "unmet", " ".join(oracles.bit_names(code))


def expected_result(read_as: int, branch: str, names: str) -> list[str]:
    """The result file of an installer that started the program and read its code as READ_AS."""
    lines = ["started=yes", f"code={read_as}", f"branch={branch}"]
    if branch == "go-on":
        lines.append("installed=yes")
    elif branch == "unmet":
        lines.append(f"names={names}")
    return lines


def box_text(branch: str, names: str) -> list[str]:
    """The lines of the installers' error box for a branch that stops them."""
    if branch == "no-directx":
        return ["DirectX 9.0c is missing.", "", "Install DirectX 9.0c or later, then run this setup again."]
    assert branch == "unmet", branch
    return (["This computer's graphics system does not meet the requirements:", ""]
            + [f"  - {REQUIREMENT_TEXTS[n]}" for n in names.split()])


def error_box(text: list[str]) -> list[str]:
    """What msgbox.exe prints for an error box with OK: the installers part
    the lines with CR LF, and the helper shows each CR."""
    return (["class: #32770", "owner: none", "icon: error", "button: 1 OK"]
            + [f"text: {t}\\r" for t in text[:-1]] + [f"text: {text[-1]}", "pressed: 1"])


def expected_batch(read_as: int, branch: str, names: str) -> list[str]:
    """What check.cmd prints for a code that it read as READ_AS."""
    said = {"go-on": "The graphics system meets the requirements: go on.",
            "unmet": f"The graphics system does not meet the requirements: {names}",
            "no-directx": "DirectX 9.0c is missing.",
            "check-failed": "The graphics check ended unexpectedly."}
    return [f"graylark.exe exit code: {read_as}", said[branch]]


def read_lines(path: Path) -> list[str] | None:
    """A text file that a Windows program wrote, as lines without CRs; None when it is absent."""
    if not path.exists():
        return None
    return path.read_bytes().decode("utf-8", "replace").replace("\r", "").splitlines()


# --- building -------------------------------------------------------------------

@dataclass(frozen=True)
class Setup:
    """A built installer: its kind ("nsis", "inno") and its file."""

    kind: str
    path: Path


def build(kind: str, out: Path, program: Path, wine) -> Setup:
    """The example of KIND around PROGRAM, as OUT; warnings are errors.
    wine: a runs.Runner, for ISCC."""
    out.parent.mkdir(parents=True, exist_ok=True)
    if kind == "nsis":
        _build_nsis(out, program)
    else:
        _build_inno(out, program, wine)
    if not out.is_file():
        raise BuildError(f"the {kind} build made no {out}")
    return Setup(kind, out)


def _build_nsis(out: Path, program: Path) -> None:
    try:
        r = subprocess.run([MAKENSIS, "-V2", "-WX", f"-DGRAYLARK_EXE={program}", f"-DOUTFILE={out}",
                            str(NSIS_SCRIPT)], capture_output=True, text=True, timeout=BUILD_BOUND_S,
                           stdin=subprocess.DEVNULL)
    except FileNotFoundError as e:
        raise BuildError(f"{MAKENSIS} not found: scripts/install-deps.sh test installs it") from e
    if r.returncode != 0:
        raise BuildError(f"makensis failed ({r.returncode}) on {NSIS_SCRIPT}:\n{r.stdout}{r.stderr}")


def _build_inno(out: Path, program: Path, wine) -> None:
    if not ISCC.is_file():
        raise BuildError(f"{ISCC} not found: scripts/install-deps.sh test installs it")
    r = wine.run_console([ISCC, f"/O{paths.winpath(out.parent)}", f"/F{out.stem}",
                          f"/DGRAYLARK_EXE={paths.winpath(program)}", paths.winpath(INNO_SCRIPT)],
                         bound_s=BUILD_BOUND_S)
    lines = r.stdout.replace("\r", "").splitlines()
    # ISCC has no switch that makes warnings errors: its output is read for them.
    if r.status != 0 or any(line.startswith("Warning") for line in lines):
        shown = "\n".join(line for line in lines if not line.startswith(("   ", "Parsing")))
        raise BuildError(f"ISCC failed ({r.status}) on {INNO_SCRIPT}:\n{shown}\n{r.stderr[-2000:]}")
