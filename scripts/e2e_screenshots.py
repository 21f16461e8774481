"""Takes the pictures of the three verdicts for docs/ from the real program
under Wine, each on a display of its own, as make run takes build/verdict.png
without a display (scripts/run.py):
  docs/verdict-match.png        the real platform: every requirement met
  docs/verdict-mismatch.png     shader model 2 (DXVK, d3d9.shaderModel = 2): 0xC0
  docs/verdict-no-directx.png   the DirectX diagnostics disabled: -1

  /usr/bin/python3 -m scripts.e2e_screenshots [path/to/graylark.exe]   (default build/x86/graylark.exe)

Run from the project's root, as a module of scripts/ (scripts/__init__.py).
"""

from __future__ import annotations

import sys
from pathlib import Path

from winelab import entry, paths, stacks
from scripts import run

# Picture, whether the Direct3D 9 is Wine's own (otherwise this machine's
# first other one), and the machine of the stack table.
SHOTS = (("match", True, "real"), ("mismatch", False, "shader_model_2"), ("no-directx", True, "no_provider"))


def shot_stack(arch: str, wined3d: bool) -> stacks.Stack:
    offered = stacks.offered(stacks.select(wined3d=wined3d, arch=arch))
    if not offered:
        own = "with" if wined3d else "without"
        raise entry.EntryError(f"this machine offers no stack for {arch} {own} Wine's own Direct3D 9")
    return offered[0]


def main(argv: list[str]) -> int:
    exe = Path(argv[0] if argv else paths.graylark("x86"))
    arch = entry.pe_arch(exe)
    entry.need_tools(arch, "launch.exe", "msgbox.exe", "hold_desktop.exe")
    status = 0
    for name, wined3d, machine in SHOTS:
        stack = shot_stack(arch, wined3d)
        print(f"== docs/verdict-{name}.png: {stack.id}, {machine}")
        with entry.own_runner(stack, arch) as wine:
            ended = run.run_headless(wine, (exe,), paths.ROOT / "docs" / f"verdict-{name}.png", machine=machine)
        status |= run.report(ended)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
