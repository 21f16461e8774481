"""make test's first step beside the builds, which it does not need: the
prefix template of each (Wine, Direct3D 9) that this machine offers, made as
a Wine session makes it (winelab/session.py, on an Xvfb display of its
own), so that the Wine tests' first sessions find them ready. Each template
is made once, under its lock; one that is there already is kept.

  /usr/bin/python3 -m scripts.wine_templates
"""

from concurrent.futures import ThreadPoolExecutor

from winelab import entry, stacks


def _prepare(stack: stacks.Stack) -> str:
    # A session without a desktop holder: it needs no tool of the builds.
    with entry.own_runner(stack, holder_arch=None):
        return stack.session_key


def main() -> None:
    # The stacks that this Debian cannot fully run too: their test_stack runs there.
    sessions = {s.session_key: s for s in [*stacks.offered(), *stacks.faulted()]}
    with ThreadPoolExecutor(max_workers=len(sessions)) as pool:
        for key in pool.map(_prepare, sessions.values()):
            print(f"template ready: {key}")


if __name__ == "__main__":
    main()
