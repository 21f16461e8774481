"""CTest's emulator for the Windows builds (cmake/mingw-common.cmake): runs
one Windows program under Wine's own Direct3D 9, with the loader of the
program's arch, in a Wine session of its own, so that entries run side by
side share nothing; prints its output and ends with its status.

  /usr/bin/python3 -m winelab.wine_exec PROGRAM [ARG]...    (from the project's root,
                                                           or with it as PYTHONPATH)

The user's settings (session.user_settings) pass through to the program: a
WINEDLLOVERRIDES of an entry comes after the session's own overrides.
"""

import os
import sys

from winelab import entry, session

# Longer than any entry's TIMEOUT: CTest's own bound ends an entry first.
BOUND_S = 3600


def main(argv: list[str]) -> int:
    if not argv:
        print("usage: wine_exec.py PROGRAM [ARG]...", file=sys.stderr)
        return 2
    arch = entry.pe_arch(argv[0])
    stack = entry.choose_stack(arch)
    with entry.own_runner(stack, holder_arch=arch) as wine:
        result = wine.run_console(argv, env=session.user_settings(os.environ), bound_s=BOUND_S)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    # A status of -N is the signal N.
    return result.status if result.status >= 0 else 128 - result.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
