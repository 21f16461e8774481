"""Test cases from tables: one pytest case per stack and row, named by both.

Every id begins with the stack's id, e.g.
test_verdict[wine8-dxvk2.6-x64-shader_model_2-/s]. A machine that a
stack cannot be is skipped once for that stack, with the stack's reason, not
once per variant. A platform fault of a stack (stacks.Todo) is a strict xfail
naming it, as Wine's todo_wine: the row runs and expects the answer of a
mended platform; the check raises PlatformFault when the platform gives its
known answer of today (XFAIL), any other wrong answer fails, and a mended
platform's answer is an XPASS, which is strict: red. A stack that this
machine's Debian cannot fully run (stacks.faulted) gives each function one
skipped case with the fault, which conftest keeps once per module.

A row is a plain value (one value, named by its id or str) or a pytest.param
(its values, marks and id). A tuple that is not a param is one value, as
any other: a row of several values is a pytest.param.
"""

from __future__ import annotations

import difflib
import itertools
import re

import pytest

from winelab import stacks as stacks_table
from winelab.stacks import PlatformFault


def todo_mark(stack, todo: stacks_table.Todo):
    return pytest.mark.xfail(strict=True, raises=PlatformFault, reason=f"{stack.id}: {todo.reason}")


def _show(value) -> str:
    if isinstance(value, int) and not isinstance(value, bool):
        return f"0x{value:08X}"
    return repr(value)


def _difference(got, want) -> str:
    if isinstance(got, dict) and isinstance(want, dict):
        return "\n".join(f"{k}: {_difference(got.get(k), want.get(k))}" for k in want if got.get(k) != want.get(k))
    if isinstance(got, list) and isinstance(want, list):
        return "\n" + "\n".join(difflib.unified_diff(want, got, "expected", "shown", lineterm=""))
    return f"{_show(got)}, expected {_show(want)}"


def check_answer(what: str, got, want, todo: stacks_table.Todo | None = None, today=None,
                 detail: str = "") -> None:
    """GOT must be WANT, the answer of a platform without fault. Where the
    row is a platform fault (TODO) and GOT is TODAY, that fault's known
    answer, PlatformFault; any other answer, a plain AssertionError (DETAIL
    after it). Answers of several parts are dicts of them."""
    def check(answer):
        if got != answer:
            message = f"{what}: {_difference(got, answer)}"
            if todo is not None and answer is want:
                message += f"\n(nor the platform's known answer of today: {_difference(got, today)})"
            raise AssertionError(message + (f"\n{detail}" if detail else ""))

    check_mended(what, check, want, todo, today)


def check_mended(what: str, check, mended, todo: stacks_table.Todo | None = None, today=None) -> None:
    """CHECK(MENDED) must pass: MENDED is the answer of a platform without
    fault (e.g. an exit code), and CHECK asserts everything that follows from
    it. On a row with a platform fault (TODO), CHECK passing for TODAY, that
    fault's known answer, raises PlatformFault (or the PlatformFault that
    CHECK raised there for another known fault of the platform); any other
    outcome fails with the mended answer's own failure."""
    try:
        check(mended)
    except AssertionError as failure:
        if todo is None:
            raise
        try:
            check(today)
        except PlatformFault:
            raise  # today's answer, with another known fault of the platform in it
        except AssertionError:
            raise failure from None
        raise PlatformFault(f"{todo.reason}\n{what}: the platform's answer of today") from None


# What pytest's -k takes as one name (_pytest/mark/expression.py): an id of
# these characters alone can be selected whole.
_SELECTABLE = re.compile(r"(?:\w|:|\+|-|\.|\[|\]|\\|/)+")


def selectable(text: str) -> str:
    """TEXT as an id that -k can select: each run of other characters (a
    blank, a comma, a quote) becomes one "_"."""
    return re.sub(r"[^\w:+.\[\]\\/-]+", "_", text)


def unselectable(ids) -> list[str]:
    """The ids that -k cannot select whole."""
    return [i for i in ids if not _SELECTABLE.fullmatch(i)]


def _name(value) -> str:
    return value if isinstance(value, str) else getattr(value, "id", str(value))


def _is_param(item) -> bool:
    return hasattr(item, "values") and hasattr(item, "marks")


def _flatten(stack, head, combo, marks=()):
    values, marks, names = [stack, *head], list(marks), [stack.id, *map(_name, head)]
    for item in combo:
        if _is_param(item):
            values.extend(item.values)
            marks.extend(item.marks)
            names.append(item.id if item.id is not None else "-".join(map(_name, item.values)))
        else:
            values.append(item)
            names.append(_name(item))
    return pytest.param(*values, marks=marks, id=selectable("-".join(n for n in names if n)))


def _faulted(stack, width: int):
    """The one skipped case of a function on a stack that this Debian cannot fully run."""
    return pytest.param(stack, *([None] * width), id=stack.id,
                        marks=pytest.mark.skip(reason=f"{stack.id}: {stack.fault.reason}"))


def by_stack(stacks, *tables):
    """Params of (stack, *row) for every offered stack and every combination
    of the tables' rows."""
    out = [_flatten(stack, (), combo)
           for stack in stacks_table.offered(stacks)
           for combo in itertools.product(*tables)]
    width = sum(_width(t) for t in tables)
    return out + [_faulted(stack, width) for stack in stacks_table.faulted(stacks)]


def by_machine(stacks, machines, variants=None, width=None):
    """Params of (stack, machine, *variant) for each offered stack and each
    machine name, with each variant: a list of rows, or a function of
    (stack, machine) that gives that pair's rows.

    A machine that the stack cannot be gives one skipped case (its variant
    values None; width says how many); a machine that is a platform fault of
    the stack gives strict xfails that expect PlatformFault.
    """
    out = []
    for stack in stacks_table.offered(stacks):
        for machine in machines:
            m = stack.machine(machine)
            rows = variants(stack, machine) if callable(variants) else (variants or [()])
            if m.cannot:
                n = width if width is not None else _width(rows)
                out.append(pytest.param(stack, machine, *([None] * n), id=f"{stack.id}-{machine}",
                                        marks=pytest.mark.skip(reason=f"{stack.id}: {m.cannot}")))
                continue
            marks = [todo_mark(stack, m.todo)] if m.todo else []
            out.extend(_flatten(stack, (machine,), (row,) if row != () else (), marks) for row in rows)
    for stack in stacks_table.faulted(stacks):
        rows = variants(stack, next(iter(machines))) if callable(variants) else (variants or [()])
        out.append(_faulted(stack, 1 + (width if width is not None else _width(rows))))
    return out


def _width(rows) -> int:
    for row in rows:
        if _is_param(row):
            return len(row.values)
        return 1 if row != () else 0
    return 0


# The real program's answers that its clients branch on (installers.reading),
# each by a machine that gives it on every Wine: every requirement met, a
# failing requirement with the shader bits that the check package branches
# on, no diagnostics provider.
CLIENT_MACHINES = {"go-on": "real", "unmet": "no_3d_renderer", "no-directx": "no_provider"}
# A Direct3D 9's own end of the process, before any verdict (DXVK's abort
# without Vulkan: exit 3, no box), where a stack has one.
PLATFORM_END_MACHINE = "no_vulkan_driver"


def client_rows(variants=None, *, branches=tuple(CLIENT_MACHINES), platform_end=True):
    """Where the rows run that run the real program through a client: the
    installers (NSIS, Inno Setup, check.cmd, the Windows Installer
    packages) and the release archive's programs; and test_verdict's /p
    rows. Params of (stack, machine, *variant), as by_machine's.

    The verdict on each machine of each stack is test_verdict's: no switch
    and /s, every machine, every stack. What a client adds is its own part:
    its start passes the settings on to the program, a 32-bit client starts
    the program of either arch, it reads the exit code and takes a branch.
    That part changes with the code, the Wine and the arch, not with the
    Direct3D 9: so these rows run on one Direct3D 9, Wine's own, for each
    Wine and arch (stacks.ONE_D3D9), on one machine for each of BRANCHES
    (CLIENT_MACHINES). The failing requirement is no_3d_renderer (0xE0):
    it has the shader bits that the check package branches on, it is the
    table's answer on every Wine (Wine 10's wined3d cannot be
    shader_model_2 under llvmpipe, a platform fault there) and it spares
    each run Wine's OpenGL start-up. With PLATFORM_END, one row more: the
    platform's own end of the process, DXVK's abort without Vulkan (exit 3,
    no box), on the first DXVK that each Wine's Debian fully runs
    (stacks.ONE_DXVK). On Debian 12 that is wine8-wined3d-x86 and -x64 and
    wine8-dxvk2.6-x64; on Debian 13, wine10-wined3d-x86 and -x64 and
    wine10-dxvk2.6-x64; none of their rows is a platform fault.

    test_verdict's /p rows (the question, its buttons and the exit code of
    each answer, and /s beside /p) take the same machines on the same
    stacks, without the platform's end, which shows no box in any mode: the
    question follows from the verdict's kind (a match asks nothing, a
    failing requirement warns, -1 is an error), shown by each arch's
    program on each Wine; the texts that the Direct3D 9 gives are those of
    the box without /p, which its no-switch rows check on every stack.

    The stand-in's table of codes (every branch of each client, -1,
    0x80000000, the NTSTATUS codes) runs once per arch where the arch
    matters, else once: the NSIS and Inno Setup installers are 32-bit
    programs whatever they start, so they read every code alike
    (stacks.ONE_STACK); cmd and msiexec are programs of their caller's
    arch, so check.cmd and the packages take their tables on both
    (stacks.ONE_D3D9), as does how each client starts the program.

    Rows that only one stack can catch stay wide: the DLL-loading modules
    (test_dlls, test_planted_dlls, the packages' planted DLLs) and
    test_stack, since what is loaded depends on the Direct3D 9."""
    out = by_machine(stacks_table.ONE_D3D9, [CLIENT_MACHINES[b] for b in branches], variants)
    if platform_end:
        out += by_machine(stacks_table.ONE_DXVK, [PLATFORM_END_MACHINE], variants)
    return out
