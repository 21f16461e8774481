"""The platform stacks that the Windows programs meet: Wine release, Direct3D 9
implementation and architecture. This is the one place that knows them: the
loaders, the prefix template of each (Wine, Direct3D 9), the environment, the
settings that move each Direct3D 9 into the machines that the tests need, the
guards, and every answer of a stack that differs from the others. Test modules
name machines and stacks only through this module.

A stack whose Wine is not the machine's own is not offered:
tests/test_stacks.py names it once as skipped, with the reason. A machine
whose Wine the table does not know is an error of the run (UnknownWine). A
stack that the machine's Debian cannot fully run (WineRelease.faults) is a
platform fault: its test_stack case runs the program there and is a strict
xfail that expects the mended answer, and its rows in each other module are
one skip with that reason. A stack that is offered but whose parts are
missing is an error of every row that uses it.
"""

from __future__ import annotations

import functools
import glob
import hashlib
import os
import re
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

from . import paths

ARCHES = ("x86", "x64")


class PlatformFault(AssertionError):
    """The platform gave the known answer of its fault (Todo): the row's
    strict xfail expects exactly this exception."""


@dataclass(frozen=True)
class Todo:
    """A platform fault, as Wine's todo_wine: the row runs, expects the
    answer of a mended platform and is a strict xfail (PlatformFault
    when the platform gives its known answer of today).

    reason       the platform and the cause
    exit_code    what the program ends with there today (with /s)
    answers_as   the machine of the table whose whole answer (box,
                 capabilities) the platform gives today, where it is one
    """

    reason: str
    exit_code: int
    answers_as: str | None = None


class UnknownWine(RuntimeError):
    """The machine's Wine is none that the table knows: an error of the run,
    never a set of skips."""


@dataclass(frozen=True)
class WineRelease:
    """One Wine, as its Debian release installs it."""

    major: str  # "8", "10"
    debian: str  # the Debian release that has it
    loaders: dict[str, str]  # arch -> Unix loader that starts that arch's programs
    wineserver: str
    # Files that the loaders need beside them (see _DEBIAN_PRELOADERS).
    parts: tuple[str, ...] = ()
    # The Direct3D 9s that this Debian cannot fully run (name -> the fault).
    faults: dict[str, Todo] = field(default_factory=dict)
    # The first DLL that Wine's delay-load resolves by its own default search
    # (the program's folder first), whatever SetDefaultDllDirectories says, in
    # a process that asks the diagnostics provider and holds nothing
    # (restricted_query.exe), or None: the hole that the program closes by
    # holding the DLL. tests/e2e/test_planted_dlls.py checks it against the
    # trace both ways.
    delay_load_hole: str | None = None
    # Where this Wine's msiexec answers otherwise than Windows, by the
    # situation that a row names: Todo.exit_code is msiexec's status here
    # today (or what its log says, where the situation is about the log);
    # the row asserts Windows' answer (see _msiexec_faults).
    msiexec: dict[str, Todo] = field(default_factory=dict)

    def msiexec_fault(self, situation: str) -> Todo | None:
        return self.msiexec.get(situation)


# Windows Installer's statuses that the faults below name.
MSI_SUCCESS = 0
MSI_INSTALL_FAILURE = 1603  # ERROR_INSTALL_FAILURE, Windows' answer in each situation
MSI_FUNCTION_FAILED = 1627  # ERROR_FUNCTION_FAILED


def _msiexec_faults(major: str) -> dict[str, Todo]:
    """Wine's msiexec, as measured on Wine 8 and Wine 10: where Windows ends
    the install with 1603, or logs a failed action with 3, it answers
    otherwise (failed_action_logged and dll_action_in_long_temp measured on
    Wine 8)."""
    def fault(cause: str, status: int) -> Todo:
        return Todo(f"Wine {major}'s msiexec: {cause}", exit_code=status)

    return {
        # An exe custom action (Return="check") whose program exits non-zero.
        "exe_action_fails": fault("an exe custom action's non-zero exit code fails the install with 1627 "
                                  "(ERROR_FUNCTION_FAILED); Windows gives 1603", MSI_FUNCTION_FAILED),
        # An exe custom action whose program cannot be started (Windows: error 1721).
        "exe_action_cannot_start": fault("an exe custom action whose program cannot be started is taken as a "
                                         "success and the install goes on; Windows fails it (1721, msiexec "
                                         "1603)", MSI_SUCCESS),
        # An exe custom action whose Binary row is missing.
        "exe_action_missing": fault("an exe custom action whose Binary row is missing fails the install with "
                                    "1627 (ERROR_FUNCTION_FAILED); Windows gives 1603", MSI_FUNCTION_FAILED),
        # A custom action that fails, in the verbose log's "Action ended ...
        # Return value N." line: the value that the log gives it.
        "failed_action_logged": fault("the log ends a failed custom action with \"Return value 0.\" (Windows: "
                                      "3, a failure; 0 is an action that did not run)", 0),
        # A DLL custom action when the user's temp folder is longer than
        # GetTempPath gives (MAX_PATH - 2 characters, without the backslash).
        "dll_action_in_long_temp": fault("it writes its copy of a DLL custom action into the user's temp folder, "
                                         "and where GetTempPath cannot give that folder it fails the action with "
                                         "1627 (ERROR_FUNCTION_FAILED) without loading the DLL; Windows loads "
                                         "the action from its own folder (%WINDIR%\\Installer), and the action "
                                         "fails the install (1603)", MSI_FUNCTION_FAILED),
    }


# Debian's /usr/bin/wine is the 32-bit loader, which starts a 64-bit program
# only through a 32-bit start.exe; the 64-bit loader starts it directly.
# Where the loaders are, Debian's folder unless GRAYLARK_WINE_DIR names
# another: the one setting that a test points at a folder of its own (the
# self-tests' holds a wine64 that only says a version).
WINE_DIR = os.environ.get("GRAYLARK_WINE_DIR", "/usr/lib/wine")
_DEBIAN_LOADERS = {"x86": f"{WINE_DIR}/wine", "x64": f"{WINE_DIR}/wine64"}
_DEBIAN_WINESERVER = f"{WINE_DIR}/wineserver64"
# Without its preloader (Debian's wine64-preloader, only suggested by wine64)
# the 64-bit loader silently starts without reserving the address of Windows'
# shared user data, 0x7ffe0000; about one 64-bit start in 8000 then finds its
# heap there and ends before it runs ("ShellExecuteEx failed: Internal
# error", CreateProcess error 1359).
_DEBIAN_PRELOADERS = (f"{WINE_DIR}/wine64-preloader",)

# Every Wine that the harness knows, by the major of `wine64 --version`. A
# machine with another Wine fails the run until its release is added here.
WINES = {
    # Wine 8's themed box delay-loads msimg32.dll, which the program holds
    # while its box is up; a process that only asks the provider meets no hole.
    "8": WineRelease(
        "8", "Debian 12", _DEBIAN_LOADERS, _DEBIAN_WINESERVER, _DEBIAN_PRELOADERS,
        faults={
            "dxvk3.1.1": Todo("Debian 12's Mesa 22.3 lavapipe lacks the Vulkan feature "
                              "shaderSampledImageArrayDynamicIndexing that DXVK 3.1.1 requires: it finds "
                              "no adapter and the process ends with 3", exit_code=3),
        },
        msiexec=_msiexec_faults("8"),
    ),
    # Wine 10's provider enumerates codecs: ir50_32.dll delay-loads
    # winegstreamer.dll (which delay-loads mf.dll).
    "10": WineRelease("10", "Debian 13", _DEBIAN_LOADERS, _DEBIAN_WINESERVER, _DEBIAN_PRELOADERS,
                      delay_load_hole="winegstreamer.dll", msiexec=_msiexec_faults("10")),
}

# Vulkan drivers named by VK_ICD_FILENAMES: lavapipe alone (Debian 12 has one
# manifest per architecture, Debian 13 one for both), or none at all, so that
# no answer depends on the machine's own GPU or drivers. Wine's own Direct3D 9
# gets lavapipe alone too: Wine's display driver asks Vulkan for the GPUs
# that the adapter reports, loading every driver that the machine has.
LAVAPIPE = "@lavapipe"
NO_VULKAN = "@no-vulkan"


def vulkan_icds(name: str) -> str:
    if name == LAVAPIPE:
        files = sorted(glob.glob("/usr/share/vulkan/icd.d/lvp_icd*.json"))
        return ":".join(files) or "/usr/share/vulkan/icd.d/lvp_icd.json"
    if name == NO_VULKAN:
        return "/nonexistent/no-vulkan-driver.json"
    return name


@dataclass(frozen=True)
class Machine:
    """A machine that a Direct3D 9 is moved into for one process.

    env          settings of the run (WINEDLLOVERRIDES is appended to the session's)
    expect       this stack's own answers, where they differ from a table's
    cannot       why this stack cannot be such a machine at all (the row is
                 skipped once)
    todo         a platform fault on this stack (Todo): the row runs and is a
                 strict xfail
    """

    env: dict[str, str] = field(default_factory=dict)
    expect: dict[str, object] = field(default_factory=dict)
    cannot: str | None = None
    todo: Todo | None = None


_NO_PROVIDER = Machine({"WINEDLLOVERRIDES": "dxdiagn=d"})
# No d3d9.dll at all: neither the system's nor one beside a program loads.
_NO_D3D9 = Machine({"WINEDLLOVERRIDES": "d3d9=d"})
# Native DLLs first: only so can a d3d9.dll beside a program be loaded at all.
_NATIVE_FIRST = Machine({"WINEDLLOVERRIDES": "d3d9=n,b"})

# DXVK's own driver version, which Wine's provider reports from Direct3D 9.
DXVK_DRIVER_VERSION = "32767.65535.65535.65535"

# DXVK without any Vulkan driver throws from Direct3DCreate9 while Wine's
# provider asks it for the adapter; nothing catches it, so the C++ runtime
# ends the process with abort(): exit code 3, no box, before any verdict.
_DXVK_ABORTS = {"platform_end": 3}


def _dxvk_machines() -> dict[str, Machine]:
    return {
        "real": Machine(),
        "shader_model_2": Machine({"DXVK_CONFIG": "d3d9.shaderModel=2"}),
        "shader_model_1": Machine({"DXVK_CONFIG": "d3d9.shaderModel=1"}),
        "video_memory_32mb": Machine(
            cannot="made by wined3d's setting VideoMemorySize, which DXVK does not read"),
        "no_3d_renderer": Machine(cannot="made by wined3d's setting renderer=no3d; DXVK has no renderer setting"),
        "vulkan_renderer": Machine(cannot="wined3d's Vulkan renderer; DXVK always renders with Vulkan, "
                                   "as its row real shows"),
        "no_vulkan_driver": Machine({"VK_ICD_FILENAMES": NO_VULKAN}, expect=_DXVK_ABORTS),
        "no_provider": _NO_PROVIDER,
        "no_d3d9": _NO_D3D9,
        "native_d3d9_first": _NATIVE_FIRST,
    }


def _wined3d_machines(wine: str) -> dict[str, Machine]:
    sm2_env = {"WINE_D3D_CONFIG": "MaxShaderModelVS=2;MaxShaderModelPS=2"}
    sm2 = Machine(sm2_env)
    if wine == "10":
        sm2 = Machine(sm2_env, todo=Todo(
            "Wine 10's wined3d cannot emulate shader model 2 under llvmpipe: limited to it, its GL "
            "adapter does not start (it requires ARB_texture_non_power_of_two), and Direct3DCreate9 "
            "gives null, the program's NoDirect3D (0x2)", exit_code=0x2, answers_as="no_vulkan_driver"))
    return {
        "real": Machine(),
        "shader_model_2": sm2,
        "shader_model_1": Machine(cannot="made by DXVK's setting d3d9.shaderModel; wined3d's shader "
                                  "limit is shown by shader_model_2"),
        "video_memory_32mb": Machine({"WINE_D3D_CONFIG": "VideoMemorySize=32"}),
        "no_3d_renderer": Machine({"WINE_D3D_CONFIG": "renderer=no3d"}),
        "vulkan_renderer": Machine({"WINE_D3D_CONFIG": "renderer=vulkan", "VK_ICD_FILENAMES": LAVAPIPE}),
        # With no Vulkan driver for the run, Direct3DCreate9 gives null.
        "no_vulkan_driver": Machine({"WINE_D3D_CONFIG": "renderer=vulkan", "VK_ICD_FILENAMES": NO_VULKAN}),
        "no_provider": _NO_PROVIDER,
        "no_d3d9": _NO_D3D9,
        "native_d3d9_first": _NATIVE_FIRST,
    }


@dataclass(frozen=True)
class ConfigFile:
    """A file of settings that a Direct3D 9 reads from its process's current
    directory, unless a variable names another file."""

    name: str
    variable: str
    # A file's lines that make any card shader_model_2 and rename the device to `device`.
    shader_model_2_lines: tuple[str, ...]
    device: str


@dataclass(frozen=True)
class Direct3D9:
    """One implementation of Direct3D 9, installed into a prefix template."""

    name: str  # "wined3d", "dxvk2.6", ...
    # DLLs put into the template, arch -> file under build/tools, and their overrides.
    dlls: dict[str, str] = field(default_factory=dict)
    overrides: dict[str, str] = field(default_factory=dict)
    env: dict[str, str] = field(default_factory=dict)
    # The driver version that the provider must report, or None.
    driver_version: str | None = None
    is_wined3d: bool = False
    config_file: ConfigFile | None = None

    def dll_files(self) -> dict[str, Path]:
        return {arch: paths.TOOLS / rel for arch, rel in self.dlls.items()}

    def template_key(self) -> str:
        """The name, and a digest of the DLLs' contents: another build of the
        same version (a new Debian revision) makes another template.
        (session.TEMPLATE_RECIPE covers the recipe.) A missing DLL gives a key
        of its own; making the template then names it."""
        if not self.dlls:
            return self.name
        digest = hashlib.sha256()
        for arch, path in sorted(self.dll_files().items()):
            digest.update(f"{arch}\0".encode())
            digest.update(_file_digest(path).encode())
        return f"{self.name}-{digest.hexdigest()[:16]}"

    def judge_driver(self, reported: str | None) -> str | None:
        """What is wrong with the driver version that Wine's provider reports
        under this Direct3D 9, or None: a DXVK reports its own version, and
        Wine's own must not report DXVK's (another Direct3D 9 would answer
        every row)."""
        if self.driver_version is not None and reported != self.driver_version:
            return f"the provider reports driver version {reported!r}, not {self.name}'s {self.driver_version}"
        if self.driver_version is None and reported == DXVK_DRIVER_VERSION:
            return f"the provider reports DXVK's driver version: {self.name} is not in use"
        return None


def _file_digest(path: Path) -> str:
    try:
        return hashlib.sha256(path.read_bytes()).hexdigest()
    except FileNotFoundError:
        return "missing"


def _dxvk(version: str) -> Direct3D9:
    # scripts/install-deps.sh unpacks each pinned version into build/tools.
    return Direct3D9(
        name=f"dxvk{version.split('+')[0]}",
        dlls={"x64": f"dxvk-{version}/x64/d3d9.dll", "x86": f"dxvk-{version}/x86/d3d9.dll"},
        overrides={"d3d9": "native"},
        env={"VK_ICD_FILENAMES": LAVAPIPE},
        driver_version=DXVK_DRIVER_VERSION,
        config_file=ConfigFile("dxvk.conf", "DXVK_CONFIG_FILE",
                               ("d3d9.shaderModel = 2", "d3d9.customDeviceDesc = Planted"), "Planted"),
    )


D3D9S = {
    "wined3d": Direct3D9("wined3d", env={"VK_ICD_FILENAMES": LAVAPIPE}, is_wined3d=True),
    "dxvk2.6": _dxvk("2.6+ds-1"),
    # The newest in Debian (unstable); it needs Mesa 25's lavapipe.
    "dxvk3.1.1": _dxvk("3.1.1+ds-2"),
}


@dataclass(frozen=True)
class Stack:
    wine: WineRelease
    d3d9: Direct3D9
    arch: str

    @property
    def id(self) -> str:
        return f"wine{self.wine.major}-{self.d3d9.name}-{self.arch}"

    def __str__(self) -> str:
        return self.id

    @property
    def loader(self) -> str:
        return self.wine.loaders[self.arch]

    @property
    def session_key(self) -> str:
        """Stacks with one key share a Wine session: one prefix runs both arches."""
        return f"wine{self.wine.major}-{self.d3d9.name}"

    @property
    def env(self) -> dict[str, str]:
        return {k: vulkan_icds(v) if k == "VK_ICD_FILENAMES" else v for k, v in self.d3d9.env.items()}

    @property
    def fault(self) -> Todo | None:
        """The platform fault that keeps this machine's Debian from running
        the stack at all, or None."""
        return self.wine.faults.get(self.d3d9.name)

    @property
    def delay_load_hole(self) -> str | None:
        return self.wine.delay_load_hole

    def machine(self, name: str) -> Machine:
        machines = _wined3d_machines(self.wine.major) if self.d3d9.is_wined3d else _dxvk_machines()
        return machines[name]

    def machine_env(self, name: str) -> dict[str, str]:
        m = self.machine(name)
        return {k: vulkan_icds(v) if k == "VK_ICD_FILENAMES" else v for k, v in m.env.items()}

    @property
    def unavailable(self) -> str | None:
        """Why this machine does not offer the stack, or None when it does
        (a stack with a fault is offered: it runs, as a platform fault)."""
        have = machine_wine_major()
        if self.wine.major != have:
            return f"this machine's Wine is {have}; Wine {self.wine.major} is {self.wine.debian}'s"
        return None


# The table: every Wine, every Direct3D 9, both arches.
ALL: tuple[Stack, ...] = tuple(
    Stack(WINES[w], D3D9S[d], a) for w in WINES for d in D3D9S for a in ARCHES)


@functools.cache
def machine_wine_version() -> str:
    """What the machine's 64-bit loader says it is, e.g. "wine-8.0.2 (Debian 8.0.2~repack-1)"."""
    loader = _DEBIAN_LOADERS["x64"]
    try:
        out = subprocess.run([loader, "--version"], capture_output=True, text=True,
                             timeout=60, env={**os.environ, "WINEDEBUG": "-all"}).stdout.strip()
    except FileNotFoundError:
        raise UnknownWine(f"this machine has no Wine ({loader} is missing): "
                          "scripts/install-deps.sh test installs it") from None
    return out


def machine_wine_major() -> str:
    """The major of the machine's Wine, which must be one of WINES."""
    out = machine_wine_version()
    m = re.match(r"wine-(\d+)", out)
    if not m:
        raise UnknownWine(f"cannot read Wine's version from {_DEBIAN_LOADERS['x64']} --version: {out!r}")
    if m.group(1) not in WINES:
        raise UnknownWine(
            f"this machine's Wine is {out!r}, whose release {m.group(1)} the stacks table does not know "
            f"(it knows Wine {', '.join(WINES)}): add a WineRelease for it to WINES in "
            "winelab/stacks.py, with the Debian release that has it and what it cannot run")
    return m.group(1)


def offered(stacks=ALL) -> list[Stack]:
    """The stacks that this machine runs in full: its own Wine, no fault."""
    return [s for s in stacks if s.unavailable is None and s.fault is None]


def faulted(stacks=ALL) -> list[Stack]:
    """The stacks of this machine's Wine that its Debian cannot fully run."""
    return [s for s in stacks if s.unavailable is None and s.fault is not None]


def select(*, d3d9: str | None = None, wined3d: bool | None = None,
           arch: str | None = None) -> tuple[Stack, ...]:
    """A module's declaration of the stacks that it runs on.

    wined3d=True: only Wine's own Direct3D 9 (rows where a Direct3D 9 that is
    not Wine's cannot matter, or that need Wine's own settings).
    """
    out = []
    for s in ALL:
        if arch and s.arch != arch:
            continue
        if wined3d is not None and s.d3d9.is_wined3d != wined3d:
            continue
        if d3d9 and s.d3d9.name != d3d9:
            continue
        out.append(s)
    return tuple(out)


# Declarations that modules use.
EVERY_STACK = ALL
# Where the Direct3D 9 cannot matter: Wine's own, both arches (each arch is
# its own program).
ONE_D3D9 = select(wined3d=True)
# Where neither the Direct3D 9 nor the program's arch can matter (what a
# 32-bit installer makes of the exit code of a program of either arch):
# Wine's own, one arch.
ONE_STACK = select(wined3d=True, arch="x64")
# Where a DXVK's own end of the process meets a client (its abort without
# Vulkan): the first DXVK that each Wine's Debian fully runs, one arch.
ONE_DXVK = tuple(next(s for s in select(wined3d=False, arch="x64") if s.wine is wine and s.fault is None)
                 for wine in WINES.values())
