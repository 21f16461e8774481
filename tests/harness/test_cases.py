"""The cases that cases.py makes from tables, and the check of a platform
fault's answer; on the table's real stacks, as a machine with Wine 8 or
Wine 10 offers them (no Wine runs)."""

import pytest

from winelab import oracles, runs, stacks
from harness import cases, installers


@pytest.fixture(params=["8", "10"])
def wine(request, monkeypatch):
    monkeypatch.setattr(stacks, "machine_wine_major", lambda: request.param)
    return request.param


def _ids(params):
    return [p.id for p in params]


def _marks(param, name):
    return [m for m in param.marks if m.name == name]


def test_ids_begin_with_the_stack_and_name_each_row(wine):
    rows = [pytest.param("a", 1, id="first"), "plain", ("two", "values")]
    params = cases.by_stack(stacks.select(wined3d=True), rows)
    # Each id can be selected whole with -k: the tuple's blanks, quotes and commas go.
    assert _ids(params) == [f"wine{wine}-wined3d-{arch}-{row}" for arch in stacks.ARCHES
                            for row in ("first", "plain", "_two_values_")]
    # A param gives its values; a tuple that is no param is one value.
    assert [p.values[1:] for p in params[:3]] == [("a", 1), ("plain",), (("two", "values"),)]


def test_cannot_is_one_skip_per_stack_and_function(wine):
    params = cases.by_machine(stacks.select(d3d9="dxvk2.6"), ["real", "video_memory_32mb"],
                              [pytest.param("/s", None, id="/s"), pytest.param("", "ok", id="box")])
    skips = [p for p in params if _marks(p, "skip")]
    assert _ids(skips) == [f"wine{wine}-dxvk2.6-{arch}-video_memory_32mb" for arch in stacks.ARCHES]
    for p in skips:
        assert len(p.values) == 4, "the skipped case has a value for every name"
        assert _marks(p, "skip")[0].kwargs["reason"].startswith(p.values[0].id + ": made by wined3d's")
    assert len(params) - len(skips) == 2 * 2


def test_todo_is_a_strict_xfail_that_expects_the_fault(wine):
    params = cases.by_machine(stacks.select(wined3d=True), ["real", "shader_model_2"], ["/s", "/p"])
    xfails = {p.id: _marks(p, "xfail") for p in params if _marks(p, "xfail")}
    if wine == "8":
        assert xfails == {}
        return
    assert sorted(xfails) == sorted(f"wine10-wined3d-{arch}-shader_model_2-{tail}"
                                    for arch in stacks.ARCHES for tail in ("/s", "/p"))
    for id_, (mark,) in xfails.items():
        assert mark.kwargs["strict"] is True and mark.kwargs["raises"] is cases.PlatformFault
        assert mark.kwargs["reason"].startswith(id_.rsplit("-", 2)[0] + ": Wine 10's wined3d")
    assert not any(_marks(p, "skip") for p in params)


def test_a_stack_that_its_debian_cannot_run_is_one_skip_per_function(wine):
    by_machine = cases.by_machine(stacks.select(d3d9="dxvk3.1.1"), ["real", "no_provider"],
                                  lambda stack, machine: [pytest.param("/s", None, id="/s")])
    by_stack = cases.by_stack(stacks.select(d3d9="dxvk3.1.1"), [pytest.param(1, 2, id="x")], ["y"])
    if wine == "10":
        assert not any(_marks(p, "skip") for p in by_machine + by_stack)
        return
    for params, width in ((by_machine, 4), (by_stack, 4)):
        assert _ids(params) == [f"wine8-dxvk3.1.1-{arch}" for arch in stacks.ARCHES]
        assert all(len(p.values) == width and "Debian 12's Mesa" in _marks(p, "skip")[0].kwargs["reason"]
                   for p in params)



def test_client_rows_take_each_branch_with_no_platform_fault(wine):
    """The rows of the programs' clients on each Wine's stacks (Wine 10's are
    Debian 13's): Wine's own Direct3D 9 on each arch with a machine of each
    branch that a client takes, and DXVK's abort on one stack; none a skip
    nor a platform fault, so that each row shows its branch (on Wine 10,
    wined3d's shader_model_2 would be a strict xfail)."""
    params = cases.client_rows()
    assert [p.id for p in params if p.marks] == []
    taken = {}
    for p in params:
        stack, machine = p.values
        settings = stack.machine(machine)
        end = settings.expect.get("platform_end")
        taken.setdefault(stack.id, []).append(
            f"exit {end}" if end is not None else installers.reading(oracles.verdict_on(machine, settings))[1])
    branches = ["go-on", "unmet", "no-directx"]
    assert taken == {f"wine{wine}-wined3d-x86": branches, f"wine{wine}-wined3d-x64": branches,
                     f"wine{wine}-dxvk2.6-x64": ["exit 3"]}


TODO = stacks.Todo("Wine 99's wined3d: a fault", exit_code=0x2)


@pytest.mark.parametrize("got,todo,raised", [
    (0xC0, TODO, None),
    (0x2, TODO, cases.PlatformFault),
    (0x1, TODO, AssertionError),
    (0x2, None, AssertionError),
])
def test_check_exit_tells_the_fault_from_a_failure(got, todo, raised):
    result = runs.Result(exit_code=got, stdout="exit_code=...", stderr="", status=0)
    if raised is None:
        runs.check_exit(result, 0xC0, todo=todo)
        return
    with pytest.raises(AssertionError) as e:
        runs.check_exit(result, 0xC0, todo=todo)
    assert type(e.value) is raised


@pytest.mark.parametrize("got,raised", [
    ({"code": 0xC0, "box": ["mended"]}, None),
    ({"code": 0x2, "box": ["today"]}, cases.PlatformFault),
    ({"code": 0x2, "box": ["mended"]}, AssertionError),  # half of today's answer is no known answer
])
def test_check_answer_of_several_parts(got, raised):
    want, today = {"code": 0xC0, "box": ["mended"]}, {"code": 0x2, "box": ["today"]}
    if raised is None:
        cases.check_answer("a row", got, want, TODO, today)
        return
    with pytest.raises(AssertionError) as e:
        cases.check_answer("a row", got, want, TODO, today)
    assert type(e.value) is raised


class _OtherFault(cases.PlatformFault):
    """Another known fault of the platform, met on the way to today's answer."""


def _check_shown(shown, other_fault=None):
    def check(answer):
        if answer == other_fault:
            raise _OtherFault("the installer's own known answer")
        assert shown == answer, f"shown {shown}, expected {answer}"
    return check


@pytest.mark.parametrize("check,todo,raised", [
    (_check_shown(0xC0), TODO, None),
    (_check_shown(0x2), TODO, cases.PlatformFault),
    (_check_shown(0x1), TODO, AssertionError),
    (_check_shown(0x2), None, AssertionError),
    # Today's answer, and a second known fault in what follows from it: that fault.
    (_check_shown(0x2, other_fault=0x2), TODO, _OtherFault),
])
def test_check_mended_runs_the_checks_of_both_answers(check, todo, raised):
    if raised is None:
        cases.check_mended("a row", check, 0xC0, todo, 0x2)
        return
    with pytest.raises(AssertionError) as e:
        cases.check_mended("a row", check, 0xC0, todo, 0x2)
    assert type(e.value) is raised
    if raised is AssertionError:
        assert "expected 192" in str(e.value), "the failure shown is not the mended answer's"


@pytest.mark.parametrize("text", ["wine8-wined3d-x86-real-/s /p", "wine-11.1 (Staging)", "programs, 'quoted'",
                                  "tab\tand\\back"])
def test_selectable_id_is_one_name_for_k(text):
    """pytest's own -k parser takes the id whole and matches it."""
    from _pytest.mark.expression import Expression

    name = cases.selectable(text)
    assert Expression.compile(name).evaluate(lambda candidate: candidate == name)
    assert cases.unselectable([text, name]) == [text]
