"""What a Windows program loads, read from its files and from Wine's traces.

From a PE file (read by pe.py): a copy of it whose entry point returns at
once (the same imports, nothing of its own run). From the trace of a run
under WINEDEBUG=+pid,+loaddll,+module (the launcher's standard error):
the DLLs that the program's process loaded or looked for in vain, and every
load by name that it made, with the search that resolved it.
"""

from __future__ import annotations

import re
import shutil
import struct
from dataclasses import dataclass
from pathlib import Path

from winelab import pe

# --- PE files ---------------------------------------------------------------------

def entry_stub(exe: Path, copy: Path) -> None:
    """A copy of an exe whose entry point is a bare return: its first byte
    0xC3 (ret, wherever execution begins at it) in an executable section.
    Wine loads for it exactly what it loads before the exe's entry point."""
    shutil.copyfile(exe, copy)
    data = bytearray(Path(copy).read_bytes())
    h = pe.read(data)
    for s in h.sections:
        if s.characteristics & pe.SCN_MEM_EXECUTE:
            at = data.find(b"\xc3", s.raw_pointer, s.raw_pointer + min(s.raw_size, s.virtual_size))
            if at >= 0:
                # AddressOfEntryPoint: 16 bytes into the optional header.
                struct.pack_into("<I", data, h.optional_header + 16, s.virtual_address + at - s.raw_pointer)
                Path(copy).write_bytes(data)
                return
    raise ValueError(f"{exe} has no byte 0xC3 in an executable section")


# --- Wine's traces ------------------------------------------------------------------

# "01c0:01c4:trace:module:load_dll looking for ...": process, thread, class,
# channel, function, message.
_LINE = re.compile(r"^([0-9a-f]+):([0-9a-f]+):(\w+):(\w+):(\w+) (.*)$")
_LOADED = re.compile(r'Loaded L"(.*)" at ')
_FAILED = re.compile(r'Failed to load module L"(.*?)";')
_LOOKING = re.compile(r'looking for L"(.*?)" in (.*)$')


@dataclass(frozen=True)
class _Line:
    thread: str
    channel: str
    function: str
    message: str


def _file_name(path: str) -> str:
    """The file name of a path as a trace gives it, in lower case."""
    return path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()


def _program_lines(trace: str, program: str) -> list[_Line]:
    """The trace lines of the process that loaded PROGRAM (a file name),
    from the line that says so on; +pid tells its lines from the launcher's."""
    process = None
    out = []
    for text in trace.splitlines():
        m = _LINE.match(text)
        if not m:
            continue
        pid, tid, _, channel, function, message = m.groups()
        if process is None and channel == "loaddll":
            loaded = _LOADED.match(message)
            if loaded and _file_name(loaded.group(1)) == program.lower():
                process = pid
        if process is not None and pid == process:
            out.append(_Line(tid, channel, function, message))
    return out


def traced_names(trace: str, program: str) -> list[tuple[str, str]]:
    """The DLLs that the program's process loaded, as ("loaded", NAME), and
    the names that it looked for in vain, as ("missing", NAME), in the order
    of the trace: file names only, in lower case (the program's own file
    among them)."""
    out = []
    for line in _program_lines(trace, program):
        if line.channel == "loaddll" and (m := _LOADED.match(line.message)):
            out.append(("loaded", _file_name(m.group(1))))
        elif line.channel == "module" and line.function == "load_dll" and (m := _FAILED.match(line.message)):
            out.append(("missing", _file_name(m.group(1))))
    return out


@dataclass
class Search:
    """One load by name: the name asked for (lower case), the search path as
    the trace gives it, whether that search could reach the program's folder
    or the current directory (open), and its outcome: "loaded" (a module newly
    loaded), "found" (found loaded already), "missing", or "unfinished"."""

    name: str
    path: str
    open: bool
    outcome: str = "unfinished"

    @property
    def file_name(self) -> str:
        return _file_name(self.name)


def search_is_open(path: str, folder: str, cwd: str) -> bool:
    """Whether a search path of the trace includes the program's FOLDER, the
    current directory CWD (Windows paths) or ".", or is Wine's default search
    ("(null)"), which begins with the program's folder."""
    if path == "(null)":
        return True
    path = path.lower()
    if path.startswith('l"'):
        path = path[2:]
    path = path.removesuffix('"').replace("\\\\", "\\")
    dirs = {d.rstrip("\\") for d in path.split(";")}
    return bool(dirs & {folder.lower(), cwd.lower(), "."})


def traced_searches(trace: str, program: str, folder: str, cwd: str) -> list[Search]:
    """Every load by name that the program's process made, in the order in
    which they began. A load that begins while another is under way on the
    same thread (a DLL's imports) is nested in it: each outcome line ends the
    innermost load of its thread."""
    searches: list[Search] = []
    under_way: dict[str, list[Search]] = {}
    for line in _program_lines(trace, program):
        if line.channel != "module" or line.function != "load_dll":
            continue
        if m := _LOOKING.match(line.message):
            search = Search(m.group(1).lower(), m.group(2), search_is_open(m.group(2), folder, cwd))
            searches.append(search)
            under_way.setdefault(line.thread, []).append(search)
            continue
        for prefix, outcome in (('Found L"', "found"), ('Loaded module L"', "loaded"),
                                ('Failed to load module L"', "missing")):
            if line.message.startswith(prefix) and under_way.get(line.thread):
                under_way[line.thread].pop().outcome = outcome
    return searches


def after_entry(before: list, run: list) -> tuple[list, str | None]:
    """The part of a run's list (names or searches) after its entry point:
    what follows the entry stub's list BEFORE, which must be its start. Gives
    the rest, and what differs when the run does not start with BEFORE (then
    the boundary is wrong), or None."""
    def key(item):
        return (item.outcome, item.name) if isinstance(item, Search) else item
    want = [key(i) for i in before]
    got = [key(i) for i in run[:len(before)]]
    if got == want:
        return run[len(before):], None
    first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    return run[len(before):], (f"from item {first} on, the entry stub's run has {want[first:first + 5]}, "
                               f"the run {got[first:first + 5]}")


def holes(searches: list[Search]) -> list[Search]:
    """The searches that a DLL planted beside the program or in its current
    directory could answer: open, and not answered by a module loaded already."""
    return [s for s in searches if s.open and s.outcome != "found"]
