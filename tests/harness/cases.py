"""Test cases from tables: one pytest case per stack and row, named by both.

Every id begins with the stack's id, e.g.
test_verdict[wine8-dxvk2.6-x64-shader_model_2-/p-yes]. A machine that a
stack cannot be is skipped once for that stack, with the stack's reason, not
once per variant; a platform fault of a stack is a strict xfail naming it.
A row is a plain value (named by its id or str) or a pytest.param (its
values, marks and id); a tuple row that is not a param gives several values.
"""

from __future__ import annotations

import itertools

import pytest

from . import stacks as stacks_table


# A placeholder until the platform faults' rows land here: what runs.check_exit
# raises when a run gives the platform's known answer of today on a machine
# with a todo (stacks.Machine.todo).
class PlatformFault(AssertionError):
    """The platform's own, known answer on a machine where the platform has a fault."""


def _name(value) -> str:
    return value if isinstance(value, str) else getattr(value, "id", str(value))


def _flatten(stack, head, combo, marks=()):
    values, marks, names = [stack, *head], list(marks), [stack.id, *map(_name, head)]
    for item in combo:
        if hasattr(item, "values") and hasattr(item, "marks"):  # a pytest.param
            values.extend(item.values)
            marks.extend(item.marks)
            names.append(item.id if item.id is not None else "-".join(map(_name, item.values)))
        else:
            values.append(item)
            names.append(_name(item))
    return pytest.param(*values, marks=marks, id="-".join(n for n in names if n))


def by_stack(stacks, *tables):
    """Params of (stack, *row) for every offered stack and every combination
    of the tables' rows."""
    return [_flatten(stack, (), combo)
            for stack in stacks_table.offered(stacks)
            for combo in itertools.product(*tables)]


def by_machine(stacks, machines, variants=None, width=None):
    """Params of (stack, machine, *variant) for each offered stack and each
    machine name, with each variant: a list of rows, or a function of
    (stack, machine) that gives that pair's rows.

    A machine that the stack cannot be gives one skipped case (its variant
    values None; width says how many); a machine that is a platform fault of
    the stack gives strict xfails.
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
            marks = [pytest.mark.xfail(strict=True, reason=f"{stack.id}: {m.todo}")] if m.todo else []
            out.extend(_flatten(stack, (machine,), (row,) if row != () else (), marks) for row in rows)
    return out


def _width(rows) -> int:
    for row in rows:
        if hasattr(row, "values"):
            return len(row.values)
        return 1 if row != () else 0
    return 0
