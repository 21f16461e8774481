"""The verdicts of the real program under Wine, and what the switches do to
each: the whole message box (caption, icon, buttons, every line of the text)
and the full 32-bit exit code, on every stack.

Each verdict is the answer of the stack's Direct3D 9; the stack's settings
move the real platform, for this one process, into the other machines. The
texts that the provider gives (device, driver, memory) change with them, so
they are read from the provider under the same settings.
"""

import pytest

from harness import cases, runs, stacks
from harness.oracles import MACHINES, MATCH, Switches, expected_box, verdict_on

STACKS = stacks.EVERY_STACK

# The command-line tail after the program's name, and the answer to a question.
SWITCHES = [("", None), ("/p", "yes"), ("/p", "no"), ("/s", None), ("/s /p", None)]


def _variants(stack, machine):
    if "platform_end" in stack.machine(machine).expect:
        # No box, no question: no answer tells two runs of one tail apart.
        return [pytest.param(tail, None, id=tail or "no_switch")
                for tail in dict.fromkeys(t for t, _ in SWITCHES)]
    return [pytest.param(tail, answer, id="-".join(filter(None, [tail or "no_switch", answer])))
            for tail, answer in SWITCHES]


@pytest.mark.parametrize("stack,machine,tail,answer", cases.by_machine(STACKS, MACHINES, _variants))
def test_verdict(stack, machine, tail, answer, wine):
    settings = stack.machine(machine)
    if "platform_end" in settings.expect:
        # The platform ends the process before any verdict: no box in any mode.
        runs.check_exit(wine.launch(tail, machine=machine), settings.expect["platform_end"])
        return
    caps = MACHINES[machine][1]
    verdict = verdict_on(machine, settings)
    switches = Switches.of(tail)
    if switches.silent:
        # Nothing is shown, no question asked: the exit code is the verdict.
        runs.check_exit(wine.launch(tail, machine=machine), verdict)
        return
    ask = switches.asks(verdict)
    press = answer if ask else "ok"
    want_code = MATCH if ask and answer == "yes" else verdict
    want_box = expected_box(verdict, ask, wine.provider_dump(machine), caps, press)
    result = wine.launch(tail, machine=machine, press=press)
    runs.check_exit(result, want_code)
    runs.check_box(result, want_box)
