"""The readers of Wine's load traces (dll_loads.py), on a trace made by hand:
which process is the program's, what it loaded and missed, and which of its
searches a planted DLL could answer."""

from harness import dll_loads

TRACE = r"""0010:0014:trace:loaddll:build_module Loaded L"Z:\\tools\\launch.exe" at 00400000: native
0010:0014:trace:module:load_dll looking for L"uxtheme.dll" in (null)
0020:0024:trace:module:load_dll looking for L"early.dll" in (null)
0020:0024:trace:loaddll:build_module Loaded L"Z:\\app\\GrayLark.exe" at 00400000: native
0020:0024:trace:module:load_dll looking for L"outer.dll" in L"C:\\windows\\system32\\"
0020:0024:trace:module:load_dll looking for L"inner.dll" in (null)
0020:0028:trace:module:load_dll looking for L"other.dll" in L"Z:\\app;C:\\windows\\system32"
0020:0024:trace:module:load_dll Found L"C:\\windows\\system32\\inner.dll" for L"inner.dll" at 7B000000, count=2
ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default
0020:0024:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\outer.dll" at 7B100000: builtin
0020:0024:trace:module:load_dll Loaded module L"\\??\\C:\\windows\\system32\\outer.dll" at 7B100000
0020:0028:warn:module:load_dll Failed to load module L"other.dll"; status=c0000135
0020:0024:trace:module:load_dll looking for L"cwd.dll" in L"Z:\\cwd\\"
0020:0024:trace:module:load_dll looking for L"dot.dll" in L"C:\\windows;."
"""


def test_trace_reading():
    """The process is the program's from its own load on; a load's outcome
    ends the innermost load of its thread; a search is open when it can reach
    the program's folder or the current directory."""
    assert dll_loads.traced_names(TRACE, "graylark.exe") == [
        ("loaded", "graylark.exe"), ("loaded", "outer.dll"), ("missing", "other.dll")]
    searches = dll_loads.traced_searches(TRACE, "graylark.exe", "Z:\\app", "Z:\\cwd")
    assert [(s.name, s.open, s.outcome) for s in searches] == [
        ("outer.dll", False, "loaded"), ("inner.dll", True, "found"), ("other.dll", True, "missing"),
        ("cwd.dll", True, "unfinished"), ("dot.dll", True, "unfinished")]
    assert [s.name for s in dll_loads.holes(searches)] == ["other.dll", "cwd.dll", "dot.dll"]
    assert dll_loads.after_entry(searches[:2], searches) == (searches[2:], None)
    rest, differs = dll_loads.after_entry(searches[1:3], searches)
    assert rest == searches[2:] and differs
