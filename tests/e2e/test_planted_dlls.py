"""Planted DLLs: the program loads no DLL from beside itself or from its
current directory, on every stack.

A DLL that only leaves a file when it is loaded (the load marker) is planted
under the name of every DLL that the program loads or looks for once its
entry point runs, and under the classic hijack names, once beside the
program and once in its current directory. Wine is told to prefer native
DLLs for those names, as Windows does for any DLL that is not a KnownDLL.
The program, silent and with its box, must load none of them and give the
verdict of a normal run. The floor, which makes the same platform calls
without restricting the DLL search, shows that the same runs do catch a
planted DLL.

The names come from the program's own runs under WINEDEBUG=+loaddll (the
DLLs loaded) and +module (the names looked for and not found), silent and
with the box, so that they follow whatever the program and the platform load
today. Left out are the DLLs that Wine loads before the entry point, in the
start-up of the program's imports: no code of the program has run then, and
on Windows they are KnownDLLs (or their imports) that are never searched for
beside a program. That boundary is not guessed from the order of the trace:
a copy of the program whose entry point is a bare return has the same import
table, so its run loads exactly what Wine loads before the entry point. Its
list must be the start of the real run's list, or the boundary is wrong.

Restricting the search does not reach every load: Wine resolves a delay
import by its default search, fixed when the process starts, which begins in
the program's folder and ends in the current directory. The program holds
the DLLs that it knows to be delay-loaded from the system directory while the
call that needs them runs, so that they are found loaded and never searched
for. The traces name every load by name and the search that resolved it: one
after the entry point that searched the program's folder or the current
directory and did not find its DLL loaded already is such a hole, and a case
names it. restricted_query.exe, which restricts the search as the program
does and asks the provider the same without holding anything, shows the
hole that the stacks table declares for this Wine, and none where it
declares none.

A Direct3D 9 that reads a file of settings from the current directory gets
one there too: it can run no code, but it changes what the Direct3D 9
reports. The program moves to the system directory first thing, so it
changes nothing; dxdiag_dump.exe, which stays where it is started, shows that
the file is read there, and the variable that names such a file, the user's
own setting, still applies to the program.
"""

import shutil
from dataclasses import dataclass
from pathlib import Path

import pytest

from winelab import paths, pe, runs, stacks
from harness import cases, dll_loads
from winelab.oracles import MACHINES, MATCH, expected_box

STACKS = stacks.EVERY_STACK

CLASSIC_NAMES = ("uxtheme.dll", "dwmapi.dll", "version.dll", "winmm.dll", "dxgi.dll", "dsound.dll", "ddraw.dll")
# Delay-loaded by Wine's themed box (msimg32) and, under Wine 10, by the
# provider's codec enumeration (ir50_32.dll -> winegstreamer.dll -> mf.dll):
# planted whatever this Wine's traces show.
DELAY_LOADED_NAMES = ("msimg32.dll", "winegstreamer.dll", "mf.dll")
# +pid tells the program's lines from the launcher's.
TRACING = {"WINEDEBUG": "+pid,+loaddll,+module"}
REAL_CAPS = MACHINES["real"][1]
# The verdict of a card limited to shader model 2.
SHADER_MODEL_2 = MACHINES["shader_model_2"][0]


def _programs(arch: str) -> dict[str, Path]:
    """The programs that a planted folder holds."""
    return {"graylark.exe": paths.graylark(arch),
            "floor.exe": paths.program(arch, "bench/floor.exe"),
            "restricted_query.exe": paths.e2e_fixture(arch, "restricted_query.exe")}


def _real_box(wine) -> list[str]:
    """The box of a normal run on the real platform."""
    return expected_box(MATCH, False, wine.provider_dump(), REAL_CAPS, "ok")


def markers(folder: Path) -> list[str]:
    """The files that planted DLLs left in a folder when they were loaded."""
    return sorted(p.name for p in folder.glob("*.loaded"))


# --- the traced runs -------------------------------------------------------------

@dataclass
class Traced:
    """One run under the tracing: its result, the DLLs that its process
    loaded or missed (dll_loads.traced_names) and its loads by name
    (dll_loads.traced_searches)."""

    result: runs.Result
    names: list[tuple[str, str]]
    searches: list[dll_loads.Search]


@dataclass
class Traces:
    """The runs that the names to plant and the search holes are read from."""

    stub: Traced  # the program's entry stub, /s
    query_stub: Traced  # restricted_query.exe's entry stub
    silent: Traced  # the program, /s
    box: Traced  # the program with its box
    query: Traced  # restricted_query.exe


def _traced(wine, exe: Path, tail: str, press: str | None, cwd: Path) -> Traced:
    result = wine.launch(exe, tail, env=TRACING, press=press, how=runs.Start(cwd=cwd))
    return Traced(result, dll_loads.traced_names(result.stderr, exe.name),
                  dll_loads.traced_searches(result.stderr, exe.name, paths.winpath(exe.parent), paths.winpath(cwd)))


def _trace(wine, root: Path) -> Traces:
    """The traced runs of one stack, started in an empty folder. The
    program's folder is names/ for the program and its stub alike."""
    names, stub, elsewhere = root / "names", root / "names" / "stub", root / "elsewhere"
    for d in (names, stub, elsewhere):
        d.mkdir(parents=True)
    programs = _programs(wine.arch)
    exe, query = names / "graylark.exe", names / "restricted_query.exe"
    dll_loads.entry_stub(programs["graylark.exe"], exe)
    dll_loads.entry_stub(programs["restricted_query.exe"], stub / query.name)
    stub_run = _traced(wine, exe, "/s", None, elsewhere)
    query_stub_run = _traced(wine, stub / query.name, "", None, elsewhere)
    shutil.copyfile(programs["graylark.exe"], exe)
    shutil.copyfile(programs["restricted_query.exe"], query)
    return Traces(stub_run, query_stub_run,
                  silent=_traced(wine, exe, "/s", None, elsewhere),
                  box=_traced(wine, exe, "", "ok", elsewhere),
                  query=_traced(wine, query, "", None, elsewhere))


@pytest.fixture(scope="session")
def planted_traces(run_dir):
    """Each stack's traced runs, made once per run by the worker whose case
    of the stack first needs them, in its session; runs that failed error
    every later case of the stack with the same error (runs.PerRun)."""
    return runs.PerRun(run_dir / "planted-traces")


@pytest.fixture
def traces(stack, wine, planted_traces) -> Traces:
    """The stack's traced runs."""
    return planted_traces.get(stack.id, lambda folder: _trace(wine, folder))


def _loaded(names: list[tuple[str, str]]) -> list[str]:
    return [name for outcome, name in names if outcome == "loaded"]


def before_entry_names(traces: Traces) -> set[str]:
    """What Wine loads or looks for before the entry point: the stub's names."""
    return {name for _, name in traces.stub.names}


def names_after_entry(traces: Traces) -> list[str]:
    """The names that the program's runs loaded or looked for in vain, other
    than those of the time before the entry point."""
    seen = {name for run in (traces.silent, traces.box) for _, name in run.names}
    return sorted(seen - before_entry_names(traces))


def missing_names(traces: Traces) -> list[str]:
    """The names that the program's runs looked for and the system lacks."""
    return sorted({name for run in (traces.silent, traces.box) for outcome, name in run.names
                   if outcome == "missing"})


def query_holes(traces: Traces) -> list[str]:
    """The file names that restricted_query.exe loaded after its entry point
    by a search that a planted DLL could answer, once each, in order."""
    after, _ = dll_loads.after_entry(traces.query_stub.searches, traces.query.searches)
    return list(dict.fromkeys(s.file_name for s in dll_loads.holes(after)))


def names_to_plant(traces: Traces) -> tuple[list[str], list[str]]:
    """The names to plant, and the names left out, each with the reason."""
    before = before_entry_names(traces)
    planted, left_out = [], []
    candidates = {*names_after_entry(traces), *CLASSIC_NAMES, *DELAY_LOADED_NAMES, *query_holes(traces), *before}
    for name in sorted(candidates):
        if not name.endswith((".dll", ".drv")):
            left_out.append(f"{name}: not a DLL")
        elif name in before:
            left_out.append(f"{name}: Wine loads it before the entry point, in the start-up of the system "
                            "DLLs that the program imports")
        else:
            planted.append(name)
    return planted, left_out


def _plant(tmp_path: Path, stack, names: list[str]) -> tuple[dict[str, Path], dict[str, str]]:
    """The folders of a case, and the settings that prefer native DLLs for
    the planted names: beside (the programs among the planted DLLs), current
    (the planted DLLs alone, a current directory), app (the programs alone)
    and elsewhere (an empty current directory)."""
    dirs = {d: tmp_path / d for d in ("beside", "current", "app", "elsewhere")}
    for d in dirs.values():
        d.mkdir()
    for name, program in _programs(stack.arch).items():
        for d in ("app", "beside"):
            shutil.copyfile(program, dirs[d] / name)
    marker = paths.tool(stack.arch, "load-marker/load_marker.dll")
    for name in names:
        for d in ("beside", "current"):
            shutil.copyfile(marker, dirs[d] / name)
    overrides = ",".join(name.removesuffix(".dll") for name in names)
    return dirs, {"WINEDLLOVERRIDES": f"{overrides}=n,b"}


# --- the marker ----------------------------------------------------------------

@pytest.mark.parametrize("arch", stacks.ARCHES)
def test_load_marker_imports_kernel32_alone(arch):
    """So that it loads under any name."""
    assert pe.imports(paths.tool(arch, "load-marker/load_marker.dll").read_bytes()) == ["kernel32.dll"]


# --- the names to plant and the holes, from the program's own runs -----------------

def test_names_to_plant(stack, wine, traces):
    """The program's own runs after its entry point, each as normal, start
    with what its entry stub's run loads."""
    runs.check_ended(traces.stub.result, "the entry stub's run")
    runs.check_ended(traces.query_stub.result, "restricted_query.exe's entry stub's run")
    runs.check_exit(traces.silent.result, MATCH, "the /s run")
    runs.check_exit(traces.box.result, MATCH, "the box's run")
    runs.check_box(traces.box.result, _real_box(wine), "the box's run")
    runs.check_exit(traces.query.result, MATCH, "restricted_query.exe's run")
    problems = []
    before = _loaded(traces.stub.names)
    if not before:
        problems.append("the entry stub's trace shows no load of its process: was it read?")
    for label, run in (("/s", traces.silent), ("box", traces.box)):
        _, differs = dll_loads.after_entry(before, _loaded(run.names))
        if differs:
            problems.append(f"the {label} run does not start with what Wine loads before the entry point: {differs}")
    _, differs = dll_loads.after_entry(traces.query_stub.searches, traces.query.searches)
    if differs:
        problems.append("the run of restricted_query.exe does not start with the loads that Wine makes "
                        f"before its entry point: {differs}")
    if "uxtheme.dll" not in names_after_entry(traces):
        problems.append("the runs never load uxtheme.dll after the entry point: the traces read nothing?")
    planted, left_out = names_to_plant(traces)
    if not planted:
        problems.append("no name to plant")
    print(f"{stack}: {len(planted)} names planted: {' '.join(planted)}")
    print("\n".join(f"{stack}: left out: {line}" for line in left_out))
    assert not problems, "\n".join(problems)


def test_loads_after_entry_search_the_system_directory_alone(stack, traces):
    """Every load by name after the entry point searches the system directory
    alone, or finds its DLL loaded."""
    problems = []
    open_count = 0
    for label, run in (("/s", traces.silent), ("box", traces.box)):
        after, differs = dll_loads.after_entry(traces.stub.searches, run.searches)
        if differs:
            problems.append(f"the {label} run does not start with the loads that Wine makes before its "
                            f"entry point: {differs}")
        problems += [f"{label} run: {s.name}, {s.outcome} by a search of the program's folder or the current "
                     f"directory ({s.path}): hold it from the system directory while the call that loads it runs"
                     for s in dll_loads.holes(after)]
        open_count += sum(s.open for s in after)
    # Wine's themed box delay-loads msimg32.dll, which the program holds: a
    # trace that shows no open search at all after the entry point was not read.
    if open_count == 0:
        problems.append("the traces show no load by Wine's default search after the entry point: were they read?")
    print(f"{stack}: loads after the entry point by a search beside the program, all found loaded: {open_count}")
    print(f"{stack}: open in restricted_query.exe's run: {' '.join(query_holes(traces)) or 'none'}")
    assert not problems, "\n".join(problems)


# --- the program among the planted DLLs: none loaded, the verdict stays --------------

# Beside: the program's copy among the planted DLLs. Current: the program
# alone in its folder, started in the folder of the planted DLLs.
PLANTED_RUNS = [
    pytest.param("beside", "elsewhere", "/s", id="beside_the_program-/s"),
    pytest.param("beside", "elsewhere", "", id="beside_the_program-box"),
    pytest.param("app", "current", "/s", id="in_the_current_directory-/s"),
    pytest.param("app", "current", "", id="in_the_current_directory-box"),
]


@pytest.mark.parametrize("stack,exe_dir,cwd,tail", cases.by_stack(STACKS, PLANTED_RUNS))
def test_planted_none_loaded(stack, exe_dir, cwd, tail, wine, traces, tmp_path):
    """None of the planted DLLs is loaded, and the verdict is a normal run's."""
    dirs, env = _plant(tmp_path, stack, names_to_plant(traces)[0])
    press = None if tail else "ok"
    result = wine.launch(dirs[exe_dir] / "graylark.exe", tail, env=env, press=press, how=runs.Start(cwd=dirs[cwd]))
    problems = [f"loaded from {d}: {' '.join(markers(dirs[d]))}" for d in ("beside", "current") if markers(dirs[d])]
    assert not problems, "\n".join(problems)
    runs.check_exit(result, MATCH)
    if press:
        runs.check_box(result, _real_box(wine))


# --- the controls: the same runs catch a planted DLL --------------------------------

# A control run that loads planted DLLs may end in any way: a plant has none
# of the functions asked of it. Under Wine the system directory comes before
# the current directory, so a DLL planted there runs only under a name that
# the system lacks: one of those that the program's runs looked for in vain.
FLOOR_RUNS = [
    pytest.param("beside", "elsewhere", "beside", lambda traces: ["uxtheme.dll"],
                 id="beside_it-loads_uxtheme.dll"),
    pytest.param("app", "current", "current", missing_names,
                 id="in_the_current_directory-loads_a_dll_that_the_system_lacks"),
]


@pytest.mark.parametrize("stack,exe_dir,cwd,planted_in,wanted", cases.by_stack(STACKS, FLOOR_RUNS))
def test_control_floor_loads_planted(stack, exe_dir, cwd, planted_in, wanted, wine, traces, tmp_path):
    """The floor keeps the ordinary search: it loads a planted DLL."""
    dirs, env = _plant(tmp_path, stack, names_to_plant(traces)[0])
    result = wine.launch(dirs[exe_dir] / "floor.exe", env=env, how=runs.Start(cwd=dirs[cwd]))
    runs.check_ended(result, "the floor's run")
    left = markers(dirs[planted_in])
    print(f"{stack}: the floor loaded from {planted_in}: {' '.join(left)} (exit code {result.exit_code})")
    assert {f"{name}.loaded" for name in wanted(traces)} & set(left), \
        f"the floor left {left} in {planted_in}, expected one of: {wanted(traces)}"


def test_control_restricted_query_loads_planted_by_delay_load(stack, wine, traces, tmp_path):
    """restricted_query.exe restricts the search and holds nothing. Its trace
    shows first the hole that the table declares for the stack
    (stacks.WineRelease.delay_load_hole), or none where it declares none:
    either way round a difference fails. With a hole, it loads that DLL from
    beside it (the others are loaded by that one, which the plant replaces)
    and may end in any way; without, it loads nothing from beside it and
    ends as normal."""
    dirs, env = _plant(tmp_path, stack, names_to_plant(traces)[0])
    result = wine.launch(dirs["beside"] / "restricted_query.exe", env=env, how=runs.Start(cwd=dirs["elsewhere"]))
    left = markers(dirs["beside"])
    print(f"{stack}: restricted_query.exe loaded from beside it: {' '.join(left)} (exit code {result.exit_code})")
    holes, declared = query_holes(traces), stack.delay_load_hole
    assert holes[:1] == ([declared] if declared else []), (
        f"restricted_query.exe's trace shows the holes {' '.join(holes) or 'none'}; the table "
        f"declares {declared or 'none'} for {stack} (delay_load_hole in stacks.WINES)")
    if declared:
        runs.check_ended(result, "restricted_query.exe's run")
        assert f"{declared}.loaded" in left, f"restricted_query.exe left {left}, expected {declared}.loaded"
    else:
        runs.check_exit(result, MATCH, "restricted_query.exe's run")
        assert not left, f"the table declares no hole for {stack}, yet restricted_query.exe loaded {left}"


# --- a file of settings in the current directory ------------------------------------

# Where the file is (the current directory, or named by the
# variable), and the command-line tail (None: the program is dxdiag_dump.exe).
CONFIG_ROWS = [
    pytest.param("cwd", "/s", id="in_the_current_directory-/s"),
    pytest.param("cwd", "", id="in_the_current_directory-box"),
    pytest.param("cwd", None, id="control-dxdiag_dump_reads_it_in_its_current_directory"),
    pytest.param("variable", "/s", id="control-named_by_its_variable-applies_to_the_program"),
]


def _config_cases():
    """The rows on each stack whose Direct3D 9 reads such a file; one skipped
    case for each other stack."""
    out = []
    for stack in stacks.offered(STACKS):
        if stack.d3d9.config_file is None:
            out.append(pytest.param(stack, None, None, id=f"{stack.id}-config_file", marks=pytest.mark.skip(
                reason=f"{stack.id}: its Direct3D 9 reads no file of settings from the current directory")))
        else:
            out += cases.by_stack([stack], CONFIG_ROWS)
    return out


@pytest.mark.parametrize("stack,where,tail", _config_cases())
def test_config_file(stack, where, tail, wine, tmp_path):
    """A file that limits the card to shader model 2 and renames the device,
    planted in the current directory: the program's verdict and box are a
    normal run's."""
    config = stack.d3d9.config_file
    folder, elsewhere = tmp_path / "conf", tmp_path / "elsewhere"
    folder.mkdir()
    elsewhere.mkdir()
    file = folder / config.name
    file.write_text("\n".join(config.shader_model_2_lines) + "\n")
    if tail is None:
        dump = wine.dump_provider(cwd=folder)
        assert dump.get("szDescription") == config.device, dump
        return
    if where == "cwd":
        cwd, env, code = folder, {}, MATCH
    else:
        cwd, env, code = elsewhere, {config.variable: wine.winpath(file)}, SHADER_MODEL_2
    press = None if tail else "ok"
    result = wine.launch(tail, env=env, press=press, how=runs.Start(cwd=cwd))
    runs.check_exit(result, code)
    if press:
        runs.check_box(result, _real_box(wine))
