"""Runs of Windows programs in a session, each returning one structured result.

A program under test runs through the launcher (winelab/tools/launch.cpp)
as a job of its own: the launcher reports the full 32-bit exit code and
whatever of the job was still running, and the message-box helper
(winelab/tools/msgbox.cpp) reads and answers only that job's boxes. Every
wait is for the event itself; the bounds only decide how long a real failure
takes to report.
"""

from __future__ import annotations

import contextlib
import difflib
import hashlib
import pickle
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from filelock import FileLock

from . import paths
from .oracles import CAPTION
from .session import WineSession
from .stacks import Machine, PlatformFault, Stack, Todo

LAUNCH_BOUND_MS = 120_000  # the launcher's wait for the program
BOX_BOUND_MS = 90_000  # the helper's wait for a box
WINE_BOUND_S = 180  # any one Wine process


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
    machine: Machine | None = None  # the stack's machine that the run was made on, when named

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


def command_line(program, *args: str) -> str:
    """The Windows command line of PROGRAM (a Unix path; a str is taken as a
    Windows path already) and its arguments, each quoted when it holds a
    blank (none holds a quote)."""
    name = program if isinstance(program, str) else paths.winpath(program)
    return " ".join([f'"{name}"', *(f'"{a}"' if " " in a or "\t" in a else a for a in args if a)])


@dataclass(frozen=True)
class Line:
    """A command line given exactly, as a command of its own; APP names the
    program when its first word does not (CreateProcess's application name)."""

    text: str
    app: str | None = None


@dataclass(frozen=True)
class Start:
    """How the launcher starts a command (Runner.start, Runner.launch).

    cwd          the program's current folder
    launch_env   variables that the launcher sets for the child (--env),
                 which then never pass through Wine's own start of the launcher
    timeout_ms   the launcher's wait for the program
    job          the job's name, or a new one
    parent       (arch, wrapper): the launcher of another arch than the
                 stack's (a 32-bit parent of an x64 program, as an installer
                 is), started under a Unix command (setarch)
    memory       the launcher samples the program's peak working set
                 (--memory): a server call every 10 ms while it runs, so
                 only where a run reads the peak
    """

    cwd: Path | None = None
    launch_env: dict[str, str] = field(default_factory=dict)
    timeout_ms: int = LAUNCH_BOUND_MS
    job: str | None = None
    parent: tuple[str, tuple[str, ...]] | None = None
    memory: bool = False


@dataclass(frozen=True)
class Press:
    """What the message-box helper does with a job's box: waits for the box
    with CAPTION (None: any), reads it and presses BUTTON ("none" presses
    nothing; "ok", "yes", "no", "cancel")."""

    button: str
    caption: str | None = CAPTION
    timeout_ms: int = BOX_BOUND_MS


class Launch:
    """The launcher in the background (Runner.start), while the caller does
    what the case does (reads its box, starts a second tool against its
    job); finish() gives the result. Ended, and its job with it, when the
    caller is done, however that ends."""

    def __init__(self, argv: list[str], env: dict[str, str], job: str, bound_s: int):
        self.job = job
        self.env = env
        self._bound_s = bound_s
        self._process = _Process(argv, env)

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


class Once:
    """Values made once per key, when first asked for; a key whose making
    raised raises that error again for every later ask, as pytest keeps a
    fixture's error for its scope. A session-scoped fixture holds one for
    what it makes per stack (sessions, traced runs, installer builds)."""

    def __init__(self):
        self._made: dict = {}

    def get(self, key, make):
        if key not in self._made:
            try:
                self._made[key] = (make(), None)
            except Exception as error:  # noqa: BLE001 - kept and raised for every later ask
                self._made[key] = (None, error)
        value, error = self._made[key]
        if error is not None:
            raise error
        return value


class PerRun:
    """Products of one run of the tests, each made once by whichever worker
    asks first, under a lock, in a folder of its own under FOLDER, while the
    others wait; what make(folder) returned is kept there (pickled), and so
    is its error, for every later ask of any worker. What a worker makes from
    a stack alone (an installer, a stack's traced runs) is so made once, not
    once per worker."""

    def __init__(self, folder: Path):
        self.folder = Path(folder)

    def get(self, name: str, make):
        folder = self.folder / name
        record = folder / "record.pickle"
        self.folder.mkdir(parents=True, exist_ok=True)
        with FileLock(str(self.folder / f"{name}.lock")):
            if not record.exists():
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir(parents=True)
                try:
                    made = (make(folder), None)
                except Exception as error:  # noqa: BLE001 - kept and raised for every later ask
                    made = (None, error)
                try:
                    data = pickle.dumps(made)
                except (pickle.PicklingError, TypeError, AttributeError):
                    data = pickle.dumps((None, HarnessError(f"{name}: {made[1]!r}" if made[1] else
                                                            f"{name}: its product cannot be kept")))
                record.write_bytes(data)
        value, error = pickle.loads(record.read_bytes())
        if error is not None:
            raise error
        return value


class Sessions:
    """A worker's Wine sessions, one per (Wine, Direct3D 9), each started when
    a runner of it is first asked for and ended with CLOSING (the fixture's
    contextlib.ExitStack). SHARED, the run's products, holds the facts of a
    stack that every worker's session would find alike (provider_dump)."""

    def __init__(self, folder: Path, closing: contextlib.ExitStack, shared: PerRun):
        self._folder = folder
        self._closing = closing
        self._shared = shared
        self._started = Once()

    def runner(self, stack: Stack) -> "Runner":
        """STACK's runner in the session of its (Wine, Direct3D 9)."""
        def start() -> WineSession:
            session = WineSession(stack.wine, stack.d3d9, self._folder / stack.session_key, holder_arch="x64",
                                  shared=self._shared)
            return self._closing.enter_context(session)
        return Runner(self._started.get(stack.session_key, start), stack)


class Runner:
    """The runs of one stack: its loaders and tools, in the session of its
    (Wine, Direct3D 9). The `wine` fixture gives a case one.

    Every run's environment is the session's, then the stack's, then the
    settings of the machine named (stacks.Machine), then the run's own: env().

    A command names its program in one of three ways: a tail (a str, or
    nothing) runs the stack's graylark.exe with that tail; a Unix path and
    its arguments runs that program; a Line is a command line given exactly.
    """

    def __init__(self, session: WineSession, stack: Stack):
        if session.key != stack.session_key:
            raise ValueError(f"{stack.id} does not run in the session of {session.key}")
        self.session = session
        self.stack = stack

    def __repr__(self) -> str:
        return f"Runner({self.stack.id})"

    def on(self, stack: Stack) -> "Runner":
        """The runner of another stack of the same session (the other arch)."""
        return Runner(self.session, stack)

    winpath = staticmethod(paths.winpath)

    def unix_path(self, windows_path: str) -> Path:
        """A Windows path of the session's prefix as a Unix one (winepath -u)."""
        r = self.run_console(["winepath", "-u", windows_path])
        out = r.stdout.strip()
        if r.status != 0 or not out.startswith("/"):
            raise HarnessError(f"winepath -u {windows_path!r}:\n{r.describe()}")
        return Path(out)

    @property
    def arch(self) -> str:
        return self.stack.arch

    @property
    def graylark(self) -> Path:
        return paths.graylark(self.arch)

    def tool(self, name: str) -> Path:
        """A tool of the harness (winelab/tools) in the build of the stack's arch."""
        return paths.tool(self.arch, name)

    @property
    def memo(self) -> dict:
        return self.session.memo

    @property
    def prefix(self) -> Path:
        return self.session.prefix

    @property
    def display(self) -> str | None:
        return self.session.display

    def job_name(self) -> str:
        return self.session.job_name()

    def env(self, machine: str | None = None, env: dict[str, str] | None = None) -> dict[str, str]:
        """The environment of a run on MACHINE with the run's own ENV."""
        return self.session.env(self.stack.env, self.stack.machine_env(machine) if machine else None, env)

    def command_line(self, *command) -> str:
        if command and isinstance(command[0], Line):
            if len(command) > 1:
                raise TypeError("a Line is the whole command line: no program or tail beside it")
            return command[0].text
        if not command or isinstance(command[0], str):
            return command_line(self.graylark, *(w for c in command for w in c.split()))
        return command_line(*command)

    # --- the runs --------------------------------------------------------------

    def run_console(self, argv: list, *, machine: str | None = None, env: dict[str, str] | None = None,
                    cwd: Path | None = None, bound_s: int = WINE_BOUND_S) -> Result:
        """A console program (a tool, cmd, ISCC) started by the stack's
        loader: its status and its output."""
        status, out, err = _Process([self.stack.loader, *map(str, argv)], self.env(machine, env), cwd).wait(bound_s)
        return Result(exit_code=None, stdout=out, stderr=err, status=status,
                      machine=self.stack.machine(machine) if machine else None)

    def start(self, *command, machine: str | None = None, env: dict[str, str] | None = None,
              how: Start = Start()) -> Launch:
        """The launcher in the background, running the command as a job of
        its own, started as HOW says."""
        launcher_arch, wrapper = how.parent or (self.arch, ())
        job = how.job or self.job_name()
        args = [str(paths.tool(launcher_arch, "launch.exe")), "--timeout-ms", str(how.timeout_ms), "--job", job]
        if how.memory:
            args.append("--memory")
        if command and isinstance(command[0], Line) and command[0].app:
            args += ["--app", command[0].app]
        if how.cwd:
            args += ["--cwd", paths.winpath(how.cwd)]
        for k, v in how.launch_env.items():
            args += ["--env", f"{k}={v}"]
        args += ["--", self.command_line(*command)]
        # The launcher's own bound, and time for it to report and end the job.
        bound_s = max(WINE_BOUND_S, how.timeout_ms // 1000 + 60)
        return Launch([*wrapper, self.stack.wine.loaders[launcher_arch], *args], self.env(machine, env), job,
                      bound_s)

    def read_box(self, job: str, press: str | Press, *, machine: str | None = None,
                 env: dict[str, str] | None = None) -> Result:
        """The message-box helper on JOB's windows: waits for the box, reads it
        and presses PRESS's button (a str: that button of the program's own
        box). A helper that fails ends the job's processes, so the job's
        launcher then ends too."""
        press = press if isinstance(press, Press) else Press(press)
        argv = [self.tool("msgbox.exe"), "--job", job, "--timeout-ms", str(press.timeout_ms),
                "--press", press.button]
        if press.caption is not None:
            argv += ["--caption", press.caption]
        result = self.run_console(argv, machine=machine, env=env)
        if result.status == 0:
            result.box = Box(result.stdout.splitlines())
        return result

    def launch(self, *command, press: str | Press | None = None, machine: str | None = None,
               env: dict[str, str] | None = None, how: Start = Start()) -> Result:
        """Runs the command through the stack's launcher, as a job of its
        own (started as HOW says), and answers its box.

        press: None, no helper (nothing may be shown: a box would hold the run
        until the launcher's bound); otherwise what the helper does with the
        box (read_box).
        """
        with self.start(*command, machine=machine, env=env, how=how) as run:
            helper = None
            if press is not None:
                helper = self.read_box(run.job, press, machine=machine, env=env)
            result = run.finish()
        if helper is not None:
            result.helper_status = helper.status
            result.helper_output = helper.stdout + helper.stderr
            result.box = helper.box
        result.machine = self.stack.machine(machine) if machine else None
        return result

    def dump_provider(self, *, machine: str | None = None, env: dict[str, str] | None = None,
                      cwd: Path | None = None) -> dict[str, str]:
        """Runs dxdiag_dump.exe: what Wine's diagnostics provider reports, as
        name=value lines. The dump is whole when it ends with its end line; the
        Unix status is not asked, as Wine 10 can end a finished console process
        with a signal in its own teardown (seen as -11 after the whole dump)."""
        r = self.run_console([self.tool("dxdiag_dump.exe")], machine=machine, env=env, cwd=cwd)
        lines = [line.rstrip("\r") for line in r.stdout.splitlines()]
        if not lines or lines[-1] != "end=ok":
            raise HarnessError(f"dxdiag_dump.exe ended ({r.status}) before its end line:\n{r.describe()}")
        return _key_values("\n".join(lines[:-1]))

    def provider_dump(self, machine: str | None = None) -> dict[str, str]:
        """dump_provider on MACHINE, asked once per run where the session has
        the run's products (Sessions), else once per session, for each stack
        and machine's settings."""
        key = ("provider_dump", self.stack.id, tuple(sorted(self.stack.machine_env(machine).items()))
               if machine else ())
        if key not in self.memo:
            shared = self.session.shared
            if shared is None:
                self.memo[key] = self.dump_provider(machine=machine)
            else:
                name = f"provider-{self.stack.id}-{hashlib.sha256(repr(key).encode()).hexdigest()[:12]}"
                self.memo[key] = shared.get(name, lambda folder: self.dump_provider(machine=machine))
        return self.memo[key]


def check_ended(result: Result, where: str = "") -> None:
    """The launcher reported an end, and the run left nothing running.
    WHERE names the run in a failure."""
    label = f"{where}: " if where else ""
    if result.exit_code is None:
        raise HarnessError(f"{label}the launcher printed no exit line:\n" + result.describe())
    if result.status != 0:
        raise HarnessError(f"{label}the launcher ended with {result.status}:\n" + result.describe())
    if result.left_running:
        # launch.exe has ended them; the case still fails.
        raise AssertionError(f"{label}{result.left_running} process(es) of the run were still running "
                             f"when the program ended:\n{result.describe()}")


def check_exit(result: Result, code: int, where: str = "", todo: Todo | None = None) -> None:
    """check_ended, and the program ended with CODE (both shown in hex).

    todo: the row's platform fault; by default the todo of the run's machine
    (stacks.Machine.todo), else a stack's own fault given by the caller. CODE
    is the mended platform's answer; the fault's exit code of today raises
    PlatformFault, which the row expects (a strict xfail,
    cases.by_machine); any other code is a plain failure, so that a change
    on either side shows."""
    check_ended(result, where)
    if result.exit_code == code:
        return
    if todo is None and result.machine is not None:
        todo = result.machine.todo
    if todo is not None and result.exit_code == todo.exit_code:
        raise PlatformFault(f"{todo.reason}\nexit code 0x{result.exit_code:08X}, the platform's answer of today "
                            f"(0x{code:08X} once mended)" + (f": {where}" if where else ""))
    raise AssertionError(f"exit code 0x{result.exit_code:08X}, expected 0x{code:08X}"
                         + (f": {where}" if where else "")
                         + (f" (or the platform's 0x{todo.exit_code:08X} of today)" if todo else "")
                         + f"\n{result.describe()}")


def check_box(result: Result, lines: list[str], where: str = "") -> None:
    """The helper read the run's box, and its lines are LINES."""
    label = f"{where}: " if where else ""
    if result.box is None:
        raise AssertionError(f"{label}no box was read (helper status {result.helper_status}):\n"
                             + result.describe())
    if result.box.lines != lines:
        diff = "\n".join(difflib.unified_diff(lines, result.box.lines, "expected", "shown", lineterm=""))
        raise AssertionError(f"{label}the box differs:\n{diff}")


