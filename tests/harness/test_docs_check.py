"""The docs check of make test (scripts/check_docs.py), run as make test runs
it, on a small tree of its own (fixtures/docs_check, made a git work tree
here): it must name each made-up path, make target, link, heading and folder
left out of the layout by its file and line, in code spans, tables and shell
blocks alike, and take none of the fixture's other words for a path (a
switch, a Windows path, a URL, a build's product, a placeholder, a glob, an
option's value, a test's id, a comment, a text block)."""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

FIXTURE = Path(__file__).parent / "fixtures" / "docs_check"
ROOT = Path(__file__).resolve().parents[2]

EXPECTED = [
    "README.md:15: no such path: src/core/made-up.txt",
    "README.md:16: no such make target: no-such-target",
    "README.md:17: broken link: docs/none.md",
    "README.md:18: no such heading: docs/guide.md#no-such-heading",
    "README.md:22: no such path: made-up.py",
    "README.md:26: no such make target: no-such-target-in-a-block",
    "README.md:26: no such path: src/core/made-up-in-a-block.txt",
    "docs/layout.md:1: folder not in the layout: tests/unit/",
]


def test_docs_check_names_each_fault_and_nothing_else(tmp_path: Path) -> None:
    tree = tmp_path / "tree"
    shutil.copytree(FIXTURE, tree)
    subprocess.run(["git", "init", "-q", str(tree)], check=True)
    subprocess.run(["git", "-C", str(tree), "add", "-A"], check=True)

    run = subprocess.run([sys.executable, "-m", "scripts.check_docs", "--root", str(tree)], cwd=ROOT,
                         capture_output=True, text=True, timeout=60)

    assert run.stderr == ""
    assert run.stdout.splitlines() == EXPECTED
    assert run.returncode == 1
