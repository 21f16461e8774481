"""The stacks table's own consistency, and its rules that need no Wine: the
machines of every stack, the reasons of what a stack cannot be or gets
wrong, the Wines it knows, the template key, the driver rule."""

import pytest

from winelab import oracles, session, stacks


def _machine_names(stack) -> set[str]:
    names = set()
    for name in [*oracles.MACHINES, "no_d3d9", "native_d3d9_first"]:
        stack.machine(name)  # a KeyError names the machine that the stack lacks
        names.add(name)
    return names


def test_stack_ids_are_unique_and_cover_the_table():
    ids = [s.id for s in stacks.ALL]
    assert len(ids) == len(set(ids)), ids
    assert len(ids) == len(stacks.WINES) * len(stacks.D3D9S) * len(stacks.ARCHES)


@pytest.mark.parametrize("stack", stacks.ALL, ids=lambda s: f"table-{s.id}")
def test_machines_make_sense(stack):
    """Every machine that a module names exists on every stack, and each is
    exactly one of: made by settings, a platform fault with its settings and
    known answer, or a machine that the stack cannot be, with its reason."""
    family = "DXVK" if stack.d3d9.name.startswith("dxvk") else "wined3d"
    for name in _machine_names(stack):
        m = stack.machine(name)
        where = f"{stack.id} {name}"
        assert session.user_settings(m.env) == m.env, f"{where}: a setting that never reaches the program"
        if m.cannot:
            assert not (m.env or m.expect or m.todo), f"{where}: cannot be made, yet has settings"
            assert family in m.cannot, f"{where}: the reason names no {family}: {m.cannot}"
        elif m.todo:
            assert m.env, f"{where}: a platform fault without the settings that make the machine"
            assert f"Wine {stack.wine.major}" in m.todo.reason and family in m.todo.reason, m.todo.reason
            if m.todo.answers_as:
                assert oracles.MACHINES[m.todo.answers_as][0] == m.todo.exit_code, \
                    f"{where}: the fault answers as {m.todo.answers_as}, whose verdict is another exit code"
            assert m.todo.exit_code != oracles.silent_exit_code(name, m), f"{where}: today's answer is the mended one"
        else:
            assert m.env or name == "real", f"{where}: a machine without the settings that make it"


@pytest.mark.parametrize("major", stacks.WINES)
def test_wines_have_their_parts(major):
    wine = stacks.WINES[major]
    assert wine.major == major
    assert set(wine.loaders) == set(stacks.ARCHES), wine.loaders
    assert wine.wineserver and wine.debian.startswith("Debian ")
    for d3d9, fault in wine.faults.items():
        assert d3d9 in stacks.D3D9S, f"Wine {major}: a fault of an unknown Direct3D 9 {d3d9}"
        assert wine.debian in fault.reason, f"Wine {major}, {d3d9}: the reason names no {wine.debian}"
        assert fault.exit_code != oracles.MATCH
    assert wine.delay_load_hole is None or wine.delay_load_hole.endswith(".dll")


@pytest.mark.parametrize("version,error", [
    ("wine-8.0.2 (Debian 8.0.2~repack-1)", None),
    ("wine-10.0 (Debian 10.0~repack-6)", None),
    ("wine-9.0", "'wine-9.0', whose release 9"),
    ("wine-11.2 (Staging)", "'wine-11.2 (Staging)', whose release 11"),
    ("not a version", "cannot read Wine's version"),
])
def test_unknown_wine_is_an_error(monkeypatch, version, error):
    monkeypatch.setattr(stacks, "machine_wine_version", lambda: version)
    if error is None:
        assert stacks.machine_wine_major() == version.split(".")[0].removeprefix("wine-")
        return
    with pytest.raises(stacks.UnknownWine) as raised:
        stacks.offered()
    assert error in str(raised.value)
    if "release" in error:
        assert "WINES in winelab/stacks.py" in str(raised.value)


def test_template_key_follows_the_dlls_contents(monkeypatch, tmp_path):
    monkeypatch.setattr(stacks.paths, "TOOLS", tmp_path)
    d3d9 = stacks.Direct3D9("dxvk9.9", dlls={"x64": "v/x64/d3d9.dll", "x86": "v/x86/d3d9.dll"})
    missing = d3d9.template_key()
    for arch in ("x64", "x86"):
        (tmp_path / "v" / arch).mkdir(parents=True)
        (tmp_path / "v" / arch / "d3d9.dll").write_bytes(b"first build " + arch.encode())
    first = d3d9.template_key()
    assert first == d3d9.template_key() and first.startswith("dxvk9.9-")
    (tmp_path / "v" / "x86" / "d3d9.dll").write_bytes(b"another revision")
    assert len({missing, first, d3d9.template_key()}) == 3
    assert stacks.D3D9S["wined3d"].template_key() == "wined3d"


@pytest.mark.parametrize("d3d9,reported,problem", [
    ("wined3d", "1.0.0.0", None),
    ("wined3d", stacks.DXVK_DRIVER_VERSION, "DXVK's driver version"),
    ("dxvk2.6", stacks.DXVK_DRIVER_VERSION, None),
    ("dxvk2.6", "1.0.0.0", "not dxvk2.6's"),
    ("dxvk2.6", None, "not dxvk2.6's"),
])
def test_driver_version_judged(d3d9, reported, problem):
    got = stacks.D3D9S[d3d9].judge_driver(reported)
    assert got is None if problem is None else problem in got, got
