"""What the tests of the release archive share: the version and commit that
make dist must name, products that several cases read and that one run makes
once (whichever worker asks first, under a lock), the build folders' locks,
copies of the work tree, and the oracles of the archive's files: the
third-party notices and the bill of materials (tests/release/check_sbom.py).
"""

from __future__ import annotations

import argparse
import contextlib
import fcntl
import functools
import importlib.util
import os
import re
import shutil
import subprocess
from pathlib import Path

from winelab import paths, runs

ROOT = paths.ROOT
# The build folders that scripts/dist.sh builds and packs, whatever
# GRAYLARK_BUILD names for the harness's own tools.
BUILD = ROOT / "build"
# The programs that it ships, each ARCH/FILE as build/ARCH holds it.
PROGRAMS = ("x86/graylark.exe", "x64/graylark.exe", "x86/graylark_msi.dll")
# Debian's own, with Debian's jsonschema and python3-debian.
PYTHON = "/usr/bin/python3"
# Only so that a real hang is reported: a build of both presets, a make dist.
BOUND_S = 600


def run(argv, cwd=None, env=None, bound_s=BOUND_S) -> subprocess.CompletedProcess:
    """A command, its output kept; env is added to the environment (None unsets)."""
    env = {k: v for k, v in {**os.environ, **(env or {})}.items() if v is not None}
    return subprocess.run([str(a) for a in argv], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=bound_s)


def git(root: Path, *args: str) -> str:
    r = run(["git", "-C", root, *args])
    if r.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)} in {root}: {r.stderr}")
    return r.stdout.strip()


def release_version(root: Path = ROOT) -> str:
    """VERSION, with -dirty when the tree is not its commit (as git describe
    says, or with a file in examples/, which goes into the archive, that git
    does not track)."""
    version = re.sub(r"\s", "", (root / "VERSION").read_text())
    if git(root, "describe", "--always", "--dirty").endswith("-dirty") or \
            git(root, "ls-files", "--others", "--exclude-standard", "examples"):
        version += "-dirty"
    return version


def commit_facts(root: Path = ROOT) -> dict:
    """The version, commit and commit time that a make dist of ROOT names now."""
    return {"version": release_version(root), "commit": git(root, "rev-parse", "HEAD"),
            "time": int(git(root, "log", "-1", "--format=%ct", "HEAD"))}


def once(run_dir: Path, name: str, make) -> dict:
    """The product NAME of this run, in run_dir/NAME: made by make(folder) in
    the first worker that asks, under a lock, while the others wait
    (runs.PerRun); what make returns is what every asker gets."""
    return runs.PerRun(run_dir).get(name, make)


@contextlib.contextmanager
def build_lock(arch: str):
    """The lock of build/ARCH, which every build of that folder takes
    (the Makefile's and scripts/dist.sh's flock)."""
    BUILD.mkdir(parents=True, exist_ok=True)
    with open(BUILD / f"{arch}.lock", "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def build_of(arch: str) -> Path:
    return BUILD / arch


def built(arch: str) -> Path:
    """The program that the preset built, which make dist ships."""
    return build_of(arch) / "graylark.exe"


def copy_work_tree(dest: Path, root: Path = ROOT) -> None:
    """The files of the work tree as git sees them, tracked or new, without
    what is ignored (the build folders)."""
    names = run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"]).stdout
    for name in filter(None, names.split("\0")):
        source = root / name
        if source.is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, dest / name)


def git_in_copy(tree: Path, *args: str) -> subprocess.CompletedProcess:
    """git in a copy of the work tree, as a user of its own who signs nothing."""
    return run(["git", "-C", tree, "-c", "user.name=graylark-test", "-c", "user.email=test@graylark.invalid",
                "-c", "commit.gpgsign=false", *args])


def dist(dist_dir: Path, root: Path = ROOT) -> dict:
    """scripts/dist.sh of ROOT into DIST_DIR: its status and output."""
    r = run([root / "scripts" / "dist.sh"], env={"DIST_DIR": str(dist_dir)})
    return {"status": r.returncode, "stdout": r.stdout, "stderr": r.stderr}


def crlf(data: bytes) -> bytes:
    """Each line ended by CR LF, as `sed 's/$/\\r/'` makes it."""
    text = data.replace(b"\n", b"\r\n")
    return text if not data or data.endswith(b"\n") else text + b"\r"


# --- the third-party notices ------------------------------------------------------

def _is_rule(line: str) -> bool:
    return bool(re.fullmatch(r"=+", line))


def notice_sections(text: str) -> dict[str, str]:
    """The sections of THIRD-PARTY-NOTICES.txt (CRs removed): name -> body.
    A name stands between two rules; its body runs to the next rule."""
    sections: dict[str, list[str]] = {}
    rules, name = 0, None
    for line in text.splitlines():
        if _is_rule(line):
            rules += 1
        elif rules % 2 == 1:
            name = line
        elif rules:
            sections.setdefault(name, []).append(line)
    return {n: "\n".join(lines) + "\n" for n, lines in sections.items()}


def notice_section(sections: dict[str, str], name: str) -> str | None:
    """A component's section, with the one whose texts it shares."""
    body = sections.get(name)
    if body is None:
        return None
    shared = re.search(r"^The texts are those of (.*), above\.$", body, re.M)
    return body + sections.get(shared[1], "") if shared else body


def listed_at_top(text: str, name: str, arch: str, package: str, version: str) -> bool:
    """The list above the first rule gives NAME with ARCH's package and version:
    an entry begins with two blanks and its name, its lines end with
    " ARCH: PACKAGE VERSION"."""
    want = f" {arch}: {package} {version}"
    inside = False
    for line in text.splitlines():
        if _is_rule(line):
            return False
        if re.match(r"  [^ ]", line):
            inside = line.startswith(f"  {name} ")
        if inside and line.endswith(want):
            return True
    return False


def notice_text_problems(text: str) -> list[str]:
    """Each paragraph of a section, below its heading, must be in the copyright
    file that the section names, or in a licence of /usr/share/common-licenses
    that the section gives whole."""
    parts = re.split(r"^=+\n", text, flags=re.M)
    problems = []
    for name, body in zip(parts[1::2], parts[2::2]):
        source = re.search(r"^From (/usr/share/doc/[^/]+/copyright): ", body, re.M)
        if not source:
            problems.append(f"{name.strip()}: names no copyright file")
            continue
        rest = body[body.index("\n", source.end()) + 1:]
        given = re.findall(r"^(/usr/share/common-licenses/\S+):$", rest, re.M)
        haystack = "".join(Path(f).read_text(encoding="utf-8") for f in [source[1], *given])
        for paragraph in re.split(r"\n[ \t]*\n", rest.strip("\n")):
            if re.fullmatch(r"/usr/share/common-licenses/\S+:|The texts are those of .*, above\.", paragraph):
                continue
            if paragraph.strip() not in haystack:
                problems.append(f"{name.strip()}: not in {source[1]}: {paragraph[:100]!r}")
    return problems


# --- the components of the links and the bill of materials -------------------------

def program_links() -> dict[str, Path]:
    """Each shipped program and the build folder that links it."""
    return {program: build_of(program.split("/")[0]) for program in PROGRAMS}


def link_components(out: Path, links: dict[str, Path], root: Path = ROOT) -> subprocess.CompletedProcess:
    """scripts/third_party.py attribute of the links (arch -> build folder),
    its lines (arch, component, name, package, version, SPDX) written to OUT."""
    argv = [PYTHON, ROOT / "scripts" / "third_party.py", "attribute", "--root", root]
    for arch, build in links.items():
        argv += ["--link", f"{arch}={build}"]
    r = run(argv)
    out.write_text(r.stdout)
    return r


def components(path: Path) -> list[list[str]]:
    return [line.split("\t") for line in path.read_text().splitlines()]


def cyclonedx_schemas() -> Path:
    """The CycloneDX schemas that scripts/install-deps.sh unpacks."""
    pinned = re.search(r"^cyclonedx_version=(\S+)$", (ROOT / "scripts" / "install-deps.sh").read_text(), re.M)
    return BUILD / "tools" / f"cyclonedx-library-{pinned[1]}"


@functools.cache
def _check_sbom():
    """tests/release/check_sbom.py (a script of its own), loaded from its file."""
    found = importlib.util.spec_from_file_location("check_sbom", ROOT / "tests" / "release" / "check_sbom.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def sbom_problems(bom: dict, unpacked: Path, version: str, time: int, components_file: Path) -> list[str]:
    """What check_sbom.py reports of a bill of materials beside an unpacked archive."""
    check = _check_sbom()
    facts = argparse.Namespace(unpacked=str(unpacked), version=version, time=str(time),
                               components=str(components_file))
    return check.schema_problems(bom, str(cyclonedx_schemas())) + check.field_problems(bom, facts)
