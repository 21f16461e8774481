"""The archive's name and README.txt carry VERSION, and say -dirty when the
work tree that make dist ran in is not exactly its commit. make dist runs in
the copy of the work tree that the release tests commit and build once
(work_tree_copy); each case resets the copy to its commit, makes its one
change and runs make dist into its own folder, holding the copy's lock
meanwhile.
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

pytestmark = pytest.mark.release


def test_copy_committed_and_built(work_tree_copy):
    assert work_tree_copy["status"] == 0, f"cannot commit the copy:\n{work_tree_copy['log']}"
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", work_tree_copy["version"]), \
        f"VERSION holds '{work_tree_copy['version']}'"
    assert work_tree_copy["build_failure"] == "", work_tree_copy["build_failure"]


def _touch(tree):
    later = time.time() + 3600
    os.utime(tree / "README.md", (later, later))


def _append(path: Path, text: str):
    with open(path, "a", newline="") as f:
        f.write(text)


def _stage(tree):
    _append(tree / "examples/batch/check.cmd", "rem changed\r\n")
    assert release.git_in_copy(tree, "add", "-A").returncode == 0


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


def _dist_after(work_tree_copy: dict, change, dist_dir: Path) -> dict:
    """make dist in the copy, reset to its commit, after CHANGE."""
    tree = Path(work_tree_copy["tree"])
    with FileLock(f"{tree}.lock"):
        for step in (["reset", "-q", "--hard"], ["clean", "-q", "-f", "-d"]):
            r = release.git_in_copy(tree, *step)
            assert r.returncode == 0, f"cannot reset the copy:\n{r.stderr}"
        change(tree)
        return release.dist(dist_dir, root=tree)


@pytest.mark.parametrize("change,dirty", CHANGES)
def test_version_named(work_tree_copy, tmp_path, change, dirty):
    expected = work_tree_copy["version"] + ("-dirty" if dirty else "")
    made = _dist_after(work_tree_copy, change, tmp_path / "dist")
    assert made["status"] == 0, f"scripts/dist.sh failed:\n{made['stderr'][-3000:]}"
    archive = (made["stdout"].splitlines() or [""])[0]
    assert archive == str(tmp_path / "dist" / f"graylark-{expected}.zip") and Path(archive).is_file(), \
        f"archive '{archive}', expected graylark-{expected}.zip"
    with zipfile.ZipFile(archive) as z:
        readme = z.read("README.txt").decode().replace("\r", "")
    assert readme.startswith(f"Graylark {expected} - "), f"README.txt does not begin with 'Graylark {expected} -'"
    assert f"Built from commit {work_tree_copy['commit']}." in readme, "README.txt does not name the copy's commit"
    if dirty:
        assert "changes that are not in that commit" in readme, "README.txt does not say that the tree was dirty"
    else:
        assert "not in that commit" not in readme, "README.txt says that a clean tree was dirty"


def test_bad_version_stops_make_dist(work_tree_copy, tmp_path):
    dist_dir = tmp_path / "dist-bad"
    made = _dist_after(work_tree_copy, lambda tree: (tree / "VERSION").write_text("next\n"), dist_dir)
    assert made["status"] != 0, "scripts/dist.sh accepted VERSION 'next'"
    assert "VERSION holds 'next'" in made["stderr"], f"dist.sh does not say why:\n{made['stderr']}"
    assert not dist_dir.exists(), f"it left {sorted(p.name for p in dist_dir.iterdir())}"
