"""The archive's name and README.txt carry VERSION, and say -dirty when the
work tree that make dist ran in is not exactly its commit. make dist runs in
a copy of the work tree, committed there as it is and built once (a product
of the run); each case resets the copy to its commit, makes its one change
and runs make dist into its own folder, holding the copy's lock meanwhile.
"""

from __future__ import annotations

import os
import re
import time
import zipfile
from pathlib import Path

import pytest
from filelock import FileLock

from harness import release
from winelab.stacks import ARCHES

pytestmark = pytest.mark.release


def _in_copy(tree: Path, *args: str):
    return release.run(["git", "-C", tree, "-c", "user.name=graylark-test", "-c", "user.email=test@graylark.invalid",
                        "-c", "commit.gpgsign=false", *args])


@pytest.fixture(scope="session")
def version_copy(run_dir) -> dict:
    """The work tree, copied, committed as one commit of a repository of its
    own, and both presets built there."""
    def make(folder):
        tree = folder / "tree"
        tree.mkdir()
        release.copy_work_tree(tree)
        log, status = "", 0
        for step in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "the work tree"]):
            r = _in_copy(tree, *step)
            log += r.stdout + r.stderr
            status = status or r.returncode
        built = ""
        for preset in ARCHES:
            for step in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset, "--target", "graylark"]):
                r = release.run(step, cwd=tree)
                if r.returncode != 0:
                    built = built or f"{' '.join(step)}:\n{(r.stdout + r.stderr)[-3000:]}"
        return {"tree": str(tree), "status": status, "log": log, "build_failure": built,
                "commit": _in_copy(tree, "rev-parse", "HEAD").stdout.strip(),
                "version": re.sub(r"\s", "", (tree / "VERSION").read_text())}
    return release.once(run_dir, "version-copy", make)


def test_copy_committed_and_built(version_copy):
    assert version_copy["status"] == 0, f"cannot commit the copy:\n{version_copy['log']}"
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version_copy["version"]), \
        f"VERSION holds '{version_copy['version']}'"
    assert version_copy["build_failure"] == "", version_copy["build_failure"]


def _touch(tree):
    later = time.time() + 3600
    os.utime(tree / "README.md", (later, later))


def _append(path: Path, text: str):
    with open(path, "a", newline="") as f:
        f.write(text)


def _stage(tree):
    _append(tree / "examples/batch/check.cmd", "rem changed\r\n")
    assert _in_copy(tree, "add", "-A").returncode == 0


# What each case changes in the copy, from its commit, and whether the version must then be -dirty.
CHANGES = [
    pytest.param(lambda tree: None, False, id="the_commit_itself"),
    pytest.param(_touch, False, id="a_tracked_files_time_alone"),
    pytest.param(lambda tree: _append(tree / "src/shell/main.cpp", "// changed\n"), True,
                 id="a_tracked_file_that_the_build_reads"),
    pytest.param(lambda tree: _append(tree / "examples/batch/check.cmd", "rem changed\r\n"), True,
                 id="a_tracked_file_in_examples_changed"),
    pytest.param(_stage, True, id="the_same_change_staged"),
    pytest.param(lambda tree: (tree / "README.md").unlink(), True, id="a_tracked_file_deleted"),
    pytest.param(lambda tree: _append(tree / "examples/batch/new.txt", "new\r\n"), True,
                 id="a_new_file_in_examples_which_is_shipped"),
    pytest.param(lambda tree: _append(tree / "notes.txt", "new\n"), False,
                 id="a_new_file_elsewhere_which_is_not_shipped"),
]


def _dist_after(version_copy: dict, change, dist_dir: Path) -> dict:
    """make dist in the copy, reset to its commit, after CHANGE."""
    tree = Path(version_copy["tree"])
    with FileLock(f"{tree}.lock"):
        for step in (["reset", "-q", "--hard"], ["clean", "-q", "-f", "-d"]):
            r = _in_copy(tree, *step)
            assert r.returncode == 0, f"cannot reset the copy:\n{r.stderr}"
        change(tree)
        return release.dist(dist_dir, root=tree)


@pytest.mark.parametrize("change,dirty", CHANGES)
def test_version_named(version_copy, tmp_path, change, dirty):
    expected = version_copy["version"] + ("-dirty" if dirty else "")
    made = _dist_after(version_copy, change, tmp_path / "dist")
    assert made["status"] == 0, f"scripts/dist.sh failed:\n{made['stderr'][-3000:]}"
    archive = (made["stdout"].splitlines() or [""])[0]
    assert archive == str(tmp_path / "dist" / f"graylark-{expected}.zip") and Path(archive).is_file(), \
        f"archive '{archive}', expected graylark-{expected}.zip"
    with zipfile.ZipFile(archive) as z:
        readme = z.read("README.txt").decode().replace("\r", "")
    assert readme.startswith(f"Graylark {expected} - "), f"README.txt does not begin with 'Graylark {expected} -'"
    assert f"Built from commit {version_copy['commit']}." in readme, "README.txt does not name the copy's commit"
    if dirty:
        assert "changes that are not in that commit" in readme, "README.txt does not say that the tree was dirty"
    else:
        assert "not in that commit" not in readme, "README.txt says that a clean tree was dirty"


def test_bad_version_stops_make_dist(version_copy, tmp_path):
    dist_dir = tmp_path / "dist-bad"
    made = _dist_after(version_copy, lambda tree: (tree / "VERSION").write_text("next\n"), dist_dir)
    assert made["status"] != 0, "scripts/dist.sh accepted VERSION 'next'"
    assert "VERSION holds 'next'" in made["stderr"], f"dist.sh does not say why:\n{made['stderr']}"
    assert not dist_dir.exists(), f"it left {sorted(p.name for p in dist_dir.iterdir())}"
