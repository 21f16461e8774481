"""Runs graylark.exe once under Wine and prints its exit code, all 32 bits,
with the names of the requirements that its set bits stand for.

  /usr/bin/python3 -m scripts.run path/to/graylark.exe [SWITCH]...   (from the project's root)

The run has a Wine session of its own (winelab/session.py): a prefix
of its stack, copied from the tests' template, its wineserver and Wine's
desktop held open. With a usable X display (DISPLAY set and answering) and
outside CI, the program shows its message box there, for you to read and
close. Otherwise (no display, or CI=true) the session has an Xvfb of its
own: the run prints what the box shows, saves a picture of it in
build/verdict.png (or GRAYLARK_PICTURE) and closes it: OK, or No when the
box asks (GRAYLARK_ANSWER=yes answers Yes).

D3D9 chooses the Direct3D 9 from the stack table (winelab/stacks.py):
by default Wine's own (wined3d); D3D9=dxvk the first DXVK that this machine
offers, D3D9=dxvk2.6 that one, or a stack id such as wine8-dxvk2.6-x86 (the
arch is the program's). Wine's and DXVK's own settings pass through to the
program, so that its verdict can be moved: WINE_D3D_CONFIG and DXVK_CONFIG
as they are, WINEDLLOVERRIDES after the session's own overrides (e.g.
WINEDLLOVERRIDES=dxdiagn=d: DirectX not detected), and VK_ICD_FILENAMES in
place of the stack's Vulkan driver (lavapipe for DXVK).

The launcher and the message-box helper come from the build of the
program's arch (build/x86/winelab/tools for an x86 program) and are built there
when missing. Every wait is bounded (GRAYLARK_RUN_TIMEOUT seconds on a
user's display, default 600); nothing reads standard input.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
import time
from pathlib import Path

from winelab import entry, oracles, paths, runs, session

BOX_BOUND_MS = 120_000
# The box's X window is mapped once Windows shows it; this only bounds a failure.
MAP_BOUND_S = 30


def describe_exit_code(code: int) -> list[str]:
    """The exit code, signed, and the names of its bits."""
    signed = code - 2**32 if code >= 2**31 else code
    lines = [f"exit code: 0x{code:08X} ({signed})"]
    if code == oracles.MATCH:
        return lines + ["  every requirement is met (or the question was answered Yes)"]
    if code == oracles.NO_DIRECTX:
        return lines + ["  -1: DirectX not detected (DirectX 9.0c or later was not found)"]
    lines += [f"  0x{1 << bit:03X} {name}" for bit, name in enumerate(oracles.BIT_NAMES) if code & (1 << bit)]
    other = code & ~((1 << len(oracles.BIT_NAMES)) - 1)
    if other:
        lines.append(f"  0x{other:08X}: not bits of a check code: the program did not end by itself "
                     "(a Windows status?)")
    return lines


def box_geometry(display: str) -> str | None:
    """The geometry (WxH+X+Y) of the viewable X window that shows the box,
    once X has mapped it."""
    env = {**os.environ, "DISPLAY": display}

    def xwininfo(*args):
        return subprocess.run(["xwininfo", *args], env=env, capture_output=True, text=True, timeout=30).stdout

    deadline = time.monotonic() + MAP_BOUND_S
    while time.monotonic() < deadline:
        for line in xwininfo("-root", "-tree").splitlines():
            if f'"{oracles.CAPTION}"' not in line:
                continue
            info = xwininfo("-id", line.split()[0])
            if "Map State: IsViewable" in info:
                v = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)",
                                    info, re.M))
                return f"{v['Width']}x{v['Height']}+{v['Absolute upper-left X']}+{v['Absolute upper-left Y']}"
        time.sleep(0.1)
    return None


def take_picture(display: str, picture: Path) -> None:
    geometry = box_geometry(display)
    if geometry is None:
        print("no X window of the box found: no picture taken", file=sys.stderr)
        return
    picture.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", str(picture)],
                   env={**os.environ, "DISPLAY": display}, check=True, timeout=60)
    print(f"picture of the box: {picture}")


def run_headless(wine: runs.Runner, command: tuple, picture: Path, machine: str | None = None,
                 settings: dict[str, str] | None = None, answer_yes: bool = False) -> runs.Result:
    """Runs COMMAND (Runner.start's), reads the box, takes its picture and
    closes it; the launcher's result."""
    with wine.start(*command, machine=machine, env=settings, timeout_ms=BOX_BOUND_MS) as run:
        seen = wine.read_box(run.job, "none", machine=machine, env=settings)
        if seen.box is not None:
            print("the message box shows:")
            print("\n".join(f"  {line}" for line in seen.box.lines))
            take_picture(wine.display, picture)
            answer = "ok"
            if any(button.startswith("7 ") for button in seen.box.buttons):
                answer = "yes" if answer_yes else "no"
            if wine.read_box(run.job, answer, machine=machine, env=settings).status != 0:
                print("the box could not be closed", file=sys.stderr)
            print(f"answered: {answer}")
        elif seen.status == 7:
            print("no message box (a silent run shows none)")
        else:
            print(f"no message box came (helper status {seen.status}):", file=sys.stderr)
            print("\n".join(f"  {line}" for line in (seen.stdout + seen.stderr).splitlines()), file=sys.stderr)
        return run.finish()


def display_usable() -> bool:
    if not os.environ.get("DISPLAY") or os.environ.get("CI") == "true":
        return False
    try:
        return subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=5).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def report(result: runs.Result) -> int:
    if result.exit_code is None:
        print(f"the program did not end in time, or did not start:\n{result.describe()}", file=sys.stderr)
        return 1
    print("\n".join(describe_exit_code(result.exit_code)))
    return 0


def main(argv: list[str]) -> int:
    if not argv:
        print("usage: python3 -m scripts.run path/to/graylark.exe [SWITCH]...", file=sys.stderr)
        return 2
    exe = Path(argv[0])
    if not exe.is_file():
        print(f"no such program: {exe}", file=sys.stderr)
        return 1
    arch = entry.pe_arch(exe)
    stack = entry.choose_stack(arch, os.environ.get("D3D9") or None)
    entry.need_tools(arch, "launch.exe", "msgbox.exe", "hold_desktop.exe")
    settings = session.user_settings(os.environ)
    command = (exe, *argv[1:])
    if display_usable():
        display = os.environ["DISPLAY"]
        limit = int(os.environ.get("GRAYLARK_RUN_TIMEOUT", "600"))
        print(f"running {exe} on display {display} ({stack.id}); close its message box to finish")
        with entry.own_runner(stack, arch, display=display) as wine:
            with wine.start(*command, env=settings, timeout_ms=limit * 1000) as run:
                return report(run.finish())
    print(f"no usable display (or CI): running {exe} on a display of its own ({stack.id})")
    picture = Path(os.environ.get("GRAYLARK_PICTURE") or paths.BUILD / "verdict.png")
    with entry.own_runner(stack, arch) as wine:
        ended = run_headless(wine, command, picture, settings=settings,
                             answer_yes=os.environ.get("GRAYLARK_ANSWER") == "yes")
    return report(ended)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
