"""Signed releases: `make dist` with a publisher's certificate signs every
program (the two exes and the custom action's DLL), and the signature is
all that it adds. The certificate is a
throwaway one, made with openssl for this run (tests/release/conftest.py);
its password lives only in a file, removed once the signed runs are made,
and must show up nowhere. (The signed programs under Wine:
test_release_verdicts.py.)
"""

from __future__ import annotations

import json
import re
import shutil
from pathlib import Path

import pytest

from winelab import pe
from harness import release

pytestmark = pytest.mark.release


def _arch(program: str) -> str:
    return program.split("/")[0]


def _verify(signed_dist: dict, exe: Path):
    return release.run(["osslsigncode", "verify", "-CAfile", signed_dist["ca"], "-in", exe])


def test_make_dist_signs(signed_dist):
    assert signed_dist["certificate_status"] == 0, \
        f"openssl could not make the certificate:\n{signed_dist['certificate_log']}"
    made = signed_dist["make"]
    output = made["stdout"] + made["stderr"]
    assert made["status"] == 0, f"make dist failed:\n{output[-3000:]}"
    assert signed_dist["archive"] and Path(signed_dist["archive"]).is_file(), \
        "no archive named in the output of make dist"
    assert any(line.startswith("signed") for line in output.splitlines()), "make dist does not say that it signed"
    assert signed_dist["archive"] == f"{signed_dist['dist_dir']}/graylark-{signed_dist['version']}.zip"


def test_password_appears_nowhere(signed_dist):
    # Not in the output of make dist, not in the archive, not in its files.
    assert signed_dist["password_in"] == [], "the password is in these files"


VERIFIED = ["Signature verification: ok", "Subject: /CN=Graylark Test Publisher",
            "Message digest algorithm  : SHA256",
            "Text description: Graylark, the Norvane Graphics System Diagnostic Tool",
            "URL description: https://graylark.example/"]


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_verify_accepts_signed_program(signed_dist, signed_unpacked, program):
    r = _verify(signed_dist, signed_unpacked / program)
    output = r.stdout + r.stderr
    assert r.returncode == 0, f"{program}: verification failed:\n{output[-2000:]}"
    assert [w for w in VERIFIED if w not in output] == [], f"{program}: verify does not show these:\n{output}"


def test_sums_cover_signed_and_unsigned(signed_dist, signed_unpacked):
    r = release.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=signed_unpacked)
    assert r.returncode == 0, f"SHA256SUMS does not verify:\n{r.stdout}{r.stderr}"
    sums = (signed_unpacked / "SHA256SUMS").read_text().splitlines()
    assert any(line.endswith("  UNSIGNED-SHA256SUMS") for line in sums), "SHA256SUMS leaves out UNSIGNED-SHA256SUMS"
    r = release.run(["sha256sum", "--strict", "-c", signed_unpacked / "UNSIGNED-SHA256SUMS"], cwd=release.BUILD)
    assert r.returncode == 0, f"UNSIGNED-SHA256SUMS does not match the build:\n{r.stdout}{r.stderr}"
    sums = (signed_unpacked / "UNSIGNED-SHA256SUMS").read_text().splitlines()
    assert sorted(line[66:] for line in sums) == sorted(release.PROGRAMS), \
        "UNSIGNED-SHA256SUMS does not name exactly the programs"
    for program in release.PROGRAMS:
        assert (signed_unpacked / program).read_bytes() != (release.BUILD / program).read_bytes(), \
            f"{program} in the archive is the unsigned build"
    readme = (signed_unpacked / "README.txt").read_text().replace("\r", "")
    assert "UNSIGNED-SHA256SUMS" in readme, "README.txt does not say how to check the unsigned bytes"
    assert "not signed" not in readme, "README.txt of a signed archive says it is not signed"
    assert re.search(rf"^Graylark {re.escape(signed_dist['version'])} ", readme, re.M), \
        f"README.txt does not name version {signed_dist['version']}"
    assert signed_dist["commit"] in readme, "README.txt does not name the commit"


def test_sbom_gives_signed_digests(signed_dist, signed_unpacked, components_file, tmp_path):
    version = signed_dist["version"]
    bom = (signed_unpacked / f"graylark-{version}.cdx.json").read_text()
    problems = release.sbom_problems(json.loads(bom), signed_unpacked, version, signed_dist["time"], components_file)
    assert problems == []
    sums = (signed_unpacked / "SHA256SUMS").read_text().splitlines()
    assert any(re.fullmatch(rf"[0-9a-f]{{64}}  graylark-{re.escape(version)}\.cdx\.json", line) for line in sums), \
        "SHA256SUMS leaves out the bill of materials"
    # The control: the build's unsigned programs beside the same list.
    for program in release.PROGRAMS:
        (tmp_path / program).parent.mkdir(exist_ok=True)
        shutil.copy(release.BUILD / program, tmp_path / program)
    problems = release.sbom_problems(json.loads(bom), tmp_path, version, signed_dist["time"], components_file)
    for program in release.PROGRAMS:
        assert f"{program}: the SHA-512 in hashes does not match the file in the archive" in problems, \
            "the list of the signed programs matches the unsigned ones too:\n" + "\n".join(problems)


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_without_signature_is_the_builds(signed_unpacked, program, tmp_path):
    stripped = tmp_path / "stripped"
    r = release.run(["osslsigncode", "remove-signature", "-in", signed_unpacked / program, "-out", stripped])
    assert r.returncode == 0, f"{program}: remove-signature failed:\n{r.stdout}{r.stderr}"
    assert stripped.read_bytes() == (release.BUILD / program).read_bytes(), \
        f"{program}: the stripped program differs from build/{program}"


def _imports(arch: str, exe: Path) -> list[str]:
    """The import tables as objdump -p prints them."""
    lines, inside = [], False
    for line in release.run([pe.OBJDUMP[arch], "-p", exe]).stdout.splitlines():
        if line.startswith("The Import Tables"):
            inside = True
        elif inside and line.startswith("The "):
            break
        if inside:
            lines.append(line)
    return lines


def _resources(exe: Path, folder: Path) -> dict[str, bytes]:
    folder.mkdir()
    release.run(["wrestool", "-x", "--raw", "-o", folder, exe])
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


# Whether a program has resources to compare (the exes' string table, icon
# and manifest); the custom action's DLL has none.
HAS_RESOURCES = {"x86/graylark.exe": True, "x64/graylark.exe": True, "x86/graylark_msi.dll": False}


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_signing_keeps_imports_and_resources(signed_unpacked, program, tmp_path):
    arch, built, signed = _arch(program), release.BUILD / program, signed_unpacked / program
    assert _imports(arch, built), f"{program}: no import table read"
    assert _imports(arch, signed) == _imports(arch, built), f"{program}: imports differ"
    resources = _resources(built, tmp_path / "built")
    assert bool(resources) == HAS_RESOURCES[program], f"{program}: resources read: {sorted(resources)}"
    assert _resources(signed, tmp_path / "signed") == resources, f"{program}: resources differ"


def test_control_changed_code_fails_verify(signed_dist, signed_unpacked, tmp_path):
    data = bytearray((signed_unpacked / "x64" / "graylark.exe").read_bytes())
    at = pe.read(bytes(data)).section(".text").raw_pointer + 64
    assert data[at] != 0xCC, "the control's byte is already 0xCC"
    data[at] = 0xCC
    tampered = tmp_path / "graylark.exe"
    tampered.write_bytes(data)
    r = _verify(signed_dist, tampered)
    assert r.returncode != 0, "osslsigncode verify accepted a changed program"
    assert "MISMATCH" in r.stdout + r.stderr, f"the failure is not the digest's:\n{(r.stdout + r.stderr)[-2000:]}"


def test_wrong_password_stops_make_dist(signed_dist):
    wrong = signed_dist["wrong"]
    output = wrong["stdout"] + wrong["stderr"]
    assert wrong["status"] != 0, "make dist succeeded with a wrong password"
    assert signed_dist["wrong_archives"] == [], "an archive was left"
    assert re.search(r"signing .* failed", output), f"make dist does not say why:\n{output[-2000:]}"
    assert signed_dist["password_in_wrong"] == [], "a password is in the output"
