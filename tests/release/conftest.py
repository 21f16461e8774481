"""The products that the release tests read, each made once per run by the
first worker that asks (tests/harness/release.py `once`): the archive of
make dist, unpacked; the components of the two links; the signed archive,
made with a throwaway certificate whose private parts are gone once the
signed runs of make dist are made.

The release tests need both presets built (build/x86, build/x64); they run
beside the other Wine tests, selected by the mark `release`.
"""

from __future__ import annotations

import re
import secrets
import shutil
import tempfile
import zipfile
from pathlib import Path

import pytest

from harness import release
from winelab.stacks import ARCHES


def pytest_configure(config):
    config.addinivalue_line("markers", "release: the tests of the release archive (tests/release); "
                            "they need both presets built")


def _unpack(archive: str, folder: Path) -> str:
    if not archive.endswith(".zip") or not Path(archive).is_file():
        return ""
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
    return str(folder)


@pytest.fixture(scope="session")
def unsigned_dist(run_dir) -> dict:
    """make dist as a user runs it: its output, the archive unpacked, and
    the version and commit that it must name."""
    def make(folder):
        out = release.dist(folder / "dist")
        archive = (out["stdout"].splitlines() or [""])[0]
        return {**out, **release.commit_facts(), "dist_dir": str(folder / "dist"), "archive": archive,
                "unpacked": _unpack(archive, folder / "unpacked")}
    return release.once(run_dir, "dist", make)


def unpacked_of(made: dict, unpacked: str) -> Path:
    """The unpacked archive of a run of make dist, which must have made one."""
    if not unpacked:
        pytest.fail(f"make dist made no archive to read:\n{made['stdout']}\n{made['stderr']}", pytrace=False)
    return Path(unpacked)


@pytest.fixture(scope="session")
def unpacked(unsigned_dist) -> Path:
    return unpacked_of(unsigned_dist, unsigned_dist["unpacked"])


@pytest.fixture(scope="session")
def work_tree_copy(run_dir) -> dict:
    """The work tree copied to another directory, with a path of another
    length, committed there as one commit of a repository of its own, and
    each shipped program built there with its preset: one build that shows
    the same bytes elsewhere (test_release_same_bytes) and that make dist
    then runs in (test_release_version). The programs as first built are
    kept beside the copy, since the version's cases change and rebuild it."""
    def make(folder):
        tree = folder / "elsewhere" / "with-a-longer-path" / "graylark-copy"
        tree.mkdir(parents=True)
        release.copy_work_tree(tree)
        log, status = "", 0
        for step in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "the work tree"]):
            r = release.git_in_copy(tree, *step)
            log += r.stdout + r.stderr
            status = status or r.returncode
        built = ""
        for arch in ARCHES:
            targets = [Path(p).stem for p in release.PROGRAMS if p.split("/")[0] == arch]
            for step in (["cmake", "--preset", arch], ["cmake", "--build", "--preset", arch, "--target", *targets]):
                r = release.run(step, cwd=tree)
                if r.returncode != 0:
                    built = built or f"{' '.join(step)}:\n{(r.stdout + r.stderr)[-3000:]}"
        first = folder / "first-build"
        for program in release.PROGRAMS:
            if (tree / "build" / program).is_file():
                (first / program).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(tree / "build" / program, first / program)
        return {"tree": str(tree), "status": status, "log": log, "build_failure": built, "first_build": str(first),
                "commit": release.git_in_copy(tree, "rev-parse", "HEAD").stdout.strip(),
                "version": re.sub(r"\s", "", (tree / "VERSION").read_text())}
    return release.once(run_dir, "work-tree-copy", make)


@pytest.fixture(scope="session")
def link_components(run_dir) -> dict:
    """The components that scripts/third_party.py finds in the links of the
    programs, as make dist finds them."""
    def make(folder):
        out = folder / "components.tsv"
        r = release.link_components(out, release.program_links())
        return {"status": r.returncode, "stderr": r.stderr, "path": str(out)}
    return release.once(run_dir, "components", make)


@pytest.fixture(scope="session")
def components_file(link_components) -> Path:
    if link_components["status"] != 0:
        pytest.fail(f"third_party.py attribute failed:\n{link_components['stderr']}", pytrace=False)
    return Path(link_components["path"])


# --- the signed archive ---------------------------------------------------------------

SIGN_URL = "https://graylark.example/"


def _certificate(keys: Path) -> tuple[int, str]:
    """A certificate authority of this run's own, and a code-signing
    certificate that it issued, with its key, in a PKCS#12 file under a
    random password (in the file `password`)."""
    (keys / "password").write_text(secrets.token_hex(24) + "\n")
    (keys / "wrong-password").write_text(secrets.token_hex(24) + "\n")
    (keys / "publisher.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=codeSigning\n")
    steps = [
        ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=Graylark Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "publisher.key", "-out", "publisher.csr",
         "-subj", "/CN=Graylark Test Publisher"],
        ["x509", "-req", "-in", "publisher.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-days", "2", "-extfile", "publisher.ext", "-out", "publisher.pem"],
        ["pkcs12", "-export", "-inkey", "publisher.key", "-in", "publisher.pem", "-certfile", "ca.pem",
         "-passout", "file:password", "-out", "publisher.p12"],
    ]
    log = ""
    for step in steps:
        r = release.run(["openssl", *step], cwd=keys)
        log += r.stdout + r.stderr
        if r.returncode != 0:
            return r.returncode, log
    return 0, log


def _make_dist(dist_dir: Path, keys: Path, password_file: str, out: Path) -> dict:
    """make dist as a publisher runs it from a shell: no make above it."""
    r = release.run(["make", "-C", release.ROOT, "--no-print-directory", "dist", f"DIST_DIR={dist_dir}",
                     f"SIGN_PKCS12={keys / 'publisher.p12'}", f"SIGN_PASSWORD_FILE={keys / password_file}",
                     f"SIGN_URL={SIGN_URL}"], env=dict.fromkeys(("MAKEFLAGS", "MFLAGS", "MAKELEVEL")))
    out.write_text(r.stdout + r.stderr)
    return {"status": r.returncode, "stdout": r.stdout, "stderr": r.stderr, "out": str(out)}


def _holding(needles: list[bytes], places: list[Path]) -> list[str]:
    """The files under PLACES that hold any of NEEDLES."""
    files = [f for p in places if p.exists() for f in ([p] if p.is_file() else sorted(p.rglob("*")))]
    return [str(f) for f in files if f.is_file() and any(n in f.read_bytes() for n in needles)]


@pytest.fixture(scope="session")
def signed_dist(run_dir) -> dict:
    """make dist with the publisher's certificate, and again with a wrong
    password; where the passwords show up is found before they are removed."""
    def make(folder):
        keys = Path(tempfile.mkdtemp(prefix="graylark-keys-"))
        try:
            status, log = _certificate(keys)
            signed = _make_dist(folder / "dist", keys, "password", folder / "make.out")
            facts = release.commit_facts()
            wrong = _make_dist(folder / "wrong-password", keys, "wrong-password", folder / "wrong.out")
            archive = next((line for line in signed["stdout"].splitlines() if line.endswith(".zip")), "")
            unpacked = _unpack(archive, folder / "unpacked")
            password, wrong_password = ((keys / f).read_text().strip().encode()
                                        for f in ("password", "wrong-password"))
            if status == 0:
                shutil.copy(keys / "ca.pem", folder / "ca.pem")
            shown = [folder / "make.out", folder / "unpacked"] + ([Path(archive)] if archive else [])
            return {
                **facts, "certificate_status": status, "certificate_log": log[-3000:],
                "make": signed, "wrong": wrong, "dist_dir": str(folder / "dist"), "archive": archive,
                "unpacked": unpacked,
                "ca": str(folder / "ca.pem"),
                "password_in": _holding([password], shown),
                "wrong_archives": [str(p) for p in (folder / "wrong-password").rglob("*.zip")],
                "password_in_wrong": _holding([password, wrong_password], [folder / "wrong.out"]),
            }
        finally:
            shutil.rmtree(keys, ignore_errors=True)
    return release.once(run_dir, "signed", make)


@pytest.fixture(scope="session")
def signed_unpacked(signed_dist) -> Path:
    return unpacked_of(signed_dist["make"], signed_dist["unpacked"])
