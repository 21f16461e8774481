"""The summary of make test (summary.py), run as test-suites.sh runs it, on a
build folder made of small fixtures: ctest's record of failed entries, a
whole JUnit report with a failure and an error, and reports cut off while
they were written, which must name their suite as cut off, not end in a
traceback."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

from harness import summary

FIXTURES = Path(__file__).parent / "fixtures"
SUITES = ["native", "checks", "windows-x86", "wine-tests", "release-tests"]


def _build(tmp_path: Path, statuses: dict[str, str], reports: dict[str, bytes]) -> Path:
    build = tmp_path / "build"
    results = build / "test-results"
    results.mkdir(parents=True)
    for name, status in statuses.items():
        (results / f"{name}.status").write_text(status + "\n")
    for name, data in reports.items():
        (results / f"{name}.xml").write_bytes(data)
    log = build / "native" / "Testing" / "Temporary" / "LastTestsFailed.log"
    log.parent.mkdir(parents=True)
    log.write_text("3:report_test\n7:memory_size_test\n")
    return build


def _summarise(build: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, summary.__file__, "--build", str(build), "--wall", "63", *SUITES],
                          capture_output=True, text=True, timeout=60)


# A report cut off: inside a case, and before its first byte.
CUT_OFF = [
    pytest.param((FIXTURES / "junit-cut-off.xml").read_bytes(), "unclosed token", id="inside_a_case"),
    pytest.param(b"", "no element found", id="empty"),
]


@pytest.mark.parametrize("cut_off,error", CUT_OFF)
def test_failed_run(tmp_path, cut_off, error):
    whole = (FIXTURES / "junit-failure-and-error.xml").read_bytes()
    build = _build(tmp_path, {"native": "1 5", "windows-x86": "0 2", "wine-tests": "1 61", "release-tests": "2 40"},
                   {"wine-tests": whole, "release-tests": cut_off})
    r = _summarise(build)
    assert r.stderr == "" and r.returncode == 1, r.stderr
    xml = build / "test-results" / "release-tests.xml"
    lines = r.stdout.splitlines()
    cut = lines.pop(6)
    assert cut.startswith(f"    cut off: {xml} is not a whole JUnit report ({error}") and \
        cut.endswith("; its cases are unknown"), cut
    assert lines == [
        "",
        "make test: wall time 63 s",
        "  FAILED  native               5 s",
        "    failed: report_test",
        "    failed: memory_size_test",
        "  FAILED  release-tests       40 s",
        "  passed  windows-x86          2 s",
        "  FAILED  wine-tests          61 s",
        "    failure: tests.e2e.test_verdicts::test_verdict[wine8-wined3d-x86-shader_model_2-/p-yes]",
        "    error: tests.e2e.test_dlls::test_no_provider[wine8-dxvk2.6-x64]",
        "  NOT RUN checks: a suite that it needs failed",
    ]


def test_passed_run(tmp_path):
    """A passed suite lists nothing, whatever an older ctest run left behind."""
    build = _build(tmp_path, {name: "0 1" for name in SUITES},
                   {"wine-tests": (FIXTURES / "junit-failure-and-error.xml").read_bytes()})
    r = _summarise(build)
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout.splitlines()[2:] == [f"  passed  {name:<16}     1 s" for name in sorted(SUITES)]
