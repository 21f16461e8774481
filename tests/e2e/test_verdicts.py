"""The verdicts of the real program under Wine, and what the switches do to
each: the whole message box (caption, icon, buttons, every line of the text)
and the full 32-bit exit code.

Each verdict is the answer of the stack's Direct3D 9; the stack's settings
move the real platform, for this one process, into the other machines. The
texts that the provider gives (device, driver, memory) change with them, so
they are read from the provider under the same settings.

Every machine of every stack runs without a switch (its box) and with /s
(its exit code alone): these are the rows that judge each Direct3D 9. The
question that /p adds follows from the verdict's kind, not from the
Direct3D 9, whose texts are those of the box without a switch: /p with each
answer, and /s beside /p, run where that box can differ (cases.client_rows:
a machine of each kind of verdict on one Direct3D 9 per Wine and arch).
"""

import pytest

from winelab import runs, stacks
from harness import cases
from winelab.oracles import MACHINES, MATCH, Switches, expected_box, verdict_on

STACKS = stacks.EVERY_STACK

# The command-line tail after the program's name, and the answer to a
# question: on every machine of every stack, and where the question's box
# can differ.
EVERY_MACHINE_SWITCHES = [("", None), ("/s", None)]
PROMPT_SWITCHES = [("/p", "yes"), ("/p", "no"), ("/s /p", None)]


def _rows(switches):
    return [pytest.param(tail, answer, id="-".join(filter(None, [tail or "no_switch", answer])))
            for tail, answer in switches]


CASES = (cases.by_machine(STACKS, MACHINES, _rows(EVERY_MACHINE_SWITCHES))
         + cases.client_rows(_rows(PROMPT_SWITCHES), platform_end=False))


def _expected(verdict, caps, tail, answer, dump):
    """The exit code and box (None: none shown) of the program on a
    machine whose verdict and capabilities are these."""
    switches = Switches.of(tail)
    if switches.silent:
        # Nothing is shown, no question asked: the exit code is the verdict.
        return {"exit code": verdict, "box": None}
    ask = switches.asks(verdict)
    press = answer if ask else "ok"
    return {"exit code": MATCH if ask and answer == "yes" else verdict,
            "box": expected_box(verdict, ask, dump, caps, press), "press": press}


@pytest.mark.parametrize("stack,machine,tail,answer", CASES)
def test_verdict(stack, machine, tail, answer, wine):
    settings = stack.machine(machine)
    if "platform_end" in settings.expect:
        # The platform ends the process before any verdict: no box in any mode.
        runs.check_exit(wine.launch(tail, machine=machine), settings.expect["platform_end"])
        return
    silent = Switches.of(tail).silent
    dump = None if silent else wine.provider_dump(machine)
    want = _expected(verdict_on(machine, settings), MACHINES[machine][1], tail, answer, dump)
    todo, today = settings.todo, None
    if todo is not None:
        # Today's answer: that of the machine the fault makes (its verdict
        # and capabilities), to the same question answered the same way.
        today = _expected(todo.exit_code, MACHINES[todo.answers_as][1], tail, answer, dump)
    press = want.pop("press", None)
    if today is not None:
        assert today.pop("press", None) == press, f"{todo}: today's box asks another button than a mended one"
    result = wine.launch(tail, machine=machine, press=press)
    runs.check_ended(result)
    shown = {"exit code": result.exit_code, "box": result.box.lines if result.box else None}
    if not silent and result.box is None:
        raise AssertionError(f"no box read:\n{result.describe()}")
    cases.check_answer(f"{stack.id}, {machine}, {tail or 'no switch'}", shown, want, todo, today,
                       detail=result.describe())
