"""The command line of the real program under Wine: which command lines make
it silent, which make it ask, and which leave it showing its verdict, with
the exit code of each.

The program runs from copies in folders of the session prefix's C: drive,
whose names are chosen for the cases: x-setup holds "-s", x-plain holds
"-p", "dir -s x" holds a blank. On any other drive the path would carry
whatever the machine's folders are named.

Stacks: one Direct3D 9, Wine's own, on the machine no_3d_renderer, both
arches. The program reads its command line apart from any Direct3D 9 call;
the Direct3D 9 only has to give a failing verdict, so that a question, its
answer and the exit code all show. Wine's own without its 3D renderer gives
one (0xE0), and spares each run Wine's OpenGL start-up.
"""

import shutil

import pytest

from winelab import oracles, paths, runs, stacks
from harness import cases

STACKS = stacks.ONE_D3D9
MACHINE = "no_3d_renderer"

# The copies of the program, C: drive paths.
COPIES = {
    "plain": r"C:\graylark-e2e\{arch}\plain\graylark.exe",
    "x-setup": r"C:\graylark-e2e\{arch}\x-setup\graylark.exe",
    "x-plain": r"C:\graylark-e2e\{arch}\x-plain\graylark.exe",
    "blank": r"C:\graylark-e2e\{arch}\dir -s x\graylark.exe",
}

# The program started ("-": the first token of the line), the command line
# ({plain}, {x-setup}, {x-plain}, {blank} name the copies) and what it does:
#   silent  nothing shown, exit with the verdict
#   shown   the verdict with OK, exit with the verdict
#   prompt  the verdict with the question, answered Yes, exit 0
ROWS = [
    ("no_tail", "-", "{plain}", "shown"),
    ("only_blanks_after_the_name", "-", "{plain}  \t", "shown"),
    ("/s", "-", "{plain} /s", "silent"),
    ("/S", "-", "{plain} /S", "silent"),
    ("-s", "-", "{plain} -s", "silent"),
    ("-S", "-", "{plain} -S", "silent"),
    ("x-setup_in_a_log_path", "-", r"{plain} /log=C:\x-setup\log.txt", "silent"),
    ("-s_inside_a_word", "-", "{plain} /verbose-setup", "silent"),
    ("/s_together_with_/p", "-", "{plain} /s /p", "silent"),
    ("/p_together_with_/S", "-", "{plain} /p /S", "silent"),
    ("/p", "-", "{plain} /p", "prompt"),
    ("-p", "-", "{plain} -p", "prompt"),
    ("-plain,_-p_inside_a_word", "-", "{plain} -plain", "prompt"),
    ("/p_in_quotes", "-", '{plain} "/p"', "prompt"),
    ("/P_in_upper_case", "-", "{plain} /P", "shown"),
    ("-P_in_upper_case", "-", "{plain} -P", "shown"),
    ("tool.exe/s,_against_the_name", "{plain}", "graylark.exe/s", "shown"),
    ("tool.exe/p,_against_the_name", "{plain}", "graylark.exe/p", "shown"),
    ("tool.exe/s,_then_/p", "{plain}", "graylark.exe/s /p", "prompt"),
    ("-s_in_the_program's_own_path", "-", "{x-setup}", "shown"),
    ("-s_in_the_program's_own_path,_then_/p", "-", "{x-setup} /p", "prompt"),
    ("-p_in_the_program's_own_path", "-", "{x-plain}", "shown"),
    ("quoted_name_with_a_blank_and_-s", "{blank}", '"{blank}"', "shown"),
    ("unquoted_name_with_a_blank,_-s_after_it", "{blank}", "{blank}", "silent"),
    ("leading_blank,_-s_in_the_path", "{x-setup}", " {x-setup}", "silent"),
    ("leading_blank,_-p_in_the_path", "{x-plain}", " {x-plain}", "prompt"),
    ("leading_blank_and_tab,_-p_in_the_path", "{x-plain}", " \t {x-plain}", "prompt"),
    ("leading_blank,_a_path_with_neither", "{plain}", " {plain}", "shown"),
]

VARIANTS = [pytest.param(app, line, does, id=name) for name, app, line, does in ROWS]


def _copies(wine) -> dict[str, str]:
    """The copies in the session's prefix, made once per session and arch."""
    arch = wine.arch
    copies = {key: path.format(arch=arch) for key, path in COPIES.items()}
    key = ("command_line_copies", arch)
    if key not in wine.memo:
        for path in copies.values():
            unix = wine.prefix / "drive_c" / path[len("C:\\"):].replace("\\", "/")
            unix.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(paths.graylark(arch), unix)
        wine.memo[key] = True
    return copies


def _expand(text: str, copies: dict[str, str]) -> str:
    for key, path in copies.items():
        text = text.replace("{" + key + "}", path)
    return text


@pytest.mark.parametrize("stack,machine,app,line,does", cases.by_machine(STACKS, [MACHINE], VARIANTS))
def test_command_line(stack, machine, app, line, does, wine):
    copies = _copies(wine)
    line = _expand(line, copies)
    app = None if app == "-" else _expand(app, copies)
    settings = stack.machine(machine)
    verdict = oracles.verdict_on(machine, settings)
    caps = oracles.MACHINES[machine][1]
    where = f"command line [{line}]" + (f" program {app}" if app else "")
    if does == "silent":
        result = wine.launch(line=line, app=app, machine=machine)
        want_code = verdict
    else:
        ask = does == "prompt"
        press = "yes" if ask else "ok"
        want_code = oracles.MATCH if ask else verdict
        want_box = oracles.expected_box(verdict, ask, wine.provider_dump(machine), caps, press)
        result = wine.launch(line=line, app=app, machine=machine, press=press)
        runs.check_box(result, want_box, where)
    runs.check_exit(result, want_code, where)
