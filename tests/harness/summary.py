"""The summary of make test (scripts/test-suites.sh), once its suites have
ended: each suite's status and wall time, as scripts/suite.sh recorded them
in build/test-results/NAME.status, and for a failed suite its failed
entries, from ctest's record of its last run and from pytest's JUnit report
(build/test-results/NAME.xml). A report that ends before it is whole (a run
cut off while pytest wrote it) names its suite as cut off.

    summary.py --build BUILD --wall SECONDS SUITE...

Exits 1 when a suite failed, was cut off or never ran. Standard library only:
it runs with Debian's /usr/bin/python3 and imports nothing of the harness.
"""

from __future__ import annotations

import argparse
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def ctest_log(build: Path, suite: str) -> Path | None:
    """ctest's list of the failed entries of its last run in a suite's build."""
    if suite == "native":
        return build / "native" / "Testing" / "Temporary" / "LastTestsFailed.log"
    if suite.startswith("windows-"):
        return build / suite.removeprefix("windows-") / "Testing" / "Temporary" / "LastTestsFailed.log"
    return None


def ctest_failures(log: Path) -> list[str]:
    """'12:name' lines: the failed entries, by name."""
    return [f"failed: {line.split(':', 1)[-1]}" for line in log.read_text(errors="replace").splitlines()
            if line.strip()]


def junit_failures(xml: Path) -> list[str]:
    """The failed and erred cases of a JUnit report; one cut-off line when
    the report cannot be read whole."""
    try:
        root = ET.parse(xml).getroot()
    except ET.ParseError as e:
        return [f"cut off: {xml} is not a whole JUnit report ({e}); its cases are unknown"]
    return [f"{kind}: {case.get('classname')}::{case.get('name')}"
            for case in root.iter("testcase") for kind in ("failure", "error") if case.find(kind) is not None]


def failed_entries(build: Path, results: Path, suite: str) -> list[str]:
    log = ctest_log(build, suite)
    entries = ctest_failures(log) if log and log.is_file() else []
    xml = results / f"{suite}.xml"
    if xml.is_file():
        entries += junit_failures(xml)
    return entries


def summary(build: Path, wall: int, suites: list[str]) -> tuple[list[str], bool]:
    """The summary's lines, and whether every suite passed."""
    results = build / "test-results"
    lines = ["", f"make test: wall time {wall} s"]
    passed = True
    for status_file in sorted(results.glob("*.status")):
        name = status_file.stem
        fields = status_file.read_text().split()
        status, seconds = (int(fields[0]), fields[1]) if len(fields) == 2 and fields[0].isdigit() else (None, "?")
        if status == 0:
            lines.append(f"  passed  {name:<16} {seconds:>5} s")
            continue
        passed = False
        if status is None:
            lines.append(f"  CUT OFF {name}: its status was not recorded whole")
        else:
            lines.append(f"  FAILED  {name:<16} {seconds:>5} s")
        lines += [f"    {entry}" for entry in failed_entries(build, results, name)]
    for suite in suites:
        if not (results / f"{suite}.status").is_file():
            passed = False
            lines.append(f"  NOT RUN {suite}: a suite that it needs failed")
    return lines, passed


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True, help="the build folder, with test-results/")
    parser.add_argument("--wall", type=int, required=True, help="the wall time of the whole run, in seconds")
    parser.add_argument("suites", nargs="*", help="the suites that the run asked for")
    args = parser.parse_args(argv)
    lines, passed = summary(args.build, args.wall, args.suites)
    print("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
