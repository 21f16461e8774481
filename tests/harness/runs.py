"""Runs of Windows programs in a session, each returning one structured result.

A program under test runs through the launcher (tests/e2e/tools/launch.cpp)
as a job of its own: the launcher reports the full 32-bit exit code and
whatever of the job was still running, and the message-box helper
(tests/e2e/tools/msgbox.cpp) reads and answers only that job's boxes. Every
wait is for the event itself; the bounds only decide how long a real failure
takes to report.
"""

from __future__ import annotations

import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from . import paths
from .cases import PlatformFault
from .session import WineSession
from .stacks import Stack, Todo

LAUNCH_BOUND_MS = 120_000  # the launcher's wait for the program
BOX_BOUND_MS = 90_000  # the helper's wait for a box
WINE_BOUND_S = 180  # any one Wine process

CAPTION = "Norvane Graphics System Diagnostic Tool"


class HarnessError(AssertionError):
    """The harness could not tell what the program did (not a verdict)."""


@dataclass
class Box:
    """What the message-box helper read: one entry per line of its report."""

    lines: list[str]

    def field(self, key: str) -> list[str]:
        return [line[len(key) + 2:] for line in self.lines if line.startswith(key + ": ")]

    @property
    def text(self) -> list[str]:
        return self.field("text")

    @property
    def buttons(self) -> list[str]:
        return self.field("button")

    @property
    def icon(self) -> str | None:
        icons = self.field("icon")
        return icons[0] if icons else None


@dataclass
class Result:
    exit_code: int | None  # all 32 bits, unsigned; None when the launcher reported none
    stdout: str  # the launcher's report, or a console program's output
    stderr: str
    status: int  # the Unix status of the launcher (or program)
    box: Box | None = None  # what the helper read, when a box was read
    helper_status: int | None = None
    helper_output: str = ""
    left_running: int = 0  # processes of the job still running when the program ended
    elapsed_ms: int | None = None
    peak_working_set: int | None = None
    values: dict[str, str] = field(default_factory=dict)

    def describe(self) -> str:
        parts = [f"launcher status {self.status}", f"stdout:\n{self.stdout}", f"stderr:\n{self.stderr}"]
        if self.helper_status is not None:
            parts.append(f"helper status {self.helper_status}:\n{self.helper_output}")
        return "\n".join(parts)


def _key_values(text: str) -> dict[str, str]:
    out = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep and key not in out:
            out[key] = value
    return out


class _Process:
    """A Wine process whose output goes to files: a service that it starts
    may outlive it and keep its handles, and must not hold the caller."""

    def __init__(self, argv, env, cwd=None):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)

    def wait(self, bound_s=WINE_BOUND_S) -> tuple[int, str, str]:
        try:
            status = self.proc.wait(timeout=bound_s)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        finally:
            # Interrupted (a case's time bound), the process ends with the case;
            # a launcher that ends takes its job's processes with it.
            self.end()
        texts = []
        for f in (self.out, self.err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace"))
            f.close()
        return status, texts[0], texts[1]

    def end(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_console(session: WineSession, stack: Stack, argv: list[str], env: dict[str, str] | None = None,
                cwd: Path | None = None, bound_s: int = WINE_BOUND_S) -> Result:
    """A console program (a tool, cmd, ISCC): its status and its output."""
    status, out, err = _Process([stack.loader, *map(str, argv)], session.env({**stack.env, **(env or {})}),
                                cwd).wait(bound_s)
    return Result(exit_code=None, stdout=out, stderr=err, status=status)


class Launch:
    """The launcher in the background, running COMMAND_LINE exactly as a job
    of its own, while the caller does what the case does (reads its box,
    starts a second tool against its job); finish() gives the result. Ended,
    and its job with it, when the caller is done, however that ends.

    job: the job's name, or a new one; launch_env: variables that the
    launcher sets for the child (--env), which then never pass through Wine's
    own start of the launcher; launcher_arch: the launcher of another arch
    than the stack's (a 32-bit parent of an x64 program, as an installer is);
    wrapper: a Unix command that the launcher's loader runs under (setarch).
    """

    def __init__(self, session: WineSession, stack: Stack, command_line: str, *,
                 env: dict[str, str] | None = None, app: str | None = None, cwd: Path | None = None,
                 launch_env: dict[str, str] | None = None, timeout_ms: int = LAUNCH_BOUND_MS,
                 job: str | None = None, launcher_arch: str | None = None, wrapper: tuple[str, ...] = ()):
        launcher_arch = launcher_arch or stack.arch
        self.job = job or session.job_name()
        self.env = session.env({**stack.env, **(env or {})})
        # The launcher's own bound, and time for it to report and end the job.
        self._bound_s = max(WINE_BOUND_S, timeout_ms // 1000 + 60)
        args = [str(paths.e2e_tool(launcher_arch, "launch.exe")), "--memory", "--timeout-ms", str(timeout_ms),
                "--job", self.job]
        if app:
            args += ["--app", app]
        if cwd:
            args += ["--cwd", paths.winpath(cwd)]
        for k, v in (launch_env or {}).items():
            args += ["--env", f"{k}={v}"]
        args += ["--", command_line]
        self._process = _Process([*wrapper, stack.wine.loaders[launcher_arch], *args], self.env)

    def finish(self) -> Result:
        status, out, err = self._process.wait(self._bound_s)
        values = _key_values(out)
        code = values.get("exit_code")
        peak = values.get("peak_working_set", "")
        return Result(
            exit_code=int(code, 16) if code else None, stdout=out, stderr=err, status=status,
            left_running=int(values.get("left_running", "0")),
            elapsed_ms=int(values["elapsed_ms"]) if "elapsed_ms" in values else None,
            peak_working_set=int(peak) if peak.isdigit() else None, values=values)

    def __enter__(self) -> "Launch":
        return self

    def __exit__(self, *exc) -> None:
        self._process.end()


def read_box(session: WineSession, stack: Stack, job: str, press: str, *, caption: str | None = CAPTION,
             env: dict[str, str] | None = None, box_timeout_ms: int = BOX_BOUND_MS) -> Result:
    """The message-box helper on JOB's windows: waits for the box, reads it
    and presses PRESS ("none" presses nothing). A helper that fails ends the
    job's processes, so the job's launcher then ends too."""
    argv = [paths.e2e_tool(stack.arch, "msgbox.exe"), "--job", job, "--timeout-ms", str(box_timeout_ms),
            "--press", press]
    if caption is not None:
        argv += ["--caption", caption]
    result = run_console(session, stack, argv, env)
    if result.status == 0:
        result.box = Box(result.stdout.splitlines())
    return result


def launch(session: WineSession, stack: Stack, command_line: str, *, env: dict[str, str] | None = None,
           press: str | None = None, caption: str | None = CAPTION, box_timeout_ms: int = BOX_BOUND_MS,
           **launch_options) -> Result:
    """Runs COMMAND_LINE exactly, through the stack's launcher, as a job of
    its own (Launch takes the other options), and answers its box.

    press: None, no helper (nothing may be shown: a box would hold the run
    until the launcher's bound); "none" reads the box without pressing; "ok",
    "yes", "no", "cancel" read it and press that button.
    """
    with Launch(session, stack, command_line, env=env, **launch_options) as run:
        helper = None
        if press is not None:
            helper = read_box(session, stack, run.job, press, caption=caption, env=env,
                              box_timeout_ms=box_timeout_ms)
        result = run.finish()
    if helper is not None:
        result.helper_status = helper.status
        result.helper_output = helper.stdout + helper.stderr
        result.box = helper.box
    return result


def check_ended(result: Result) -> None:
    """The launcher reported an end, and the run left nothing running."""
    if result.exit_code is None:
        raise HarnessError("the launcher printed no exit line:\n" + result.describe())
    if result.status != 0:
        raise HarnessError(f"the launcher ended with {result.status}:\n" + result.describe())
    if result.left_running:
        # launch.exe has ended them; the case still fails.
        raise AssertionError(f"{result.left_running} process(es) of the run were still running "
                             f"when the program ended:\n{result.describe()}")


def check_exit(result: Result, code: int, where: str = "", todo: Todo | None = None) -> None:
    """check_ended, and the program ended with CODE (both shown in hex).

    todo: the row's platform fault (its Machine's todo, or its stack's
    fault): CODE is the mended platform's answer, and the fault's exit code
    of today raises cases.PlatformFault, the row's strict xfail."""
    check_ended(result)
    if result.exit_code == code:
        return
    if todo is not None and result.exit_code == todo.exit_code:
        raise PlatformFault(f"{todo.reason}\nexit code 0x{result.exit_code:08X}, the platform's answer of today "
                            f"(0x{code:08X} once mended)" + (f": {where}" if where else ""))
    raise AssertionError(f"exit code 0x{result.exit_code:08X}, expected 0x{code:08X}"
                         + (f": {where}" if where else "")
                         + (f" (or the platform's 0x{todo.exit_code:08X} of today)" if todo else "")
                         + f"\n{result.describe()}")


def dump_provider(session: WineSession, stack: Stack, env: dict[str, str] | None = None,
                  cwd: Path | None = None) -> dict[str, str]:
    """Runs dxdiag_dump.exe: what Wine's diagnostics provider reports, as
    name=value lines. The dump is whole when it ends with its end line; the
    Unix status is not asked, as Wine 10 can end a finished console process
    with a signal in its own teardown (seen as -11 after the whole dump)."""
    r = run_console(session, stack, [paths.e2e_tool(stack.arch, "dxdiag_dump.exe")], env, cwd)
    lines = [line.rstrip("\r") for line in r.stdout.splitlines()]
    if not lines or lines[-1] != "end=ok":
        raise HarnessError(f"dxdiag_dump.exe ended ({r.status}) before its end line:\n{r.describe()}")
    return _key_values("\n".join(lines[:-1]))


def provider_dump(session: WineSession, stack: Stack, env: dict[str, str]) -> dict[str, str]:
    """dump_provider, asked once per worker's session and settings."""
    key = ("provider_dump", stack.id, tuple(sorted(env.items())))
    if key not in session.memo:
        session.memo[key] = dump_provider(session, stack, env)
    return session.memo[key]
