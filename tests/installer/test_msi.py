"""The Windows Installer examples under Wine's msiexec: graylark-check.wxs
(the custom action graylark_msi.dll stores graylark.exe's exit code in
GRAYLARK_RESULT) and graylark-gate.wxs (graylark.exe /p as an exe action),
each built by examples/msi/build.sh with wixl and msibuild.

Every case builds its own package (a ProductCode of its own), installs it
into its own folder and removes it again (tests/harness/msi.py), and checks
msiexec's exit code, GRAYLARK_RESULT, the action's lines in the verbose log
and the action's own return there ("Return value 3." for a failure), the
files installed (or rolled back) and whether the product was registered (its
removal by ProductCode ends with 0, or with 1605). The action's own return
is checked because the package's launch conditions refuse an unset
GRAYLARK_RESULT anyway: msiexec's status alone would not show an action
that wrongly succeeds.

The action's flow and each of its failure branches are tested natively
(tests/native/relay_verdict_test.cpp); these rows keep what only a real
msiexec shows: the package's tables and conditions, the box under /p, the
private folder, the planted DLLs, a temp folder too long for the copy, and
the cleanup after a program that crashed.

Where Wine's msiexec answers otherwise than Windows, the row asserts
Windows' answer and is a strict xfail naming Wine, declared with the Wine
release in the stacks table (WineRelease.msiexec): only Wine's known answer
raises PlatformFault, and any other answer is a plain failure.

Around the real graylark.exe the check package runs where its own part can
differ (cases.client_rows, which argues it): one Direct3D 9 per Wine and
arch, a machine of each branch that it takes, and DXVK's abort on one stack;
the verdict of every machine on every stack is test_verdict's. The
stand-in's codes, the broken packages, the gate and the planted DLLs run on
both arches (stacks.ONE_D3D9): msiexec is a program of its caller's arch,
which evaluates the package's conditions and starts the gate's program.
"""

import shutil
from pathlib import Path

import pytest

from winelab import oracles, paths, pe, runs, stacks
from harness import cases, installers, msi
from harness.installers import STANDIN_CODES, STOPPING_BRANCHES

# The stand-in's tables, the broken packages and the planted DLLs: msiexec
# is a program of its caller's arch, which reads the package's tables and
# starts the gate's program of either arch.
STANDIN_STACKS = stacks.ONE_D3D9


def wine_fault(situation: str, stack) -> list:
    """The strict xfail of a row that meets SITUATION where STACK's msiexec
    answers otherwise than Windows (stacks.WineRelease.msiexec)."""
    todo = stack.wine.msiexec_fault(situation)
    return [cases.todo_mark(stack, todo)] if todo else []


def with_wine_fault(row, situation: str):
    """ROW (its first value the stack), marked with the strict xfail of
    SITUATION where the stack's msiexec answers otherwise than Windows."""
    return pytest.param(*row.values, marks=[*row.marks, *wine_fault(situation, row.values[0])], id=row.id)


def check_status(got: int, expected: int, situation: str | None, stack, run) -> None:
    """msiexec ended with EXPECTED (Windows' answer); the known answer of
    STACK's msiexec in SITUATION raises PlatformFault."""
    todo = stack.wine.msiexec_fault(situation) if situation else None
    cases.check_answer("msiexec's status", got, expected, todo, todo and todo.exit_code, detail=run.describe())


def _is_verdict(code: int) -> bool:
    """The action relays only the program's own answers: 0, -1 and the sets
    of the check's bits; any other code fails the install."""
    return installers.reading(code)[1] != "check-failed"


def check_action_failed(r: msi.Install, stack, action: str = "RunGraylark") -> None:
    """The log gives ACTION's own return as a failure (3); the known answer
    of STACK's msiexec there raises PlatformFault. Checked last in a row:
    the row's other checks have run by then."""
    todo = stack.wine.msiexec_fault("failed_action_logged")
    cases.check_answer(f"{action}'s return values in the log", tuple(r.action_returns(action)), (3,), todo,
                       todo and (todo.exit_code,), detail=r.describe())


def _failing_rows_marked(rows: list, fails) -> list:
    """ROWS, each whose values FAILS takes for a failing action marked with its
    stack's fault in the log's return value (failed_action_logged)."""
    return [with_wine_fault(row, "failed_action_logged") if fails(*row.values) else row for row in rows]


def expect_check(r: msi.Install, code: int, stack, switch: str = "/s", ignore: bool = False) -> None:
    """What the check example must make of graylark.exe's exit code CODE on
    STACK."""
    read_as, branch, names = installers.reading(code)
    verdict = _is_verdict(code)
    problems = []
    lines = r.action_lines
    if not lines or not lines[0].startswith("Graylark: started ") or not lines[0].endswith(f"graylark.exe\" {switch}"):
        problems.append(f"the action's first line is not its start with {switch}: {lines}")
    if not any(line.startswith(f"Graylark: exit code {read_as} ") for line in lines):
        problems.append(f"the action logged no exit code {read_as}: {lines}")
    if not any(line.startswith("Graylark: removed ") for line in lines):
        problems.append(f"the action logged no removal of its copy: {lines}")
    no_verdict = f"Graylark: the program did not end with a verdict (exit code 0x{code:08X}); " \
                 "GRAYLARK_RESULT is not set"
    if (no_verdict in lines) == verdict:
        problems.append(f"the action's lines {'' if verdict else 'do not '}say that {code:#010x} is no verdict: "
                        f"{lines}")
    if verdict:
        want_result, installs = str(read_as), branch == "go-on" or ignore
    else:
        want_result, installs = None, False
    if r.result != want_result:
        problems.append(f"GRAYLARK_RESULT {r.result!r}, expected {want_result!r}")
    if branch == "unmet":
        got = r.properties.get("GraylarkUnmet")
        if got != msi.unmet_text(names):
            problems.append(f"the unmet requirements' text {got!r}, expected {msi.unmet_text(names)!r}")
    want_status = msi.SUCCESS if installs else msi.INSTALL_FAILURE
    if r.status != want_status:
        problems.append(f"msiexec ended with {r.status}, expected {want_status}")
    want_files = msi.expected_files(read_as) if installs else []
    if r.files != want_files:
        problems.append(f"installed {r.files}, expected {want_files}")
    want_removal = msi.SUCCESS if installs else msi.UNKNOWN_PRODUCT
    if r.removal != want_removal:
        problems.append(f"the removal ended with {r.removal}, expected {want_removal} "
                        f"({'registered' if installs else 'not registered'})")
    if r.files_after_removal:
        problems.append(f"left after the removal: {r.files_after_removal}")
    if verdict and r.action_returns("RunGraylark") != [1]:
        problems.append(f"the action's return values in the log {r.action_returns('RunGraylark')}, expected [1]")
    assert not problems, "\n".join(problems) + "\n" + r.describe()
    if not verdict:
        check_action_failed(r, stack)


def _expect_on_machine(r: msi.Install, stack, machine: str, **options) -> None:
    """expect_check for the real program on a machine: its mended answer; a
    platform fault's answer of today is its PlatformFault."""
    settings = stack.machine(machine)
    cases.check_mended(f"{stack.id}, {machine}", lambda code: expect_check(r, code, stack, **options),
                       oracles.silent_exit_code(machine, settings), settings.todo,
                       settings.todo.exit_code if settings.todo else None)


def _check_package(tmp_path, program, **build_options):
    return msi.build("check", tmp_path / "package" / "graylark-check.msi", program, **build_options)


# --- the packages' tables: what build.sh writes with msibuild ----------------------

def test_build_script_writes_what_wix_would(tmp_path):
    """The steps beyond wixl: the Component conditions are the .wxs's own,
    and the gate's action is an exe from the Binary table with /p."""
    check = _check_package(tmp_path / "check", paths.graylark("x86"))
    conditions = {r["Component"]: r["Condition"] for r in msi.table(check, "Component")}
    assert conditions == {"HighDetail": 'NOT (GRAYLARK_RESULT >< 192) OR REMOVE = "ALL"',
                          "LowDetail": 'GRAYLARK_RESULT >< 192 OR REMOVE = "ALL"'}
    action = next(r for r in msi.table(check, "CustomAction") if r["Action"] == "RunGraylark")
    # Type 1, a DLL from the Binary table, immediate; wixl 0.101 adds the
    # no-impersonate bit (2048), which only a deferred action reads.
    assert (int(action["Type"]) & ~2048, action["Source"], action["Target"]) == (1, "GraylarkAction", "RunGraylark")
    assert {r["Name"] for r in msi.table(check, "Binary")} == {"GraylarkAction", "GraylarkExe"}
    for sequence in ("InstallUISequence", "InstallExecuteSequence"):
        order = {r["Action"]: int(r["Sequence"]) for r in msi.table(check, sequence)}
        assert order["RunGraylark"] < order["Unmet0001"] < order["LaunchConditions"], (sequence, order)
    gate = msi.build("gate", tmp_path / "gate" / "graylark-gate.msi", paths.graylark("x86"))
    rows = {r["Action"]: r for r in msi.table(gate, "CustomAction")}
    assert (rows["GraylarkGate"]["Type"], rows["GraylarkGate"]["Source"], rows["GraylarkGate"]["Target"]) \
        == ("2", "GraylarkExe", "/p")
    assert msi.product_code(check) != msi.product_code(gate)


# --- the check example around the real program, on every machine ------------------

@pytest.mark.parametrize("stack,machine", cases.client_rows())
def test_check_machine(stack, machine, wine, tmp_path):
    package = _check_package(tmp_path, wine.graylark)
    r = msi.install(wine, package, tmp_path, machine=machine)
    _expect_on_machine(r, stack, machine)


@pytest.mark.parametrize("stack,machine", cases.client_rows(branches=STOPPING_BRANCHES, platform_end=False))
def test_check_ignore(stack, machine, wine, tmp_path):
    """GRAYLARK_IGNORE=1 installs whatever the check found: the low-detail
    file where a shader bit is set (and on -1)."""
    package = _check_package(tmp_path, wine.graylark)
    r = msi.install(wine, package, tmp_path, msi.Msiexec(properties={"GRAYLARK_IGNORE": "1"}), machine=machine)
    _expect_on_machine(r, stack, machine, ignore=True)


# --- the check example around the stand-in -----------------------------------------

# Beyond the installers' table: codes that the program never returns, each
# of which fails the install with no result: the top bit alone (which the
# action once relayed, as it did every code without both top bits; a
# breakpoint's 0x80000003 is the crash rows' below), the second-highest bit
# alone, and a Windows error status.
MSI_CODES = STANDIN_CODES + [pytest.param(code, read_as, branch, "", id=code) for code, read_as, branch in [
    ("0x80000000", -2147483648, "check-failed"),
    ("0x40000000", 1073741824, "check-failed"),
    ("0xC0000409", -1073740791, "check-failed"),
]]


@pytest.mark.parametrize("stack,code,read_as,branch,names", _failing_rows_marked(
    cases.by_stack(STANDIN_STACKS, MSI_CODES), lambda stack, code, *_: not _is_verdict(int(code, 16))))
def test_check_standin_code(stack, code, read_as, branch, names, wine, tmp_path):
    assert installers.reading(int(code, 16)) == (read_as, branch, names)
    package = _check_package(tmp_path, installers.standin(stack.arch))
    r = msi.install(wine, package, tmp_path, env={"STANDIN_EXIT_CODE": code})
    expect_check(r, int(code, 16), stack)


# A stand-in that ends by an unhandled exception, as a program that crashes
# or stops at a breakpoint does, rather than by ExitProcess with its code.
CRASHES = [pytest.param("access_violation", 0xC0000005, id="access_violation"),
           pytest.param("breakpoint", 0x80000003, id="breakpoint")]


@pytest.mark.parametrize("stack,fault,code", _failing_rows_marked(cases.by_stack(STANDIN_STACKS, CRASHES),
                                                                  lambda *_: True))
def test_check_standin_crash(stack, fault, code, wine, tmp_path):
    """The action fails closed on a crash's code, and its copy and folder are
    gone from TEMP afterwards, however long the platform holds them after the
    program's end (Wine 10 holds them while it starts its debugger for the
    crash)."""
    _, temp = msi.temp_folder(wine)
    before = sorted(p.name for p in temp.glob("graylark-*"))
    package = _check_package(tmp_path, installers.standin(stack.arch))
    r = msi.install(wine, package, tmp_path, env={"STANDIN_FAULT": fault})
    left = sorted(p.name for p in temp.glob("graylark-*"))
    print(f"{stack}, {fault}: {r.action_lines}; left in TEMP: {left}")
    assert left == before == [], f"in TEMP before the case {before}, after it {left}\n{r.describe()}"
    expect_check(r, code, stack)


# --- broken packages: the install fails and never installs silently -----------------

def _missing(package):
    msi.query(package, "DELETE FROM Binary WHERE Name = 'GraylarkExe'")


def _program_damage(damage):
    def apply(package, tmp_path, arch):
        program = tmp_path / "damaged" / "graylark.exe"
        program.parent.mkdir()
        program.write_bytes(damage(arch))
        return program
    return apply


# The damage, the edit of the built package, the gate's Wine fault, and the
# start of the check example's action's line that says why.
BROKEN = [pytest.param(_program_damage(installers.truncated), None, "exe_action_cannot_start",
                       "Graylark: could not start ", id="truncated"),
          pytest.param(_program_damage(installers.not_a_program), None, "exe_action_cannot_start",
                       "Graylark: could not start ", id="not_a_program"),
          pytest.param(None, _missing, "exe_action_missing", "Graylark: the package has no Binary row GraylarkExe",
                       id="missing_from_the_binary_table")]

# The action that fails in each example.
ACTIONS = {"check": "RunGraylark", "gate": "GraylarkGate"}


def _broken_cases():
    out = []
    for stack in stacks.offered(STANDIN_STACKS):
        for example in msi.EXAMPLES:
            for row in cases.by_stack([stack], [example], BROKEN):
                *values, fault, line = row.values
                fault = fault if example == "gate" else None
                # The gate's rows meet their own fault first.
                marks = list(row.marks) + wine_fault(fault or "failed_action_logged", stack)
                out.append(pytest.param(*values, fault, line, marks=marks, id=row.id))
    return out


@pytest.mark.parametrize("stack,example,damage,edit,fault,line", _broken_cases())
def test_broken_package(stack, example, damage, edit, fault, line, wine, tmp_path):
    """A program that cannot start, or none: the check example's action fails
    closed (1603, no GRAYLARK_RESULT, the action's own return a failure);
    the gate's exe action fails the install on Windows (1721, 1603)."""
    program = damage(None, tmp_path, stack.arch) if damage else installers.standin(stack.arch)
    package = msi.build(example, tmp_path / "package" / f"{example}.msi", program)
    if edit:
        edit(package)
    r = msi.install(wine, package, tmp_path)
    if example == "check":
        assert r.result is None, r.describe()
        assert any(said.startswith(line) for said in r.action_lines), r.describe()
        assert not any(line.startswith("Graylark: exit code") for line in r.action_lines), r.describe()
    check_status(r.status, msi.INSTALL_FAILURE, fault, stack, r)
    assert r.files == [] and r.removal == msi.UNKNOWN_PRODUCT, r.describe()
    check_action_failed(r, stack, ACTIONS[example])


# --- a temp folder too long for the program's copy -----------------------------------

# The copy's path is TEMP, a backslash and graylark-XXXXXXXX\graylark.exe:
# 31 characters more than TEMP, and CreateProcess starts at most 259 (Wine
# 8's custom-action server once aborted in CreateProcessW on a longer one,
# and the install hung). 244 characters is the longest TEMP whose private
# folder CreateDirectory still made; 300 is longer than GetTempPath gives.
LONG_TEMPS = [244, 245, 300]
GET_TEMP_PATH_LONGEST = 258  # MAX_PATH - 2, without the backslash


def _folder_of_length(base: Path, length: int) -> Path:
    """A folder under BASE whose Windows path is LENGTH characters long, in
    components that Linux takes (at most 255 bytes each)."""
    need = length - len(paths.winpath(base))
    parts = []
    while need > 0:
        part = min(need - 1, 200)
        if need - 1 - part == 1:  # no component of nothing
            part -= 1
        parts.append("t" * part)
        need -= part + 1
    folder = base.joinpath(*parts)
    folder.mkdir(parents=True)
    assert len(paths.winpath(folder)) == length, paths.winpath(folder)
    return folder


def _long_temp_cases():
    return [with_wine_fault(row, "dll_action_in_long_temp" if row.values[1] > GET_TEMP_PATH_LONGEST
                            else "failed_action_logged")
            for row in cases.by_stack(STANDIN_STACKS, LONG_TEMPS)]


@pytest.mark.parametrize("stack,length", _long_temp_cases())
def test_long_temp_folder(stack, length, wine, tmp_path):
    """TEMP (and TMP) of LENGTH characters: the action fails closed before
    it makes anything, with a line naming the folder and its length (or,
    longer than GetTempPath gives, that it cannot read it); the install ends
    with 1603, and TEMP holds nothing of the action."""
    temp = _folder_of_length(tmp_path, length)
    windows_temp = paths.winpath(temp)
    package = _check_package(tmp_path, installers.standin(stack.arch))
    r = msi.install(wine, package, tmp_path, msi.Msiexec(launch_env={"TEMP": windows_temp, "TMP": windows_temp}))
    left = sorted(p.name for p in temp.iterdir())
    print(f"{stack}, TEMP of {length}: msiexec {r.status}, {r.action_lines}, left in TEMP: {left}")
    assert r.result is None and r.files == [] and r.removal == msi.UNKNOWN_PRODUCT, r.describe()
    assert not [name for name in left if name.startswith("graylark-")], f"left in TEMP: {left}\n{r.describe()}"
    refusals = {f"Graylark: the temp folder {windows_temp}\\ is {length + 1} characters long: the program's copy "
                f"in it would be {length + 31}, more than the 259 that CreateProcess starts"}
    if length > GET_TEMP_PATH_LONGEST:
        refusals.add("Graylark: could not read the temp folder (error 206)")  # ERROR_FILENAME_EXCED_RANGE
    # What the action said: its one line, a refusal; or nothing, where it did not run.
    said = "refused" if len(r.action_lines) == 1 and r.action_lines[0] in refusals else \
        "did not run" if not r.action_lines else r.action_lines
    todo = stack.wine.msiexec_fault("dll_action_in_long_temp") if length > GET_TEMP_PATH_LONGEST else None
    cases.check_answer("msiexec's status and the action's lines", (r.status, said),
                       (msi.INSTALL_FAILURE, "refused"), todo, todo and (todo.exit_code, "did not run"),
                       detail=r.describe())
    check_action_failed(r, stack)


# --- the gate around the stand-in ---------------------------------------------------

GATE_CODES = [("0x00000000", msi.SUCCESS), ("0x000000C0", msi.INSTALL_FAILURE),
              ("0xFFFFFFFF", msi.INSTALL_FAILURE), ("0x80000000", msi.INSTALL_FAILURE)]


def _gate_cases():
    out = []
    for stack in stacks.offered(STANDIN_STACKS):
        for code, status in GATE_CODES:
            marks = wine_fault("exe_action_fails", stack) if status != msi.SUCCESS else []
            out.append(pytest.param(stack, code, status, marks=marks, id=f"{stack.id}-{code}"))
    return out


@pytest.mark.parametrize("stack,code,status", _gate_cases())
def test_gate_standin_code(stack, code, status, wine, tmp_path):
    """The gate passes on 0 alone; on any other code nothing is installed."""
    package = msi.build("gate", tmp_path / "package" / "gate.msi", installers.standin(stack.arch))
    r = msi.install(wine, package, tmp_path, env={"STANDIN_EXIT_CODE": code})
    installed = status == msi.SUCCESS
    assert r.files == (["high-detail.txt"] if installed else []), r.describe()
    assert r.removal == (msi.SUCCESS if installed else msi.UNKNOWN_PRODUCT), r.describe()
    check_status(r.status, status, "exe_action_fails", stack, r)


# --- /p under /qb: graylark.exe's box, answered --------------------------------------

def _prompt_cases():
    out = []
    rows = [pytest.param(e, p, id=f"{e}-{p}") for e in msi.EXAMPLES for p in ("yes", "no")]
    for row in cases.client_rows(rows, branches=["unmet"], platform_end=False):
        if row.values[2] == "gate" and row.values[3] == "no":
            row = with_wine_fault(row, "exe_action_fails")
        out.append(row)
    return out


@pytest.mark.parametrize("stack,machine,example,press", _prompt_cases())
def test_prompt(stack, machine, example, press, wine, tmp_path):
    """GRAYLARK_SWITCH=/p (the gate always runs /p) under /qb: the user sees
    graylark.exe's box and question; Yes installs, No refuses."""
    settings = stack.machine(machine)
    if example == "check":
        package, properties = _check_package(tmp_path, wine.graylark), {"GRAYLARK_SWITCH": "/p"}
    else:
        package, properties = msi.build("gate", tmp_path / "package" / "gate.msi", wine.graylark), {}
    # No in the check example: its refusal follows graylark.exe's box.
    boxes = [runs.Press(press)]
    if example == "check" and press == "no":
        boxes.append(runs.Press("ok", msi.REFUSAL_CAPTION))
    r = msi.install(wine, package, tmp_path, msi.Msiexec("/qb", properties, tuple(boxes)), machine=machine)
    dump = wine.provider_dump(machine)

    def check(answer):
        """What follows from the program's verdict on a machine whose answer
        (verdict and capabilities) is that of the machine ANSWER."""
        verdict = oracles.MACHINES[answer][0]
        box = oracles.expected_box(verdict, True, dump, oracles.MACHINES[answer][1], press)
        assert r.boxes and r.boxes[0].lines == box, r.describe()
        if example == "check":
            if press == "no":
                _, branch, names = installers.reading(verdict)
                assert len(r.boxes) == 2 and r.boxes[1].text == _box_text_lines(installers.box_text(branch, names)), \
                    r.describe()
            expect_check(r, oracles.MATCH if press == "yes" else verdict, stack, switch="/p")
            return
        installed = press == "yes"
        assert r.files == (["high-detail.txt"] if installed else []), r.describe()
        assert r.removal == (msi.SUCCESS if installed else msi.UNKNOWN_PRODUCT), r.describe()
        check_status(r.status, msi.SUCCESS if installed else msi.INSTALL_FAILURE, "exe_action_fails", stack, r)

    assert oracles.silent_exit_code(machine, settings) == oracles.MACHINES[machine][0], \
        f"{stack.id}: {machine} has an answer of its own, which this row does not know"
    todo = settings.todo
    cases.check_mended(f"{stack.id}, {machine}, {example}, {press}", check, machine, todo,
                       todo.answers_as if todo else None)


def _box_text_lines(text):
    """The text lines that msgbox.exe reads for a message parted by CR LF
    (it shows each CR)."""
    return [f"{t}\\r" for t in text[:-1]] + [text[-1]]


# --- the refusal's message under /qb -----------------------------------------------------

@pytest.mark.parametrize("stack,machine", cases.client_rows(branches=STOPPING_BRANCHES, platform_end=False))
def test_refusal_box(stack, machine, wine, tmp_path):
    """Under a basic UI the launch condition's message is shown: which
    requirements are unmet, or that DirectX 9.0c is required."""
    settings = stack.machine(machine)
    package = _check_package(tmp_path, wine.graylark)
    r = msi.install(wine, package, tmp_path, msi.Msiexec("/qb", boxes=(runs.Press("ok", msi.REFUSAL_CAPTION),)),
                    machine=machine)

    def check(code):
        _, branch, names = installers.reading(code)
        text = msi.NO_DIRECTX_TEXT if branch == "no-directx" else installers.box_text(branch, names)
        assert r.boxes and r.boxes[0].text == _box_text_lines(text), r.describe()
        expect_check(r, code, stack)

    cases.check_mended(f"{stack.id}, {machine}", check, oracles.silent_exit_code(machine, settings),
                       settings.todo, settings.todo.exit_code if settings.todo else None)


# --- planted DLLs beside the package, in msiexec's current folder and in %TEMP% ---------

# The classic hijack names, and the DLLs that graylark.exe loads by name
# after its start (its search is restricted to the system directory: the
# end-to-end suite shows that), beside the imports of the action and of
# graylark.exe, and the control's own name.
PLANT_NAMES = ("version.dll", "uxtheme.dll", "dwmapi.dll", "winmm.dll", "userenv.dll", "profapi.dll",
               "d3d9.dll", "msimg32.dll", "dxgi.dll", "ddraw.dll", "dsound.dll")
# Where the DLLs are planted: beside the .msi; the folder that msiexec is
# started in; and the user's temp folder itself, in which the action makes its
# private folder for graylark.exe and Wine's msiexec writes its copy of the
# action DLL (msiXXXX.tmp) before it loads it.
PLANT_FOLDERS = ("beside_the_package", "current_folder", "temp_folder")
# The rows: the action, the folder that msiexec starts in, and what the run
# leaves, the markers in each folder. Wine's msiexec runs a DLL action in a
# process of its own (msiexec.exe from the system directory) that keeps
# msiexec's current folder. The control's two loads by bare name
# (planted_only.dll, which no system has, and version.dll) show the default
# search there, by Wine release (measured with Wine 8 on Debian 12 and Wine 10
# on Debian 13): the system directory first (version.dll is
# found there), then the current folder; never the .msi's folder, nor the
# folder of the action DLL's copy in %TEMP% unless msiexec starts there.
CONTROL_LOADED = ["planted_only.dll.loaded"]
PLANT_ROWS = [
    pytest.param("graylark_msi", "current_folder", None, id="graylark_msi-started_among_plants"),
    pytest.param("control", "current_folder",
                 {"8": {"current_folder": CONTROL_LOADED},
                  "10": {"current_folder": CONTROL_LOADED}},
                 id="control-started_among_plants"),
    pytest.param("graylark_msi", "temp_folder", None, id="graylark_msi-started_in_the_temp_folder"),
    pytest.param("control", "temp_folder",
                 {"8": {"temp_folder": CONTROL_LOADED},
                  "10": {"temp_folder": CONTROL_LOADED}},
                 id="control-started_in_the_temp_folder"),
]


def _plant_names() -> list[str]:
    names = {*pe.imports(msi.action_dll().read_bytes()), *pe.imports(paths.graylark("x86").read_bytes()),
             *pe.imports(paths.graylark("x64").read_bytes()), *PLANT_NAMES, "planted_only.dll"}
    return sorted(names - {"kernel32.dll", "ntdll.dll"})


@pytest.mark.parametrize("stack,action,start,control_loads", cases.by_stack(STANDIN_STACKS, PLANT_ROWS))
def test_planted_dlls(stack, action, start, control_loads, wine, tmp_path):
    """DLLs planted beside the .msi, in the folder that msiexec runs from
    and in the user's temp folder, preferred to Wine's own: the action loads
    none of them, and the install is normal. The control, an action that
    loads by the default search, shows which of those folders the platform
    searches: the one that msiexec starts in.

    The temp folder is the prefix's own, shared by the worker's cases one at
    a time: what the case plants there, and each marker, goes with the case."""
    if control_loads is not None and stack.wine.major not in control_loads:
        pytest.fail(f"{stack}: the control's row has no answer for Wine {stack.wine.major}: measure it")
    names = _plant_names()
    dll = msi.action_dll() if action == "graylark_msi" else msi.probe_action_dll()
    package = msi.build("check", tmp_path / "package" / "graylark-check.msi", wine.graylark, dll=dll)
    folders = {"beside_the_package": package.parent, "current_folder": tmp_path / "cwd",
               "temp_folder": msi.temp_folder(wine)[1]}
    folders["current_folder"].mkdir()
    marker = paths.tool("x86", "load-marker/load_marker.dll")
    planted = [folder / name for folder in folders.values() for name in names]
    clashes = [p for p in planted if p.exists() or p.with_name(p.name + ".loaded").exists()]
    assert not clashes, f"already in place before the case planted them: {clashes}"
    env = {"WINEDLLOVERRIDES": ",".join(n.removesuffix(".dll") for n in names) + "=n,b"}
    try:
        for p in planted:
            shutil.copyfile(marker, p)
        r = msi.install(wine, package, tmp_path, msi.Msiexec(cwd=folders[start]), env=env)
    finally:
        loaded = {label: sorted(p.name for p in folders[label].glob("*.loaded")) for label in PLANT_FOLDERS}
        for p in planted:
            p.unlink(missing_ok=True)
            p.with_name(p.name + ".loaded").unlink(missing_ok=True)
    loaded = {label: found for label, found in loaded.items() if found}
    print(f"{stack}, {action} started in the {start}: loaded {loaded or 'none'}")
    if control_loads is None:
        assert loaded == {}, f"planted DLLs were loaded: {loaded}\n{r.describe()}"
        expect_check(r, oracles.MATCH, stack)
    else:
        want = control_loads[stack.wine.major]
        assert loaded == want, f"the control loaded {loaded}, Wine {stack.wine.major}'s answer is {want}\n" \
                               f"{r.describe()}"
        # It sets no result: the package refuses, as the marker shows that it ran.
        assert (r.result, r.status, r.files) == (None, msi.INSTALL_FAILURE, []), r.describe()


# --- the action's private folder: new for each run, gone after it -----------------------

@pytest.mark.parametrize("stack", cases.by_stack(STANDIN_STACKS))
def test_private_folder(stack, wine, tmp_path):
    """Two installs: each run's copy of graylark.exe is in a folder of its
    own, directly in the user's temp folder, and the folder is gone when the
    install has ended."""
    temp_windows, temp = msi.temp_folder(wine)
    seen = []
    for run in ("first", "second"):
        package = _check_package(tmp_path / run, installers.standin(stack.arch))
        r = msi.install(wine, package, tmp_path / run)
        expect_check(r, 0, stack)
        removed = msi.removed_folders(r)
        assert len(removed) == 1, r.describe()
        folder = removed[0]
        started = next(line for line in r.action_lines if line.startswith("Graylark: started "))
        assert started.startswith(f'Graylark: started "{folder}\\graylark.exe"'), r.describe()
        parent, _, name = folder.rpartition("\\")
        assert parent.lower() == temp_windows.rstrip("\\").lower() and name.startswith("graylark-"), \
            f"the private folder {folder} is not directly in %TEMP% ({temp_windows})"
        where = wine.unix_path(folder)
        assert where.parent == temp, f"{folder} is {where}, not in {temp}"
        assert not where.exists(), f"{folder} is still there after the install"
        seen.append(folder)
    assert seen[0] != seen[1], f"both runs used {seen[0]}"
