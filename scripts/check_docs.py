"""The docs check of make test: what the project's Markdown names must exist.

  /usr/bin/python3 -m scripts.check_docs [--root DIR]   (from the project's root)

It reads README.md, docs/*.md and the READMEs of examples/*/, winelab/ and
tests/*/ under DIR (default the project's root) as CommonMark with tables
(markdown-it), and prints one line per missing name, FILE:LINE: WHAT: NAME;
the status is 1 when there is any.

- A link or an image with a relative target must point to a file or folder
  of the repository; a #fragment on a Markdown file (or alone) must be one of
  its headings, by GitHub's anchors (mdit_py_plugins' anchors plugin).
  Links with a scheme (https:, mailto:) are not followed.
- `make TARGET...`, in code spans and in shell blocks (```sh, ```bash,
  ```shell, ```console): every word after make that is neither an option
  nor an assignment (NAME=value) must be a target of the Makefile, as make
  itself lists them (make -p).
- Repository paths, in the same places: every word (quotes and the
  punctuation around it taken off, and a pytest node's ::name after it) is
  taken for one when it contains a '/' or ends in one of SOURCE_SUFFIXES, and
  none of these holds:
    it starts with '/' (the system's, or a switch such as /s) or '-';
    it holds one of : \\ < > $ % * ? { } = ( ) [ ] | ~ (a URL, a Windows
      path or registry key, a drive, a placeholder such as <version>, a
      variable, a glob, an option's value, a call, a test's id);
    it is under build/ (what the build makes, which the tree does not hold);
    it ends in one of BUILT_SUFFIXES (a program, an archive: the tree holds
      their sources).
  Such a path must be a file or folder that git tracks, relative to the
  Markdown file's folder or to the root. Other blocks (```text, ```nsis, ...)
  are not read for paths or targets.
- docs/layout.md must name, as a code span, every folder at the top of the
  tree and directly under src/, tests/ and examples/ (a folder with a tracked
  file).
"""

from __future__ import annotations

import argparse
import os
import posixpath
import re
import subprocess
import sys
import urllib.parse
from pathlib import Path, PurePosixPath

from markdown_it import MarkdownIt
from mdit_py_plugins.anchors import anchors_plugin

ROOT = Path(__file__).resolve().parent.parent
DOC_GLOBS = ("README.md", "docs/*.md", "examples/*/README.md", "winelab/README.md", "tests/*/README.md")
LAYOUT = "docs/layout.md"
# The folders whose own folders the layout names too.
LAYOUT_DEPTH_TWO = ("src", "tests", "examples")

SHELL_BLOCKS = {"sh", "bash", "shell", "console"}
# A bare name (no '/') is a repository path only with one of these.
SOURCE_SUFFIXES = (".md", ".py", ".sh", ".cpp", ".h", ".c", ".cmake", ".json", ".ini", ".wxs", ".nsi",
                   ".iss", ".cmd", ".rc", ".def", ".manifest", ".png", ".ico")
BUILT_SUFFIXES = (".exe", ".dll", ".msi", ".zip", ".map", ".wixobj")
NOT_IN_A_PATH = set(":\\<>$%*?{}=()[]|~")
# Taken off a word's ends: quotes and brackets, and after it a sentence's
# punctuation (a path may begin with a dot: .ci/run).
BEFORE = "\"'`(["
AFTER = "\"'`)],;.:"
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
TARGET = re.compile(r"^[A-Za-z0-9][\w.-]*$")


def markdown() -> MarkdownIt:
    return MarkdownIt("commonmark").enable("table").use(anchors_plugin, min_level=1, max_level=6)


def tracked(root: Path) -> set[str]:
    """Every file that git tracks under root, and every folder that holds one."""
    out = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], check=True, capture_output=True,
                         text=True).stdout
    names: set[str] = set()
    for name in filter(None, out.split("\0")):
        path = PurePosixPath(name)
        names.add(str(path))
        names.update(str(parent) for parent in path.parents if str(parent) != ".")
    return names


def make_targets(root: Path) -> set[str]:
    """The targets of root's Makefile, from make's own data base (-p), which
    expands variables and static pattern rules; nothing is run (-q)."""
    # Not as a part of the make that runs this check: none of its flags or jobs.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    out = subprocess.run(["make", "-C", str(root), "-pRrq", ":"], capture_output=True, text=True,
                         env=env).stdout
    targets: set[str] = set()
    in_files = not_a_target = False
    for line in out.splitlines():
        if line.startswith("# Files"):
            in_files = True
        elif line.startswith("# Not a target"):
            not_a_target = True
        elif in_files and line and not line.startswith(("#", "\t", " ")) and ":" in line:
            head, _, rest = line.partition(":")
            if not rest.startswith("=") and not not_a_target:
                targets.update(head.split())
            not_a_target = False
    return targets


def words(text: str) -> list[str]:
    return [w.lstrip(BEFORE).rstrip(AFTER) for w in text.split()]


def path_named(word: str) -> str | None:
    """The repository path that a word names, or None (the rule above)."""
    word = word.split("::")[0].rstrip("/")
    if not word or word.startswith(("/", "-")) or NOT_IN_A_PATH & set(word):
        return None
    if "/" not in word and not word.endswith(SOURCE_SUFFIXES):
        return None
    if word == "build" or word.startswith("build/") or word.endswith(BUILT_SUFFIXES):
        return None
    return word


def targets_named(text: str) -> list[str]:
    """The targets of each `make` command in a code span or a shell line."""
    out = []
    ws = text.split()
    for i, w in enumerate(ws):
        if w != "make":
            continue
        for arg in ws[i + 1:]:
            if arg.startswith("-") or "=" in arg:
                continue
            if not TARGET.match(arg):
                break
            out.append(arg)
    return out


class Checker:
    def __init__(self, root: Path):
        self.root = root
        self.files = tracked(root)
        self.targets = make_targets(root)
        self.md = markdown()
        self._anchors: dict[str, set[str]] = {}
        # Each finding as it is printed: file:line: what: name.
        self.findings: list[str] = []

    def anchors(self, doc: str) -> set[str]:
        if doc not in self._anchors:
            tokens = self.md.parse((self.root / doc).read_text(encoding="utf-8"))
            self._anchors[doc] = {t.attrs["id"] for t in tokens if t.type == "heading_open"}
        return self._anchors[doc]

    def exists(self, doc: str, path: str) -> str | None:
        """The path as the repository holds it, relative to the doc's folder
        or to the root, or None."""
        for base in (posixpath.dirname(doc), ""):
            name = posixpath.normpath(posixpath.join(base, path))
            if name == "." or name in self.files:
                return name
        return None

    def found(self, doc: str, line: int, what: str, name: str) -> None:
        self.findings.append(f"{doc}:{line}: {what}: {name}")

    def check_code(self, doc: str, line: int, text: str) -> None:
        for target in targets_named(text):
            if target not in self.targets:
                self.found(doc, line, "no such make target", target)
        for word in words(text):
            path = path_named(word)
            if path and not self.exists(doc, path):
                self.found(doc, line, "no such path", path)

    def check_link(self, doc: str, line: int, href: str) -> None:
        if not href or SCHEME.match(href):
            return
        target, _, fragment = urllib.parse.unquote(href).partition("#")
        name = self.exists(doc, target.rstrip("/")) if target else doc
        if name is None:
            self.found(doc, line, "broken link", href)
        elif fragment and name.endswith(".md") and fragment not in self.anchors(name):
            self.found(doc, line, "no such heading", href)

    def check(self, doc: str) -> None:
        for token in self.md.parse((self.root / doc).read_text(encoding="utf-8")):
            if token.type == "fence" and (token.info.split() or [""])[0] in SHELL_BLOCKS:
                for i, text in enumerate(token.content.splitlines()):
                    # A shell comment is prose.
                    command = "" if text.lstrip().startswith("#") else text.split(" #")[0]
                    self.check_code(doc, token.map[0] + 2 + i, command)
            elif token.type == "inline":
                line = token.map[0] + 1
                for child in token.children or []:
                    if child.type in ("softbreak", "hardbreak"):
                        line += 1
                    elif child.type == "code_inline":
                        self.check_code(doc, line, child.content)
                    elif child.type == "link_open":
                        self.check_link(doc, line, child.attrs.get("href", ""))
                    elif child.type == "image":
                        self.check_link(doc, line, child.attrs.get("src", ""))

    def check_layout(self) -> None:
        if LAYOUT not in self.files:
            self.found(LAYOUT, 1, "no such file", LAYOUT)
            return
        named = set()
        for token in self.md.parse((self.root / LAYOUT).read_text(encoding="utf-8")):
            for child in token.children or []:
                if child.type == "code_inline":
                    named.update(w.rstrip("/") for w in words(child.content))
        folders = set()
        for name in self.files:
            parts = PurePosixPath(name).parts
            if len(parts) > 1:
                folders.add(parts[0])
            if len(parts) > 2 and parts[0] in LAYOUT_DEPTH_TWO:
                folders.add(f"{parts[0]}/{parts[1]}")
        for folder in sorted(folders - named):
            self.found(LAYOUT, 1, "folder not in the layout", folder + "/")


def docs(root: Path) -> list[str]:
    return sorted({str(p.relative_to(root)) for pattern in DOC_GLOBS for p in root.glob(pattern)})


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=ROOT)
    root = parser.parse_args(argv).root.resolve()
    checker = Checker(root)
    names = docs(root)
    for doc in names:
        checker.check(doc)
    checker.check_layout()
    for finding in checker.findings:
        print(finding)
    if checker.findings:
        return 1
    print(f"check_docs: {len(names)} files: every path, make target, link and folder they name is there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
