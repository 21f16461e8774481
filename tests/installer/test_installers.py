"""The installer examples under Wine: the NSIS script (examples/nsis, built
with makensis) and the Inno Setup script (examples/inno, built with ISCC),
one test for both kinds, and the batch script (examples/batch) under Wine's
cmd.

Around the real graylark.exe, where an installer's own part can differ
(cases.client_rows, which argues it): on one Direct3D 9 per Wine and arch,
the machines of each branch that the examples take (every requirement met,
a failing requirement, no diagnostics provider) and DXVK's abort on one
stack; the example must pass the settings on, read the program's verdict (or
the platform's own end of it) and take its branch. The verdict of every
machine on every stack is test_verdict's. Around a stand-in that exits with
any code asked for (tests/installer/fixtures/exit_code_standin.cpp): every
branch, the name of every bit, -1 as each example reads it, codes that are
no verdict. NSIS and Inno Setup read those in their own 32-bit process,
whatever the program's arch: their tables run once (stacks.ONE_STACK);
check.cmd is read by a cmd of its caller's arch, and how each example
starts the program depends on the program's arch: those run on both
(stacks.ONE_D3D9).

A silent installer's case checks its whole result file (/RESULT: what it
received and which branch it took) and its own exit code; a silent run that
showed a box would wait for it and fail by the launcher's bound. Not silent,
the message-box helper reads the installer's box and presses OK.
"""

import re

import pytest

from winelab import oracles, paths, runs, stacks
from harness import cases, installers
from harness.installers import KINDS, STANDIN_CODES, STOPPING_BRANCHES

# How a program of either arch is started, and check.cmd (a cmd of the caller's arch).
PER_ARCH = stacks.ONE_D3D9
# What the 32-bit installers make of a code: the program's arch cannot matter.
ONCE = stacks.ONE_STACK

# Codes for runs without /RESULT, where the installer's exit code alone tells the branch.
NO_RESULT_CODES = [("0x00000000", "go-on"), ("0x000000C0", "unmet"), ("0xFFFFFFFF", "no-directx")]

# A value that the environment must carry to the program unchanged.
PROBE = "a value; with blanks, and WINE-like=signs"


# The programs that the installers are built around.
PROGRAMS = {"graylark": paths.graylark, "standin": installers.standin}


@pytest.fixture(scope="session")
def installer_builds(run_dir):
    """The run's installers by kind, program and arch, each built once, when
    a case first needs it; a build that failed errors every later case that
    needs it with the same error (runs.PerRun)."""
    return runs.PerRun(run_dir / "installers")


@pytest.fixture
def built(wine, installer_builds):
    """built(kind, name): the run's installer of KIND around the program
    NAME ("graylark", "standin") of the case's arch (ISCC runs in the session
    of the case that first needs it)."""
    def get(kind, name):
        def build(folder):
            return installers.build(kind, folder / "graylark-check-setup.exe", PROGRAMS[name](wine.arch), wine)
        return installer_builds.get(f"{kind}-{name}-{wine.arch}", build)
    return get


def _run(wine, setup, folder, machine=None, env=None, silent=True):
    """Runs an installer (installers.Setup) with its result file in FOLDER
    (None: no /RESULT); not silent, the helper reads its box and presses OK."""
    args = installers.SILENT[setup.kind] if silent else []
    if folder is not None:
        args = [*args, f"/RESULT={wine.winpath(folder / 'result.txt')}"]
    press = None if silent else runs.Press("ok", installers.CAPTIONS[setup.kind])
    r = wine.launch(setup.path, *args, machine=machine, env=env, press=press)
    runs.check_ended(r)
    return r


def _expect_run(r, tmp_path, kind, read_as, branch, names):
    assert installers.read_lines(tmp_path / "result.txt") == installers.expected_result(read_as, branch, names), \
        r.describe()
    assert r.exit_code == installers.installer_exit_code(kind, branch), r.describe()


def _run_answer(r, kind, code) -> dict:
    """What an installer's run shows when the program gave CODE: its result
    file, its exit code and (not silent) its box."""
    read_as, branch, names = installers.reading(code)
    answer = {"result file": installers.expected_result(read_as, branch, names),
              "exit code": installers.installer_exit_code(kind, branch)}
    if r.helper_status is not None:
        answer["box"] = installers.error_box(installers.box_text(branch, names))
    return answer


def _expect_machine_run(r, tmp_path, kind, stack, machine):
    """The run around the real program on a machine: the mended platform's
    answer; a platform fault's answer of today is its PlatformFault."""
    settings = stack.machine(machine)
    shown = {"result file": installers.read_lines(tmp_path / "result.txt"), "exit code": r.exit_code}
    if r.helper_status is not None:
        shown["box"] = r.box.lines if r.box else None
    want = _run_answer(r, kind, oracles.silent_exit_code(machine, settings))
    today = _run_answer(r, kind, settings.todo.exit_code) if settings.todo else None
    cases.check_answer(f"{stack.id}, {machine}, {kind}", shown, want, settings.todo, today, detail=r.describe())


def _standin_start_env(tmp_path):
    """The stand-in records how it was started, in the case's folder, and exits with 0."""
    return {"STANDIN_LOG": paths.winpath(tmp_path / "standin.log"), "STANDIN_PROBE": PROBE,
            "STANDIN_EXIT_CODE": "0"}


def _standin_command_line(tmp_path, r):
    """The command line in the stand-in's log, once the probe value is seen to have reached it."""
    log = installers.read_lines(tmp_path / "standin.log")
    assert log is not None, "the stand-in wrote no log: it did not run, or did not get STANDIN_LOG\n" + r.describe()
    assert f"probe={PROBE}" in log, f"the environment did not reach the program: {log}"
    lines = [line[len("command_line="):] for line in log if line.startswith("command_line=")]
    assert len(lines) == 1, log
    return lines[0]


# --- the installers around the real program ------------------------------------

@pytest.mark.parametrize("stack,machine,kind", cases.client_rows(KINDS))
def test_machine(stack, machine, kind, wine, built, tmp_path):
    r = _run(wine, built(kind, "graylark"), tmp_path, machine=machine)
    _expect_machine_run(r, tmp_path, kind, stack, machine)


@pytest.mark.parametrize("stack,machine,kind", cases.client_rows(KINDS, branches=STOPPING_BRANCHES, platform_end=False))
def test_message_box(stack, machine, kind, wine, built, tmp_path):
    """The box that an installer author's users see on a machine that stops the installer."""
    r = _run(wine, built(kind, "graylark"), tmp_path, machine=machine, silent=False)
    assert r.box is not None, r.describe()
    _expect_machine_run(r, tmp_path, kind, stack, machine)


@pytest.mark.parametrize("stack,kind,damage", cases.by_stack(PER_ARCH, KINDS, [
    pytest.param(installers.truncated, id="truncated"), pytest.param(installers.not_a_program, id="not_a_program")]))
def test_broken_package(stack, kind, damage, wine, tmp_path):
    """A packaged graylark.exe that cannot start: the installer must see that
    it did not start rather than read a code."""
    program = tmp_path / "graylark.exe"
    program.write_bytes(damage(stack.arch))
    setup = installers.build(kind, tmp_path / "setup-broken.exe", program, wine)
    r = _run(wine, setup, tmp_path)
    assert installers.read_lines(tmp_path / "result.txt") == ["started=no", "branch=check-failed"], r.describe()
    assert r.exit_code == installers.installer_exit_code(kind, "check-failed"), r.describe()


# --- the installers around the stand-in ----------------------------------------

@pytest.mark.parametrize("stack,kind,code,read_as,branch,names", cases.by_stack(ONCE, KINDS, STANDIN_CODES))
def test_standin_code(stack, kind, code, read_as, branch, names, wine, built, tmp_path):
    r = _run(wine, built(kind, "standin"), tmp_path, env={"STANDIN_EXIT_CODE": code})
    _expect_run(r, tmp_path, kind, read_as, branch, names)


@pytest.mark.parametrize("stack,kind,code,branch", cases.by_stack(ONCE, KINDS, [
    pytest.param(code, branch, id=code) for code, branch in NO_RESULT_CODES]))
def test_without_result(stack, kind, code, branch, wine, built, tmp_path):
    """Without /RESULT the exit code alone tells the branch (NSIS: looking for
    the missing option sets the error flag, which is no failed start)."""
    r = _run(wine, built(kind, "standin"), None, env={"STANDIN_EXIT_CODE": code})
    assert r.exit_code == installers.installer_exit_code(kind, branch), r.describe()


@pytest.mark.parametrize("stack,kind", cases.by_stack(ONCE, KINDS))
def test_slow_program_box(stack, kind, wine, built, tmp_path):
    """A program that takes 5 s: the installer shows a window of its own with
    its caption while it waits (Inno Setup's); the box that follows is read
    and pressed, however long it takes."""
    r = _run(wine, built(kind, "standin"), tmp_path,
             env={"STANDIN_EXIT_CODE": "0xC0", "STANDIN_DELAY_MS": "5000"}, silent=False)
    names = "VertexShaderBelow30 PixelShaderBelow30"
    runs.check_box(r, installers.error_box(installers.box_text("unmet", names)))
    _expect_run(r, tmp_path, kind, 192, "unmet", names)


@pytest.mark.parametrize("stack,kind", cases.by_stack(PER_ARCH, KINDS))
def test_program_start(stack, kind, wine, built, tmp_path):
    """The program runs from a temporary folder of the installer's, with /s
    exactly and the environment of the installer's start; the folder is gone
    once the installer has ended (Inno Setup's loader starts Setup proper as
    a process of its own, which must hand the environment on as well)."""
    r = _run(wine, built(kind, "standin"), tmp_path, env=_standin_start_env(tmp_path))
    _expect_run(r, tmp_path, kind, 0, "go-on", "")
    line = _standin_command_line(tmp_path, r)
    m = re.fullmatch(r'"([A-Za-z]:\\[^"]*\\' + installers.TEMP_FOLDER[kind] + r')\\graylark\.exe" /s', line)
    assert m, f'command line [{line}], expected "...\\<{installers.TEMP_FOLDER[kind]}>\\graylark.exe" /s'
    folder = wine.unix_path(m.group(1))
    assert not folder.exists(), f"the installer left {folder} behind"


# --- the batch example ----------------------------------------------------------

def _run_batch(wine, tmp_path, program, machine=None, env=None):
    """check.cmd under Wine's cmd, from a folder of its own in which PROGRAM
    (unless None) is graylark.exe; its status and its output's lines."""
    package = tmp_path / "package"
    package.mkdir()
    (package / "check.cmd").write_bytes(installers.BATCH_SCRIPT.read_bytes())
    if program is not None:
        (package / "graylark.exe").write_bytes(program.read_bytes())
    r = wine.run_console(["cmd", "/c", wine.winpath(package / "check.cmd")], machine=machine, env=env)
    return r, r.stdout.replace("\r", "").splitlines()


@pytest.mark.parametrize("stack,machine", cases.client_rows())
def test_batch_machine(stack, machine, wine, tmp_path):
    """The settings reach graylark.exe through cmd and start."""
    r, out = _run_batch(wine, tmp_path, wine.graylark, machine=machine)
    settings = stack.machine(machine)

    def answer(code):
        read_as, branch, names = installers.reading(code)
        return {"output": installers.expected_batch(read_as, branch, names),
                "status": installers.BRANCH_STATUS[branch]}

    cases.check_answer(f"{stack.id}, {machine}, check.cmd", {"output": out, "status": r.status},
                       answer(oracles.silent_exit_code(machine, settings)), settings.todo,
                       answer(settings.todo.exit_code) if settings.todo else None, detail=r.describe())


@pytest.mark.parametrize("stack", cases.by_stack(PER_ARCH))
def test_batch_without_program(stack, wine, tmp_path):
    r, out = _run_batch(wine, tmp_path, None)
    assert out == ["graylark.exe was not found next to this script."], r.describe()
    assert r.status == 3, r.describe()


@pytest.mark.parametrize("stack,code,read_as,branch,names", cases.by_stack(PER_ARCH, STANDIN_CODES))
def test_batch_standin_code(stack, code, read_as, branch, names, wine, tmp_path):
    r, out = _run_batch(wine, tmp_path, installers.standin(stack.arch), env={"STANDIN_EXIT_CODE": code})
    assert out == installers.expected_batch(read_as, branch, names), r.describe()
    assert r.status == installers.BRANCH_STATUS[branch], r.describe()


@pytest.mark.parametrize("stack", cases.by_stack(PER_ARCH))
def test_batch_program_start(stack, wine, tmp_path):
    """The program runs from the script's folder, with /s and the caller's environment."""
    r, out = _run_batch(wine, tmp_path, installers.standin(stack.arch), env=_standin_start_env(tmp_path))
    assert r.status == 0, r.describe()
    assert out == installers.expected_batch(0, "go-on", ""), r.describe()
    assert _standin_command_line(tmp_path, r) == runs.command_line(tmp_path / "package" / "graylark.exe", "/s")
