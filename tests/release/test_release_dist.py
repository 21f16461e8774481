"""The release archive, made as `make dist` makes it, then taken apart as a
user would: its entries, README.txt and LICENSE.txt, its programs, its
SHA256SUMS, the third-party notices and the bill of materials, each with
controls that must fail; and the same bytes when it is made again. (Its
programs under Wine: test_release_verdicts.py.)
"""

from __future__ import annotations

import copy
import hashlib
import json
import re
import shutil
import zipfile
from pathlib import Path

import pytest

from harness import release
from harness.stacks import ARCHES

pytestmark = pytest.mark.release



def _text(path: Path) -> str:
    return path.read_text(encoding="utf-8").replace("\r", "") if path.is_file() else ""


def _sha256sum(folder: Path, sums: Path, *options: str):
    return release.run(["sha256sum", *options, "-c", sums], cwd=folder)


# --- make dist and the archive's files --------------------------------------------

def test_dist_prints_archive_and_digests(unsigned_dist):
    assert unsigned_dist["status"] == 0, f"scripts/dist.sh failed:\n{unsigned_dist['stderr']}"
    lines = unsigned_dist["stdout"].splitlines()
    want = f"{unsigned_dist['dist_dir']}/graylark-{unsigned_dist['version']}.zip"
    assert lines[0] == want, f"first line, expected the archive graylark-{unsigned_dist['version']}.zip"
    assert Path(lines[0]).is_file()
    digests = [f"{hashlib.sha256((release.BUILD / p).read_bytes()).hexdigest()}  {p}" for p in release.PROGRAMS]
    assert lines[1:3] == digests, "the printed digests are not the builds'"
    assert lines[3].startswith("unsigned"), "make dist does not say that the archive is unsigned"


def test_archive_entries(unsigned_dist, unpacked):
    version = unsigned_dist["version"]
    examples = release.git(release.ROOT, "ls-files", "--cached", "--others", "--exclude-standard",
                           "examples").splitlines()
    want = ["README.txt", "LICENSE.txt", "SHA256SUMS", *release.PROGRAMS, "THIRD-PARTY-NOTICES.txt",
            f"graylark-{version}.cdx.json", *(e for e in examples if not re.search(r"/\.git[^/]*$", e))]
    with zipfile.ZipFile(unsigned_dist["archive"]) as z:
        assert sorted(z.namelist()) == sorted(want)


def test_readme(unsigned_dist, unpacked):
    readme = _text(unpacked / "README.txt")
    version = unsigned_dist["version"]
    assert f"Graylark {version} " in readme, f"README.txt does not name version {version}"
    assert unsigned_dist["commit"] in readme, "README.txt does not name the commit"
    assert "not signed" in readme, "README.txt does not say that the programs are unsigned"
    if version.endswith("-dirty"):
        assert "changes that are not in that commit" in readme, "README.txt of a dirty tree does not say so"
    else:
        assert "not in that commit" not in readme, "README.txt of a clean tree says that it is dirty"
    assert "UNSIGNED-SHA256SUMS" not in readme, "README.txt of an unsigned archive names UNSIGNED-SHA256SUMS"
    assert [line for line in readme.splitlines() if "@" in line] == [], "a template marker is left"


def test_license(unpacked):
    license_text = (release.ROOT / "LICENSE").read_bytes()
    assert (unpacked / "LICENSE.txt").is_file(), "no LICENSE.txt in the archive"
    assert (unpacked / "LICENSE.txt").read_bytes() == release.crlf(license_text), \
        "LICENSE.txt is not LICENSE with CRLF line endings"
    assert re.search(rb"^MIT License", license_text, re.M), "LICENSE is not the MIT License"


@pytest.mark.parametrize("arch", ARCHES)
def test_program_is_the_builds(unpacked, arch):
    assert (unpacked / arch / "graylark.exe").read_bytes() == release.built(arch).read_bytes(), \
        f"{arch}/graylark.exe is not build/{arch}/graylark.exe"


def test_sha256sums(unsigned_dist, unpacked):
    r = _sha256sum(unpacked, "SHA256SUMS", "--strict")
    assert r.returncode == 0, f"sha256sum -c failed:\n{r.stdout}{r.stderr}"
    summed = [re.sub(r"^[0-9a-f]{64}  ", "", line) for line in _text(unpacked / "SHA256SUMS").splitlines()]
    with zipfile.ZipFile(unsigned_dist["archive"]) as z:
        others = [n for n in z.namelist() if n != "SHA256SUMS"]
    assert sorted(summed) == sorted(others), "SHA256SUMS does not name exactly the other files"


def _copy_with_changed_byte(unpacked: Path, dest: Path, program: str) -> Path:
    """A copy of the unpacked archive in which one byte of PROGRAM's code differs."""
    shutil.copytree(unpacked, dest)
    exe = dest / program
    data = bytearray(exe.read_bytes())
    assert data[4096] != 0x90, "the control's byte is already 0x90"
    data[4096] = 0x90
    exe.write_bytes(data)
    return dest


def test_control_changed_byte_fails_sums(unpacked, tmp_path):
    tampered = _copy_with_changed_byte(unpacked, tmp_path / "tampered", "x86/graylark.exe")
    r = _sha256sum(tampered, "SHA256SUMS", "--quiet")
    assert r.returncode != 0, "sha256sum -c accepted a changed x86/graylark.exe"
    assert "x86/graylark.exe: FAILED" in r.stdout.splitlines(), f"the failure does not name it:\n{r.stdout}"


# --- the third-party notices ------------------------------------------------------

LINKED = ("mingw-w64-crt", "winpthreads", "libgcc", "libstdc++", "fast_float")


@pytest.mark.parametrize("arch", ARCHES)
def test_link_holds_components(link_components, arch):
    assert link_components["status"] == 0, f"third_party.py attribute failed:\n{link_components['stderr']}"
    found = {row[1] for row in release.components(Path(link_components["path"])) if row[0] == arch}
    assert [c for c in LINKED if c not in found] == [], f"{arch}: not found in the link"


def test_notices_give_each_component(unpacked, components_file):
    notices = _text(unpacked / "THIRD-PARTY-NOTICES.txt")
    assert notices, "no THIRD-PARTY-NOTICES.txt in the archive"
    sections = release.notice_sections(notices)
    problems = []
    for arch, component, name, package, version, spdx in release.components(components_file):
        body = sections.get(name)
        if body is None:
            problems.append(f"{arch}: no section '{name}' for {component}")
        else:
            lines = body.splitlines()
            if f"In {arch}\\graylark.exe: Debian package {package}, version {version}" not in lines:
                problems.append(f"{arch}: the section '{name}' does not name {package} {version}")
            if f"Licence (SPDX): {spdx}" not in lines:
                problems.append(f"{arch}: the section '{name}' does not give the licence {spdx}")
        if not release.listed_at_top(notices, name, arch, package, version):
            problems.append(f"{arch}: {name} is not listed at the top with {package} {version}")
    assert problems == []


# The copyright lines and licence texts that each component's section needs.
SECTION_TEXTS = {
    "mingw-w64 runtime": ["Copyright: 2009-2016 the mingw-w64 project",
                          "2. Redistributions in binary form must reproduce the accompanying",
                          "This file has no copyright assigned and is placed in the Public",
                          "Copyright: 1997-2001 Lucent Technologies",
                          "Copyright: 1993 Sun Microsystems, Inc."],
    "winpthreads": ["Copyright: 2011-2016 mingw-w64 project",
                    "The above copyright notice and this permission notice shall be",
                    "Copyright: 2010 Lockless Inc."],
    "libgcc": ["Free Software Foundation, Inc.", "GCC RUNTIME LIBRARY EXCEPTION",
               "/usr/share/common-licenses/GPL-3:"],
    "libstdc++": ["GCC RUNTIME LIBRARY EXCEPTION"],
    "fast_float": ["Daniel Lemire <lemire@gmail.com>", "The above copyright notice and this permission notice",
                   "/usr/share/common-licenses/Apache-2.0:"],
}


@pytest.mark.parametrize("name", SECTION_TEXTS)
def test_notice_section_holds_its_texts(unpacked, name):
    body = release.notice_section(release.notice_sections(_text(unpacked / "THIRD-PARTY-NOTICES.txt")), name)
    assert body is not None, f"no section '{name}'"
    assert [t for t in SECTION_TEXTS[name] if t not in body] == [], f"{name}: texts missing"


def test_notice_texts_are_the_packages_own(unpacked):
    notices = _text(unpacked / "THIRD-PARTY-NOTICES.txt")
    assert notices, "no THIRD-PARTY-NOTICES.txt in the archive"
    assert release.notice_text_problems(notices) == []


# The attribution that make dist runs, of links made here on purpose: a small
# program, built with Ninja as the project is, with the archive, the source or
# the header of each row. (what, source, libraries, status, what the output says)
ATTRIBUTION_CONTROLS = [
    pytest.param("src/plain.c", "", 0, "mingw-w64-crt", id="nothing_that_the_program_does_not_take"),
    pytest.param("src/quad.c", "-lquadmath", 1, "libquadmath.a(", id="libquadmath_which_no_component_names"),
    pytest.param("src/plain.c", "-pg", 1, "libgmon.a(", id="the_runtimes_profiler_which_the_notices_do_not_give"),
    pytest.param("src/uses_extra.c", "@/elsewhere/libextra.a", 1,
                 "elsewhere/libextra.a(extra.o): installed by no package", id="an_archive_that_no_package_installed"),
    pytest.param("elsewhere/outside.c", "", 1, "not from the project's sources",
                 id="an_object_built_from_a_source_outside_the_project"),
    pytest.param("src/prod.c", "", 1, "(package googletest): belongs to no listed component",
                 id="a_header_of_a_package_that_no_component_names"),
]

CONTROL_SOURCES = {
    "src/plain.c": "int main(void) { return 0; }\n",
    "elsewhere/outside.c": "int main(void) { return 0; }\n",
    "src/quad.c": "__float128 sqrtq(__float128);\nint main(int c, char **v) { (void)v; return (int)sqrtq(c); }\n",
    "src/uses_extra.c": "int extra(void);\nint main(void) { return extra(); }\n",
    "src/prod.c": '#include "/usr/src/googletest/googletest/include/gtest/gtest_prod.h"\n'
                  "int main(void) { return 0; }\n",
    "elsewhere/extra.c": "int extra(void) { return 0; }\n",
}

NINJA = """rule cc
  command = x86_64-w64-mingw32-gcc-posix -MD -MF $out.d -c $in -o $out
  depfile = $out.d
  deps = gcc
rule link
  command = x86_64-w64-mingw32-gcc-posix -static -Wl,-Map=graylark.map $in -o $out $libs
build main.obj: cc {source}
build program.exe: link main.obj
  libs = {libs}
"""


@pytest.mark.parametrize("source,libs,status,want", ATTRIBUTION_CONTROLS)
def test_attribution_control(tmp_path, source, libs, status, want):
    for name, text in CONTROL_SOURCES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    if "@" in libs:
        extra = tmp_path / "elsewhere"
        for step in (["x86_64-w64-mingw32-gcc-posix", "-c", extra / "extra.c", "-o", extra / "extra.o"],
                     ["x86_64-w64-mingw32-ar", "rcs", extra / "libextra.a", extra / "extra.o"]):
            r = release.run(step)
            assert r.returncode == 0, f"could not make libextra.a:\n{r.stderr}"
    build = tmp_path / "build"
    build.mkdir()
    (build / "build.ninja").write_text(NINJA.format(source=tmp_path / source, libs=libs.replace("@", str(tmp_path))))
    r = release.run(["ninja", "-C", build, "program.exe"])
    assert r.returncode == 0, f"the link failed:\n{(r.stdout + r.stderr)[-2000:]}"
    r = release.link_components(tmp_path / "attribute.out", {"x64": build}, root=tmp_path / "src")
    output = r.stdout + r.stderr
    assert r.returncode == status, output
    assert want in output


# --- the bill of materials -----------------------------------------------------------

def _sbom_path(dist: dict, unpacked: Path) -> Path:
    return unpacked / f"graylark-{dist['version']}.cdx.json"


def _problems(dist, unpacked, components_file, bom=None, programs=None) -> list[str]:
    bom = bom if bom is not None else json.loads(_sbom_path(dist, unpacked).read_text())
    return release.sbom_problems(bom, programs or unpacked, dist["version"], dist["time"], components_file)


def test_sbom(unsigned_dist, unpacked, components_file):
    assert _problems(unsigned_dist, unpacked, components_file) == []


def _component(bom, ref):
    return next(c for c in bom["components"] if c.get("bom-ref") == ref)


def _no_x64_sha512(bom):
    del _component(bom, "x64/graylark.exe")["hashes"]


def _x64_sha512_for_x86(bom):
    x64 = _component(bom, "x64/graylark.exe")["hashes"][0]["content"]
    _component(bom, "x86/graylark.exe")["externalReferences"][0]["hashes"][0]["content"] = x64


def _digest_no_digest(bom):
    _component(bom, "x64/graylark.exe")["hashes"][0]["content"] = "not-a-digest"


def _field_unknown(bom):
    bom["metadata"]["created"] = bom["metadata"]["timestamp"]


def _no_executable_property(bom):
    x86 = _component(bom, "x86/graylark.exe")
    x86["properties"] = [p for p in x86["properties"] if p["name"] != "bsi:component:executable"]


def _no_creator_address(bom):
    del bom["metadata"]["manufacturer"]["contact"]


def _other_time(bom):
    bom["metadata"]["timestamp"] = "2000-01-01T00:00:00Z"


def _winpthreads_left_out(bom):
    bom["components"] = [c for c in bom["components"] if c.get("name") != "winpthreads"]


def _dependencies_not_complete(bom):
    del bom["compositions"]


SBOM_CONTROLS = [
    pytest.param(_no_x64_sha512, "x64/graylark.exe: no SHA-512 in hashes", id="no_sha512_of_x64"),
    pytest.param(_x64_sha512_for_x86,
                 "x86/graylark.exe: the SHA-512 in externalReferences[distribution].hashes does not match",
                 id="the_other_programs_sha512_for_x86"),
    pytest.param(_digest_no_digest, "schema: components/", id="a_digest_that_is_no_digest"),
    pytest.param(_field_unknown, "schema: metadata: Additional properties are not allowed",
                 id="a_field_that_cyclonedx_does_not_have"),
    pytest.param(_no_executable_property, "x86/graylark.exe: bsi:component:executable is None",
                 id="no_bsi_component_executable"),
    pytest.param(_no_creator_address, "metadata.manufacturer: no creator's email address or URL",
                 id="no_address_of_the_creator"),
    pytest.param(_other_time, "metadata.timestamp '2000-01-01T00:00:00Z', expected the commit's time",
                 id="another_time_than_the_commits"),
    pytest.param(_winpthreads_left_out, "winpthreads (mingw-w64-x86-64-dev) is not a component",
                 id="a_component_of_the_link_left_out"),
    pytest.param(_dependencies_not_complete, "no composition says that its dependencies are complete",
                 id="the_dependencies_not_said_to_be_complete"),
]


@pytest.mark.parametrize("change,want", SBOM_CONTROLS)
def test_sbom_control(unsigned_dist, unpacked, components_file, change, want):
    bom = json.loads(_sbom_path(unsigned_dist, unpacked).read_text())
    changed = copy.deepcopy(bom)
    change(changed)
    assert changed != bom, "the change changed nothing"
    problems = _problems(unsigned_dist, unpacked, components_file, bom=changed)
    assert problems, "accepted"
    assert any(want in p for p in problems), f"not reported as '{want}':\n" + "\n".join(problems)


def test_sbom_control_changed_program(unsigned_dist, unpacked, components_file, tmp_path):
    # The list as made, a program changed after it.
    changed = _copy_with_changed_byte(unpacked, tmp_path / "changed-program", "x64/graylark.exe")
    problems = _problems(unsigned_dist, unpacked, components_file, programs=changed)
    assert any("x64/graylark.exe: the SHA-512 in hashes does not match" in p for p in problems), \
        "a changed x64/graylark.exe: not reported:\n" + "\n".join(problems)


# --- made again ------------------------------------------------------------------------

def test_archive_same_bytes_when_made_again(unsigned_dist, tmp_path):
    again = release.dist(tmp_path / "again")
    assert again["status"] == 0, f"scripts/dist.sh failed:\n{again['stderr']}"
    archive = Path(again["stdout"].splitlines()[0])
    assert archive.read_bytes() == Path(unsigned_dist["archive"]).read_bytes(), "the second archive differs"
