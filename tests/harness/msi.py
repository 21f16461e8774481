"""The Windows Installer examples (examples/msi): building a package with
build.sh (wixl and msibuild), reading its tables (msiinfo), running Wine's
msiexec on it through the launcher and reading msiexec's verbose log.

Every package is built for one case, with a ProductCode of its own (the
examples' Product Id="*"), and installs into the case's folder, so that no
case sees another's product; the case removes what it installed.
"""

from __future__ import annotations

import os
import re
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

from winelab import paths, runs, stacks
from . import installers
from .installers import BuildError

EXAMPLES = ("check", "gate")
FOLDER = paths.ROOT / "examples" / "msi"
BUILD_SCRIPT = FOLDER / "build.sh"
SOURCES = {"check": FOLDER / "graylark-check.wxs", "gate": FOLDER / "graylark-gate.wxs"}
BUILD_BOUND_S = 120
# build.sh runs Debian's python3 and msitools, as install-deps.sh installs
# them, whatever a user's PATH puts before them: a shim of a Python version
# manager costs more than the whole script.
DEBIAN_TOOLS_FIRST = {**os.environ, "PATH": f"/usr/bin:/bin:{os.environ.get('PATH', '')}"}

# The product names, which Windows Installer's own boxes take as caption.
PRODUCT_NAMES = {"check": "Graylark Check Example", "gate": "Graylark Gate Example"}
# The files that each example may install; the check example installs one of them.
DETAIL_FILES = ("high-detail.txt", "low-detail.txt")
# The shader bits (VertexShaderBelow30, PixelShaderBelow30) that the check
# example branches on.
SHADER_BITS = 0xC0

# msiexec's exit codes.
SUCCESS = stacks.MSI_SUCCESS
INSTALL_FAILURE = stacks.MSI_INSTALL_FAILURE  # ERROR_INSTALL_FAILURE
UNKNOWN_PRODUCT = 1605  # ERROR_UNKNOWN_PRODUCT: nothing to remove

# The caption of the box in which Wine's msiexec shows a launch condition's
# message under a basic UI (/qb).
REFUSAL_CAPTION = "Install Failed"

# What the check example's refusal says (the message of its launch condition).
NO_DIRECTX_TEXT = ["DirectX 9.0c or later is required.", "",
                   "Install DirectX 9.0c or later, then run this setup again."]


def action_dll() -> Path:
    """The custom action: the x86 build, which every package carries."""
    return paths.program("x86", "graylark_msi.dll")


def probe_action_dll() -> Path:
    """The control of the planted-DLL test (tests/installer/fixtures): an
    action under the same entry name that loads DLLs by bare name."""
    return paths.program("x86", "tests/installer/plant_probe_action.dll")


def build(example: str, out: Path, program: Path, *, dll: Path | None = None,
          defines: dict[str, str] | None = None) -> Path:
    """The example as OUT, around PROGRAM (and for "check" the action DLL)."""
    out.parent.mkdir(parents=True, exist_ok=True)
    argv = [str(BUILD_SCRIPT), example, str(out), str(program)]
    if example == "check":
        argv.append(str(dll or action_dll()))
    for k, v in (defines or {}).items():
        argv += ["-D", f"{k}={v}"]
    r = subprocess.run(argv, capture_output=True, text=True, timeout=BUILD_BOUND_S, stdin=subprocess.DEVNULL,
                       env=DEBIAN_TOOLS_FIRST)
    # build.sh shows whatever wixl said beyond its one known complaint: a
    # warning is an error here.
    if r.returncode != 0 or r.stderr.strip() or not out.is_file():
        raise BuildError(f"build.sh {example} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return out


def query(package: Path, sql: str) -> None:
    """An SQL statement on the package (msibuild -q), as build.sh makes them."""
    r = subprocess.run(["msibuild", str(package), "-q", sql], capture_output=True, text=True,
                       timeout=BUILD_BOUND_S, stdin=subprocess.DEVNULL)
    if r.returncode != 0 or r.stderr.strip():
        raise BuildError(f"msibuild -q {sql!r} failed ({r.returncode}):\n{r.stdout}{r.stderr}")


def table(package: Path, name: str) -> list[dict[str, str]]:
    """A table's rows (msiinfo export): its column names, then types and
    keys, then one row a line; a value's own CR LF are kept."""
    # It writes a table's streams (Binary) into a folder under its current one.
    r = subprocess.run(["msiinfo", "export", str(package), name], capture_output=True, timeout=BUILD_BOUND_S,
                       stdin=subprocess.DEVNULL, cwd=package.parent)
    if r.returncode != 0:
        raise BuildError(f"msiinfo export {name} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    # Rows end with CR LF; a value's own line ends are CR LF too, so rows are
    # told apart by the column count.
    lines = r.stdout.decode("utf-8", "replace").split("\r\n")
    columns = lines[0].split("\t")
    rows, pending = [], ""
    for line in lines[3:]:
        pending = f"{pending}\r\n{line}" if pending else line
        if pending.count("\t") >= len(columns) - 1:
            rows.append(dict(zip(columns, pending.split("\t"))))
            pending = ""
    return rows


def product_code(package: Path) -> str:
    return next(r["Value"] for r in table(package, "Property") if r["Property"] == "ProductCode")


def read_log(path: Path) -> list[str]:
    """msiexec's verbose log as lines (Windows writes UTF-16, Wine ANSI)."""
    data = path.read_bytes() if path.exists() else b""
    text = data.decode("utf-16") if data.startswith(b"\xff\xfe") else data.decode("utf-8", "replace")
    return text.replace("\r\n", "\n").split("\n")


def log_properties(lines: list[str]) -> dict[str, str]:
    """The properties that the log lists at the end of a sequence
    ("Property(S): NAME = value", a value's further lines following), the
    last listing's value of each."""
    props: dict[str, str] = {}
    name = None
    for line in lines:
        if line.startswith(("Property(S): ", "Property(C): ")):
            name, _, value = line[len("Property(S): "):].partition(" = ")
            props[name] = value
        elif name is not None and not line.startswith(("Action ", "MSI ", "=== ")) and ": " not in line[:4]:
            props[name] += "\r\n" + line
        else:
            name = None
    return props


@dataclass
class Install:
    """One msiexec run of a package: its exit code, its log, what it left in
    its folder, and how its removal ended."""

    run: runs.Result
    boxes: list[runs.Box]  # the boxes read, in order
    log: list[str]
    files: list[str]  # the install folder's files after the install
    removal: int | None  # msiexec /x: 0 it was registered (and is gone), 1605 it was not
    files_after_removal: list[str]

    @property
    def status(self) -> int:
        return self.run.exit_code

    @property
    def properties(self) -> dict[str, str]:
        return log_properties(self.log)

    @property
    def result(self) -> str | None:
        """GRAYLARK_RESULT as the log shows it, or None when it is not set."""
        return self.properties.get("GRAYLARK_RESULT")

    def action_returns(self, action: str) -> list[int]:
        """The return value of each run of ACTION, from the log's lines
        "Action ended <time>: ACTION. Return value N." (1 success, 3 failure)."""
        ended = re.compile(rf"Action ended [0-9:]+: {re.escape(action)}\. Return value (\d+)\.")
        return [int(m.group(1)) for m in map(ended.fullmatch, self.log) if m]

    @property
    def action_lines(self) -> list[str]:
        """The custom action's own lines ("Graylark: ...")."""
        return [line for line in self.log if line.startswith("Graylark: ")]

    def describe(self) -> str:
        tail = "\n".join(self.log[-60:])
        return (f"msiexec exit code {self.status}, removal {self.removal}, files {self.files}\n"
                f"{self.run.describe()}\nlog (end):\n{tail}")


def _listing(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def _command_line(args: list[str], properties: dict[str, str]) -> str:
    return " ".join(["msiexec", *args, *(f'{k}="{v}"' for k, v in properties.items())])


@dataclass(frozen=True)
class Msiexec:
    """How msiexec runs a package: its UI level (/qn, /qb), the properties
    on its command line, the boxes that the helper reads and answers in turn
    (runs.Press), the folder that it starts in (None: the launcher's), and
    the variables that the launcher sets for it (Windows' own, such as TEMP,
    which Wine does not take from Unix)."""

    ui: str = "/qn"
    properties: dict[str, str] = field(default_factory=dict)
    boxes: tuple[runs.Press, ...] = ()
    cwd: Path | None = None
    launch_env: dict[str, str] = field(default_factory=dict)


def install(wine: runs.Runner, package: Path, folder: Path, msiexec: Msiexec = Msiexec(), *,
            machine: str | None = None, env: dict[str, str] | None = None) -> Install:
    """Installs PACKAGE into FOLDER/install as MSIEXEC says, logging to
    FOLDER/msiexec.log, on MACHINE with the run's own ENV; then removes the
    product by its ProductCode, so that the case leaves the session as it
    found it."""
    target = folder / "install"
    log = folder / "msiexec.log"
    line = _command_line([f'/i "{paths.winpath(package)}"', msiexec.ui, f'/l*v "{paths.winpath(log)}"'],
                         {"INSTALLDIR": paths.winpath(target) + "\\", **msiexec.properties})
    read: list[runs.Box] = []
    try:
        with wine.start(runs.Line(line), machine=machine, env=env,
                        how=runs.Start(cwd=msiexec.cwd, launch_env=msiexec.launch_env)) as run:
            helpers = []
            for press in msiexec.boxes:
                helper = wine.read_box(run.job, press, machine=machine, env=env)
                helpers.append(helper)
                if helper.box is None:
                    break
                read.append(helper.box)
            result = run.finish()
        if helpers:
            result.helper_status = helpers[-1].status
            result.helper_output = "\n".join(h.stdout + h.stderr for h in helpers)
        files = _listing(target)
    finally:
        removal = remove(wine, package, target)
    runs.check_ended(result)
    return Install(result, read, read_log(log), files, removal, _listing(target))


def remove(wine: runs.Runner, package: Path, target: Path) -> int | None:
    """msiexec /x of the package's product, silent: 0 when it was installed,
    1605 when it was not; None when msiexec did not report an end. The
    package does not remember INSTALLDIR: the removal is told it again."""
    r = wine.launch(runs.Line(_command_line([f"/x {product_code(package)}", "/qn"],
                                            {"INSTALLDIR": paths.winpath(target) + "\\"})))
    return r.exit_code


def temp_folder(wine: runs.Runner) -> tuple[str, Path]:
    """The user's temp folder of the session's prefix, in which the action
    makes its private folder and Wine's msiexec keeps its copy of the action
    DLL: its Windows path (%TEMP%) and its Unix one, asked once per session."""
    key = ("temp_folder",)
    if key not in wine.memo:
        r = wine.run_console(["cmd", "/c", "echo %TEMP%"])
        windows_path = r.stdout.strip()
        if r.status != 0 or not windows_path or "%" in windows_path:
            raise runs.HarnessError(f"cmd /c echo %TEMP%: {r.describe()}")
        folder = wine.unix_path(windows_path)
        if not folder.is_dir():
            raise runs.HarnessError(f"%TEMP% is {windows_path}, which is no folder: {folder}")
        wine.memo[key] = (windows_path, folder)
    return wine.memo[key]


def removed_folders(r: Install) -> list[str]:
    """The folders that the action logged as removed, as it wrote them."""
    prefix = "Graylark: removed "
    return [line[len(prefix):] for line in r.action_lines if line.startswith(prefix)]


def expected_files(read_as: int) -> list[str]:
    """The check example's branch: the high-detail file unless a shader bit
    is set (-1 has every bit)."""
    return ["low-detail.txt" if read_as & SHADER_BITS else "high-detail.txt"]


def unmet_text(names: str) -> str:
    """The check example's GraylarkUnmet for the unmet requirements NAMES."""
    return "".join(f"\r\n  - {installers.REQUIREMENT_TEXTS[n]}" for n in names.split())
