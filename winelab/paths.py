"""Where the project's files and the builds' programs are."""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("GRAYLARK_BUILD", ROOT / "build"))
TOOLS = BUILD / "tools"
# Made once per (Wine, Direct3D 9), shared by every run on the machine.
TEMPLATES = BUILD / "wine-templates"
# What one harness run writes: sessions, cases, shared results.
SCRATCH = BUILD / "pytest"


def build_of(arch: str) -> Path:
    return BUILD / arch


def program(arch: str, relative: str) -> Path:
    """A program of one arch's build, e.g. program("x64", "bench/floor.exe")."""
    return build_of(arch) / relative


def graylark(arch: str) -> Path:
    return program(arch, "graylark.exe")


def tool(arch: str, name: str) -> Path:
    """A Windows tool of the lab (winelab/tools), e.g. tool("x86", "launch.exe")."""
    return program(arch, f"winelab/tools/{name}")


def e2e_fixture(arch: str, name: str) -> Path:
    """A fixture of the end-to-end tests (tests/e2e/fixtures), e.g.
    e2e_fixture("x64", "box_fixture.exe")."""
    return program(arch, f"tests/e2e/{name}")


def winpath(path) -> str:
    """The Windows form of a Unix path, through Wine's Z: drive."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")
