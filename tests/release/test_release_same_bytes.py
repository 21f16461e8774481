"""The same sources give the same programs (graylark.exe, and on x86 the
custom action graylark_msi.dll) wherever they are built: the work tree is
copied to another directory, with a path of another length, and built there
again with the same preset; the two builds of each program must be equal
byte for byte. A time stamp, a build path or an order that depends on the
directory would each show up here as a difference (the copy is the one that
the release tests build once: work_tree_copy). The linker's map, which
the notices read, must change nothing either, and neither program may hold
a path of its build.
"""

from __future__ import annotations

import difflib
import re
from pathlib import Path

import pytest

from winelab import pe
from harness import release

pytestmark = pytest.mark.release


def _arch(program: str) -> str:
    return program.split("/")[0]


def _file(program: str) -> str:
    return program.split("/")[1]


@pytest.fixture
def rebuilt(work_tree_copy, program) -> dict:
    """PROGRAM as the copy of the work tree first built it."""
    return {"build_failure": work_tree_copy["build_failure"], "copy": work_tree_copy["tree"],
            "exe": Path(work_tree_copy["first_build"]) / program}


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_copy_builds(rebuilt, program):
    assert not rebuilt["build_failure"], f"the build in {rebuilt['copy']} failed:\n{rebuilt['build_failure']}"
    assert rebuilt["exe"].is_file(), f"no rebuilt program: {rebuilt['exe']}"


def _headers(arch: str, exe: Path) -> list[str]:
    return release.run([pe.OBJDUMP[arch], "-p", exe]).stdout.splitlines()[2:62]


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_same_bytes_in_another_directory(rebuilt, program):
    assert rebuilt["exe"].is_file(), f"no rebuilt program: {rebuilt['exe']}"
    built = release.BUILD / program
    ours, theirs = built.read_bytes(), rebuilt["exe"].read_bytes()
    if ours != theirs:
        offsets = [i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b]
        headers = difflib.unified_diff(_headers(_arch(program), built), _headers(_arch(program), rebuilt["exe"]),
                                       "this build", "the copy's", lineterm="")
        pytest.fail(f"{_file(program)} differs in {len(offsets)} bytes (sizes {len(ours)}, {len(theirs)}); "
                    f"first offsets {offsets[:5]}; headers:\n" + "\n".join(headers), pytrace=False)


# The link's outputs besides the program, which the check moves out of the
# build: the exe's import library (CMake's --out-implib); the DLL, a module,
# has none.
IMPORT_LIBRARY = {"graylark.exe": True, "graylark_msi.dll": False}


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_linker_map_changes_nothing(program, tmp_path):
    # The link writes a map for the notices; linked again without it, from
    # the same build's objects, the program must be the same bytes.
    arch, name = _arch(program), _file(program)
    build = release.build_of(arch)
    with release.build_lock(arch):
        link = release.run(["ninja", "-t", "commands", name], cwd=build).stdout.splitlines()[-1]
        assert " -Wl,-Map=" in link, f"the link of {name} writes no map:\n{link}"
        # Without the map, and with the outputs elsewhere than the build's.
        link = re.sub(r" -Wl,-Map=[^ ]*", "", link)
        link = link.replace(f" -o {name} ", f" -o {tmp_path}/{name} ", 1)
        link = re.sub(r"--out-implib,[^ ]*", f"--out-implib,{tmp_path}/libgraylark.dll.a", link, count=1)
        assert f" -o {tmp_path}/{name} " in link, f"the link's output could not be moved out of the build:\n{link}"
        assert (f"--out-implib,{tmp_path}/" in link) == IMPORT_LIBRARY[name], \
            f"the link's import library is not as expected:\n{link}"
        r = release.run(["sh", "-c", link], cwd=build)
    assert r.returncode == 0, f"the link without the map failed:\n{(r.stdout + r.stderr)[-2000:]}"
    assert (tmp_path / name).read_bytes() == (release.BUILD / program).read_bytes(), \
        f"{name} linked without the map differs"


def holds_path(data: bytes, path: str) -> bool:
    """Whether DATA holds PATH as a path of its own: the whole of it, with no
    character of a name or a / before it, and a / or no character of a name
    after it. A folder called /src is not in ".../winpthreads/src/rwlock.c",
    a string of the runtime; it is in "/src/main.cpp" and in "/src"."""
    return re.search(rb"(?<![A-Za-z0-9._~+/-])" + re.escape(path.encode()) + rb"(?![A-Za-z0-9._~+-])",
                     data) is not None


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_no_build_path_in_programs(rebuilt, program):
    programs = (release.BUILD / program, rebuilt["exe"])
    missing = [str(exe) for exe in programs if not exe.is_file()]
    assert not missing, f"no program to search: {', '.join(missing)}"
    found = [f"{exe} holds {path}"
             for exe in programs
             for path in (str(release.ROOT), rebuilt["copy"]) if holds_path(exe.read_bytes(), path)]
    assert found == []


# Before the path, after it, and whether it is held.
PATH_SEARCH = [
    pytest.param(b"\0\x01", b"/src/shell/main.cpp\0", True, id="a_folder_below_it"),
    pytest.param(b'assertion failed: "', b'"\0', True, id="in_quotes"),
    pytest.param(b"", b"", True, id="alone"),
    pytest.param(b"Z:", b"\\src", True, id="a_backslash_after_it"),
    pytest.param(b"./mingw-w64-libraries/winpthreads", b"/rwlock.c\0", False, id="the_end_of_a_longer_name"),
    pytest.param(b"\0", b"-elsewhere/main.cpp\0", False, id="a_name_that_goes_on_with_a_dash"),
    pytest.param(b"\0", b".old/main.cpp\0", False, id="a_name_that_goes_on_with_a_dot"),
    pytest.param(b"\0.", b"/main.cpp\0", False, id="a_dot_before_it"),
]


@pytest.mark.parametrize("before,after,held", PATH_SEARCH)
def test_control_path_search(before, after, held):
    path = str(release.ROOT)
    assert holds_path(before + path.encode() + after, path) == held
