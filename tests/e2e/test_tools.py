"""The harness's tools themselves (winelab/tools), against
box_fixture.exe (tests/e2e/fixtures/box_fixture.cpp), a stand-in whose box,
text and exit code its environment sets: the launcher (launch.exe) must pass
the command line and the environment unchanged, report all 32 bits of the
exit code and bound its wait; the message-box helper (msgbox.exe) must tell
the icons and buttons apart, show every character of the text, press the
button asked for and read only its own run's box. A fault in a tool would otherwise pass or
fail the program's tests for the wrong reason.

Stacks: Wine's own Direct3D 9 only. Neither the tools nor the fixture load
any Direct3D, so another Direct3D 9 cannot change what they do; both arches,
since each arch has its own build of the tools.

Where a case checks that no box is left, the helper looks once, after the
job's end, at every window of the worker's session: only this case runs in
it, and a box that a tool failed to end would be there.
"""

from pathlib import Path

import pytest

from winelab import paths, runs, stacks
from winelab.oracles import BUTTON_IDS, CAPTION

STACKS = stacks.ONE_D3D9


def _box_fixture(wine) -> Path:
    return paths.e2e_fixture(wine.arch, "box_fixture.exe")


def _fixture(wine) -> str:
    """The fixture's Windows path."""
    return wine.winpath(_box_fixture(wine))


def escaped(text: str) -> str:
    """A text as the tools print it: each control character but the line
    feed, and the backslash, as an escape (winelab/tools/tool_output.h)."""
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 32 and c != "\n":
            out.append(f"\\x{ord(c):02X}")
        else:
            out.append(c)
    return "".join(out)


def fixture_box(text_lines, pressed="ok", icon="information", buttons=("1 OK",), host_visible=False):
    """The lines that msgbox.exe prints for a box of the fixture."""
    return ["class: #32770",
            f"owner: class=BoxFixtureHost visible={'yes' if host_visible else 'no'} caption={CAPTION}",
            f"icon: {icon}",
            *[f"button: {b}" for b in buttons],
            *[f"text: {t}" for t in text_lines],
            f"pressed: {BUTTON_IDS[pressed]}"]


def _box_run(wine, env, press, want_box, exit_code=0, *command, how=runs.Start()):
    """A run of the fixture (or of COMMAND) whose box the helper reads and answers."""
    result = wine.launch(*(command or (_box_fixture(wine),)), env=env, press=press, how=how)
    runs.check_exit(result, exit_code)
    runs.check_box(result, want_box)
    return result


def _helper(wine, *args):
    """msgbox.exe with ARGS: its status and its report."""
    r = wine.run_console([wine.tool("msgbox.exe"), *args])
    return r.status, r.stdout + r.stderr


def _on_job(wine, job, press):
    """msgbox.exe on JOB's box, waiting for it: its status and its report."""
    return _helper(wine, "--job", job, "--timeout-ms", str(runs.BOX_BOUND_MS), "--press", press)


def _no_box_left(wine):
    """One look at the session's windows, made after the job's end: no box
    with the caption. Status 1 is the helper's own: no such box."""
    status, out = _helper(wine, "--timeout-ms", "0")
    assert status == 1, f"a box is still there (helper status {status}):\n{out}"


def _launcher(wine, env, job, timeout_ms=runs.LAUNCH_BOUND_MS):
    """The fixture's launcher in the background, as the job JOB, for the cases
    that run a second tool against the same job or a second run beside the
    case's own."""
    return wine.start(_box_fixture(wine), env=env, how=runs.Start(job=job, timeout_ms=timeout_ms))


def _finish(launch) -> tuple[int, str]:
    result = launch.finish()
    return result.status, result.stdout + result.stderr


# --- launcher: the exit code, all 32 bits ---------------------------------------------

@pytest.mark.parametrize("code", [0x00000000, 0x00000001, 0x000000C0, 0x7FFFFFFF, 0x80000000, 0xC0000135,
                                  0xFFFFFFFF], ids=lambda c: f"0x{c:08X}")
def test_launcher_exit_code(stack, wine, code):
    result = wine.launch(_box_fixture(wine),
                         env={"BOX_FIXTURE_SLEEP_MS": "0", "BOX_FIXTURE_EXIT": f"{code:08X}"})
    runs.check_exit(result, code)


# --- launcher: the command line, exactly ----------------------------------------------

# The fixture shows its own command line; {fixture} is its path.
COMMAND_LINES = [
    pytest.param("{fixture}", id="path_alone"),
    pytest.param("  \t{fixture} /p", id="leading_blanks_and_tab"),
    pytest.param("{fixture} -s  ", id="trailing_blanks"),
    pytest.param('"C:\\x y\\tool.exe" /log="C:\\a b\\" "q\\"q" C:\\dir\\', id="quotes_and_backslashes"),
    pytest.param("graylark.exe/s", id="switch_against_name"),
    pytest.param("{fixture} /naïve-Ωµ", id="non_ascii"),
]


@pytest.mark.parametrize("template", COMMAND_LINES)
def test_launcher_command_line(stack, wine, template):
    line = template.replace("{fixture}", _fixture(wine))
    _box_run(wine, {"BOX_FIXTURE_TEXT": "@cmdline"}, "ok", fixture_box([escaped(line)]),
             0, runs.Line(line, _fixture(wine)))


# --- launcher: the environment and the current directory reach the child -------------

def test_launcher_passes_unix_variable(stack, wine):
    # A variable named like Wine's own settings, which Wine reads too.
    value = "renderer=no3d;VideoMemorySize=32"
    _box_run(wine, {"BOX_FIXTURE_TEXT": "@env:WINE_D3D_CONFIG", "WINE_D3D_CONFIG": value}, "ok",
             fixture_box([value]))


def test_launcher_env_switch_sets_variable(stack, wine):
    result = wine.launch(_box_fixture(wine), env={"BOX_FIXTURE_SLEEP_MS": "0"},
                         how=runs.Start(launch_env={"BOX_FIXTURE_EXIT": "1234abcd"}))
    runs.check_exit(result, 0x1234ABCD)


def test_launcher_cwd_switch_sets_directory(stack, wine, tmp_path):
    current = tmp_path / "current"
    current.mkdir()
    _box_run(wine, {"BOX_FIXTURE_TEXT": "@cwd"}, "ok", fixture_box([escaped(wine.winpath(current))]),
             how=runs.Start(cwd=current))


def test_launcher_reports_peak_working_set(stack, wine):
    # The fixture runs for a while without a box, so that the launcher samples it.
    result = wine.launch(_box_fixture(wine), env={"BOX_FIXTURE_SLEEP_MS": "300"}, how=runs.Start(memory=True))
    runs.check_exit(result, 0)
    assert result.peak_working_set is not None and result.peak_working_set >= 100_000, result.describe()


# --- launcher: a bounded wait -------------------------------------------------------------
# Status 3 is the launcher's own: it ended its wait at its bound.

def test_launcher_ends_child_after_bound(stack, wine):
    result = wine.launch(_box_fixture(wine), env={"BOX_FIXTURE_SLEEP_MS": "120000"},
                         how=runs.Start(timeout_ms=1000))
    assert result.status == 3, result.describe()
    assert "timeout=1000" in result.stdout.splitlines(), result.describe()
    assert result.exit_code is None, result.describe()


def test_launcher_names_open_box_then_ends_it(stack, wine):
    # The box is up before the bound begins: a first launcher's child shows
    # it, and the launcher under test joins that job (the tools open a job by
    # its name) with a child that never ends. At its bound it must name each
    # window of the job's processes and end them all, the box's too.
    job = wine.job_name()
    with _launcher(wine, {"BOX_FIXTURE_TEXT": "left"}, job) as first:
        status, out = _on_job(wine, job, "none")
        assert status == 0, f"the first run's box did not come (helper status {status}):\n{out}"
        with _launcher(wine, {"BOX_FIXTURE_SLEEP_MS": "120000"}, job, timeout_ms=1500) as bounded:
            status, out = _finish(bounded)
        first_status, first_out = _finish(first)
    assert status == 3, out
    lines = out.splitlines()
    assert "timeout=1500" in lines, out
    assert f"child_window=class:#32770 visible:yes caption:{CAPTION}" in lines, f"the box is not named:\n{out}"
    assert first_status == 0 and "exit_code=0xDEADDEAD" in first_out.splitlines(), \
        f"the box's process was not ended by the bounded launcher:\n{first_out}"
    _no_box_left(wine)


# --- message-box helper: icons, buttons, presses ------------------------------------------

# MessageBoxW flags, the button pressed, the icon and the buttons shown, left to right.
BOXES = [
    ("10", "ok", "error", ["1 OK"]),
    ("30", "ok", "warning", ["1 OK"]),
    ("40", "ok", "information", ["1 OK"]),
    ("20", "ok", "question", ["1 OK"]),
    ("00", "ok", "none", ["1 OK"]),
    ("14", "yes", "error", ["6 &Yes", "7 &No"]),
    ("34", "no", "warning", ["6 &Yes", "7 &No"]),
    ("01", "cancel", "none", ["1 OK", "2 Cancel"]),
]


@pytest.mark.parametrize("flags,press,icon,buttons",
                         [pytest.param(*row, id=f"0x{row[0]}-{row[2]}-{row[1]}") for row in BOXES])
def test_helper_icon_buttons_and_press(stack, wine, flags, press, icon, buttons):
    env = {"BOX_FIXTURE_FLAGS": flags, "BOX_FIXTURE_EXIT": "answer", "BOX_FIXTURE_TEXT": f"flags {flags}"}
    # The fixture exits with what MessageBoxW returned: the id of the button.
    _box_run(wine, env, press, fixture_box([f"flags {flags}"], press, icon, buttons),
             exit_code=BUTTON_IDS[press])


# --- message-box helper: every character of the text -----------------------------------

# The text given to the box (the fixture reads \n, \r and \t as a line feed, a
# carriage return and a tab) and the lines that the helper must print.
TEXTS = [
    pytest.param(r"one line", ["one line"], id="one_line"),
    pytest.param(r"a\n\nblank line", ["a", "", "blank line"], id="blank_line"),
    pytest.param(r"ends with a line feed\n", ["ends with a line feed", ""], id="final_line_feed"),
    pytest.param(r"a CR\r\nand an LF", [r"a CR\r", "and an LF"], id="cr_lf"),
    pytest.param(r"a\ttab and a back\slash", [r"a\ttab and a back\\slash"], id="tab_and_backslash"),
]


@pytest.mark.parametrize("text,shown", TEXTS)
def test_helper_shows_every_character(stack, wine, text, shown):
    _box_run(wine, {"BOX_FIXTURE_TEXT": text}, "ok", fixture_box(shown))


# --- message-box helper: another window with the caption --------------------------------

# The fixture's host window, which carries the caption, shown at once or 5 s
# before the box, as an installer's own window comes before the box of a slow
# program: the helper waits for the box and never takes the other window for it.
@pytest.mark.parametrize("delay_ms,text", [pytest.param(None, "x", id="with_the_box"),
                                           pytest.param("5000", "late", id="5s_before_the_box")])
def test_helper_not_fooled_by_visible_host(stack, wine, delay_ms, text):
    env = {"BOX_FIXTURE_SHOW_HOST": "1", "BOX_FIXTURE_TEXT": text}
    if delay_ms:
        env["BOX_FIXTURE_DELAY_MS"] = delay_ms
    _box_run(wine, env, "ok", fixture_box([text], host_visible=True))


# --- message-box helper: its own ends -----------------------------------------------------

def test_helper_no_box_within_bound(stack, wine):
    # Status 1 is the helper's own: its bound, the behaviour here, passed.
    status, out = _helper(wine, "--timeout-ms", "500")
    assert status == 1, f"status {status}, expected 1:\n{out}"
    assert "within 500 ms" in out, out


def test_helper_reports_run_without_box_at_its_end(stack, wine):
    result = wine.launch(_box_fixture(wine), env={"BOX_FIXTURE_SLEEP_MS": "0"}, press="ok")
    assert result.helper_status == 7, result.describe()
    runs.check_exit(result, 0)


def test_helper_failure_ends_run_and_leaves_no_box(stack, wine):
    # Pressing Yes on an OK box fails (5): the helper ends the run's
    # processes, so that the box is not left for the next case.
    result = wine.launch(_box_fixture(wine), env={"BOX_FIXTURE_TEXT": "x"}, press="yes")
    assert result.helper_status == 5, result.describe()
    assert result.exit_code == 0xDEADDEAD, result.describe()
    _no_box_left(wine)


def test_helper_does_not_press_missing_button(stack, wine):
    # Without --job a failing helper ends nothing: the box stays, unpressed,
    # and a second helper answers it.
    with _launcher(wine, {"BOX_FIXTURE_EXIT": "answer", "BOX_FIXTURE_TEXT": "x"},
                   wine.job_name()) as run:
        status, out = _helper(wine, "--timeout-ms", str(runs.BOX_BOUND_MS), "--press", "yes")
        assert status == 5, f"pressing Yes on an OK box: status {status}, expected 5:\n{out}"
        status, out = _helper(wine, "--timeout-ms", str(runs.BOX_BOUND_MS), "--press", "ok")
        assert status == 0, f"pressing OK: status {status}:\n{out}"
        status, out = _finish(run)
    assert status == 0 and "exit_code=0x00000001" in out.splitlines(), f"the box was not answered OK:\n{out}"


def test_helper_reads_only_its_own_run(stack, wine):
    # Another run's box with the same caption is on the display before this
    # run's box comes: the helper reads and presses this run's box only.
    other_job = wine.job_name()
    with _launcher(wine, {"BOX_FIXTURE_TEXT": "other"}, other_job) as other:
        status, out = _on_job(wine, other_job, "none")
        assert status == 0, f"the other run's box did not come (status {status}):\n{out}"
        _box_run(wine, {"BOX_FIXTURE_TEXT": "this run"}, "ok", fixture_box(["this run"]))
        status, out = _on_job(wine, other_job, "ok")
        assert status == 0 and "text: other" in out.splitlines(), \
            f"the other run's box is not where it was (status {status}):\n{out}"
        other_status, other_out = _finish(other)
    assert other_status == 0 and "exit_code=0x00000000" in other_out.splitlines(), \
        f"the other run did not end by its OK:\n{other_out}"
