"""A Wine session of its own: a prefix copied from a template, an Xvfb display,
a wineserver and a desktop holder, all started and ended by their own ids.

The template of each (Wine, Direct3D 9) is made once, under a lock, and
copied for every session, so sessions side by side share nothing. A session
that cannot hold Wine's desktop is an error: without the holder, Wine closes
the desktop after each program and a program started while it closes can
fail to start.

If the process that owns a session dies without closing it (a worker ended
by its time bound, say), a small watchdog that waits on a pipe from the owner
ends the session's Xvfb and wineserver; Wine's processes end with their
wineserver.
"""

from __future__ import annotations

import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from filelock import FileLock

from . import paths
from .stacks import D3D9S, Direct3D9, WineRelease

# Bounds only decide how long a real failure takes to report: generous, for
# slow and busy machines.
START_BOUND_S = 180

# Wine quiet and quick: no installer prompts for Mono or Gecko, no crash
# dialog that would hang a run, and button labels that do not follow the
# machine's locale.
BASE_OVERRIDES = "mscoree=;mshtml=;winedbg.exe=d"

# Bumped whenever the recipe of a template changes, so old templates are remade.
TEMPLATE_RECIPE = "2"


# The variables of Wine, DXVK and Vulkan. None of the caller's own reaches a
# Wine process of a session, which sets its own; a user's run passes some of
# them on to the program (user_settings).
SETTING_PREFIXES = ("WINE", "DXVK_", "VK_")
# Variables that no Wine process inherits either: Wine's X11 driver would
# take a Wayland display for its own.
NEVER_INHERITED = (*SETTING_PREFIXES, "WAYLAND")
# Of Wine's own variables, the user's settings: the rest are the session's.
WINE_USER_SETTINGS = ("WINE_D3D_CONFIG", "WINEDLLOVERRIDES")


class SessionError(RuntimeError):
    pass


def user_settings(environ) -> dict[str, str]:
    """The settings of a user's own run (make run, CTest's emulator) that
    pass through to the program, after the stack's: Wine's Direct3D and DLL
    settings, DXVK's options and the Vulkan driver."""
    return {k: v for k, v in environ.items() if k.startswith(SETTING_PREFIXES)
            and (k in WINE_USER_SETTINGS or not k.startswith("WINE"))}


def wine_env(environ, *, prefix: Path, wineserver: str, overrides: list[str], display: str | None,
             layers=()) -> dict[str, str]:
    """The environment of a Wine process: the caller's, without any variable
    of Wine, DXVK or Vulkan; the prefix, its wineserver and Wine's own quiet
    settings; the display; then each layer in turn, a later one over an
    earlier one, except that a layer's WINEDLLOVERRIDES is appended to the
    overrides before it."""
    env = {k: v for k, v in environ.items() if not k.startswith(NEVER_INHERITED)}
    env.update({
        "WINEPREFIX": str(prefix),
        "WINESERVER": wineserver,
        "WINEDEBUG": "-all",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "WINEDLLOVERRIDES": ";".join(overrides),
    })
    if display:
        env["DISPLAY"] = display
    for layer in layers:
        for k, v in (layer or {}).items():
            env[k] = f"{env[k]};{v}" if k == "WINEDLLOVERRIDES" else v
    return env


def _wait_for_line(fd: int, bound_s: float) -> str:
    """Reads one line from a pipe, waiting for it at most bound_s."""
    deadline = time.monotonic() + bound_s
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


_WATCHDOG = r"""
import os, signal, sys
sys.stdin.buffer.read()  # EOF: the owner closed the session or died
for pid in map(int, sys.argv[1:]):
    try: os.killpg(pid, signal.SIGKILL)
    except OSError: pass
"""


class WineSession:
    """One Wine session of a (Wine, Direct3D 9): a prefix with that Direct3D 9
    installed, which runs the programs of both arches (runs.Runner binds
    it to one stack)."""

    def __init__(self, wine: WineRelease, d3d9: Direct3D9, workdir: Path, holder_arch: str | None = None,
                 display: str | None = None, shared=None):
        """display: an X display that is already there (a user's), for which
        the session starts no Xvfb. shared: the run's products (runs.PerRun),
        where a run of the tests shares them among its workers."""
        self.wine = wine
        self.d3d9 = d3d9
        self._given_display = display
        self.workdir = Path(workdir)
        self.prefix = self.workdir / "prefix"
        self.wineserver = wine.wineserver
        self.holder_arch = holder_arch
        self.display: str | None = display
        self._xvfb: subprocess.Popen | None = None
        self._server: subprocess.Popen | None = None
        self._holder: subprocess.Popen | None = None
        self._watchdog: subprocess.Popen | None = None
        self._log = None
        self._serial = 0
        # Facts of this session that several cases read (Runner.provider_dump).
        self.memo: dict = {}
        self.shared = shared

    @property
    def key(self) -> str:
        return f"wine{self.wine.major}-{self.d3d9.name}"

    # --- the environment of every Wine process of the session ---------------

    def env(self, *layers: dict[str, str] | None) -> dict[str, str]:
        """The session's environment with a run's settings after it, layer
        by layer (wine_env)."""
        overrides = [BASE_OVERRIDES] + [f"{k}={v}" for k, v in self.d3d9.overrides.items()]
        return wine_env(os.environ, prefix=self.prefix, wineserver=self.wineserver, overrides=overrides,
                        display=self.display, layers=layers)

    def job_name(self) -> str:
        """A job name unique in this session (winelab/tools/process_tree.h)."""
        self._serial += 1
        return f"graylark-{os.getpid()}-{self._serial}"

    # --- start and end ---------------------------------------------------------

    def start(self) -> "WineSession":
        self.workdir.mkdir(parents=True, exist_ok=True)
        self._log = open(self.workdir / "session.log", "ab")
        missing = [p for p in (self.wineserver, *self.wine.loaders.values(), *self.wine.parts)
                   if not os.access(p, os.X_OK)]
        if missing:
            self.close()
            raise SessionError(f"{', '.join(missing)} missing: scripts/install-deps.sh test installs them")
        try:
            self._start_xvfb()
            template = make_template(self.wine, self.d3d9, self.display)
            if self.prefix.exists():
                shutil.rmtree(self.prefix)
            copy_prefix(template, self.prefix)
            self._start_wineserver()
            self._start_watchdog()
            self._warm_up()
            self._hold_desktop()
        except BaseException:
            self.close()
            raise
        return self

    def _start_xvfb(self) -> None:
        if self._given_display:
            self.display = self._given_display
            return
        # Xvfb picks a free display itself and writes its number once it
        # accepts connections, so sessions side by side never race for one.
        r, w = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log,
                start_new_session=True)
            os.close(w)
            w = -1
            number = _wait_for_line(r, START_BOUND_S)
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)
        if not number.isdigit():
            raise SessionError(f"Xvfb did not give a display (see {self.workdir}/session.log)")
        self.display = f":{number}"

    def _start_wineserver(self) -> None:
        # In the foreground, so that it is our child and ended by its own id;
        # persistent, so that no program of the session waits for it to start.
        self._server = subprocess.Popen(
            [self.wineserver, "-f", "-p"], env=self.env(), stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=self._log, start_new_session=True)

    def _start_watchdog(self) -> None:
        pids = [str(p.pid) for p in (self._xvfb, self._server) if p]
        self._watchdog = subprocess.Popen(
            [sys.executable, "-c", _WATCHDOG, *pids], stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def _warm_up(self) -> None:
        # The first Wine process starts Wine's services, which stay for the
        # session; COM's RpcSs is started on first use otherwise. Started here,
        # detached from any output that a test waits on.
        for argv in (["cmd", "/c", "exit"], ["net", "start", "RpcSs"]):
            self.wine_quiet(argv)

    def wine_quiet(self, argv: list[str], arch: str = "x64") -> int:
        return subprocess.run([self.wine.loaders[arch], *argv], env=self.env(),
                              stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                              timeout=START_BOUND_S).returncode

    def _hold_desktop(self) -> None:
        """Wine's desktop, held open by a program of the tests until the session ends.

        The holder creates a file once it holds the desktop; one that ends
        without it is an error of the session.
        """
        arch = self.holder_arch
        if arch is None:
            return
        holder = paths.tool(arch, "hold_desktop.exe")
        if not holder.is_file():
            raise SessionError(f"no desktop holder: {holder} is not built")
        ready = self.workdir / "desktop-held"
        with contextlib.suppress(FileNotFoundError):
            ready.unlink()
        self._holder = subprocess.Popen(
            [self.wine.loaders[arch], str(holder)],
            env=self.env({"HOLD_DESKTOP_READY": paths.winpath(self.workdir) + "\\desktop-held"}),
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        deadline = time.monotonic() + START_BOUND_S
        while not ready.exists():
            if self._holder.poll() is not None:
                raise SessionError(f"the desktop holder ended ({self._holder.returncode}) "
                                   "without holding the desktop")
            if time.monotonic() > deadline:
                raise SessionError("the desktop holder did not say that it holds the desktop")
            time.sleep(0.05)

    def close(self) -> None:
        if self._server and self._server.poll() is None:
            # Ends every Wine process of the prefix, then the server itself.
            subprocess.run([self.wineserver, "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            try:
                self._server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self._server.pid, signal.SIGKILL)
                self._server.wait()
        for proc in (self._holder,):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if self._xvfb and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
        if self._watchdog:
            self._watchdog.stdin.close()
            self._watchdog.wait()
        if self._log:
            self._log.close()
            self._log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


def copy_prefix(template: Path, prefix: Path) -> None:
    """A prefix of the session's own from the template: a prefix holds more
    than a GiB of DLLs, which Wine only reads, so they are hard links; the
    registry, which the session's wineserver rewrites, is copied."""
    subprocess.run(["cp", "-al", str(template), str(prefix)], check=True)
    for reg in prefix.glob("*.reg"):
        data = reg.read_bytes()
        reg.unlink()
        reg.write_bytes(data)


def make_template(wine: WineRelease, d3d9: Direct3D9, display: str | None) -> Path:
    """The prefix template of a (Wine, Direct3D 9), made once under a lock.
    Wine's own is a booted prefix; another Direct3D 9's is a copy of Wine's
    own with its DLLs and overrides added, which costs a fraction of a boot."""
    key = f"wine{wine.major}-{d3d9.template_key()}-r{TEMPLATE_RECIPE}"
    template = paths.TEMPLATES / key
    ready = template / ".graylark-template-ready"
    paths.TEMPLATES.mkdir(parents=True, exist_ok=True)
    with FileLock(str(paths.TEMPLATES / f"{key}.lock")):
        if ready.exists():
            return template
        dlls = d3d9.dll_files()
        missing = [str(p) for p in dlls.values() if not p.is_file()]
        if missing:
            raise SessionError(f"{d3d9.name} is not installed ({', '.join(missing)} missing): "
                               "scripts/install-deps.sh test installs it")
        if template.exists():
            shutil.rmtree(template)
        work = Path(tempfile.mkdtemp(prefix=f"{key}.", dir=paths.TEMPLATES))
        prefix = work / "prefix"
        env = wine_env(os.environ, prefix=prefix, wineserver=wine.wineserver, overrides=[BASE_OVERRIDES],
                       display=display)
        loader = wine.loaders["x64"]

        def run(*argv):
            subprocess.run([loader, *argv], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=600, check=True)

        if d3d9.is_wined3d:
            run("wineboot.exe", "-i")
            # Without a window manager Wine waits for each closed window unless
            # it manages the windows itself.
            run("reg.exe", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        else:
            copy_prefix(make_template(wine, D3D9S["wined3d"], display), prefix)
            (prefix / ready.name).unlink()
        windows = prefix / "drive_c" / "windows"
        for arch, dll in dlls.items():
            target = windows / ("system32" if arch == "x64" else "syswow64") / dll.name
            # Wine's own DLL there is a hard link to the template of Wine's own.
            target.unlink(missing_ok=True)
            shutil.copyfile(dll, target)
        for name, value in d3d9.overrides.items():
            run("reg.exe", "add", r"HKCU\Software\Wine\DllOverrides", "/v", name, "/d", value, "/f")
        # The registry is on disk once the template's wineserver has ended.
        subprocess.run([wine.wineserver, "-w"], env=env, timeout=600, check=True)
        prefix.rename(template)
        shutil.rmtree(work)
        ready.touch()
        return template
