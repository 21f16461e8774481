"""The environment of a run, merged in one place (session.wine_env, through
Runner.env): read on runners whose sessions are never started, so no Wine is
needed. A fault here would give every run of a stack another platform than
its own (a user's DXVK_CONFIG, the Vulkan driver of the machine), or lose the
session's own DLL overrides."""

import os

import pytest

from winelab import runs, session, stacks
from winelab.session import BASE_OVERRIDES, WineSession

# The user's own environment: settings of Wine, DXVK and Vulkan that must
# never reach a run unless passed on, and one that is neither.
USER = {"WINEPREFIX": "/home/user/.wine", "WINEDEBUG": "+all", "WINE_D3D_CONFIG": "renderer=no3d",
        "WINEDLLOVERRIDES": "d3d9=n", "DXVK_CONFIG": "d3d9.shaderModel=1", "VK_ICD_FILENAMES": "/user/icd.json",
        "WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ":99", "HOME": "/home/user"}


def _stack(d3d9: str) -> stacks.Stack:
    return next(s for s in stacks.ALL if s.d3d9.name == d3d9 and s.arch == "x64")


def _runner(tmp_path, d3d9: str, display: str | None = ":5") -> runs.Runner:
    stack = _stack(d3d9)
    return runs.Runner(WineSession(stack.wine, stack.d3d9, tmp_path / "session", display=display), stack)


@pytest.fixture
def user_env(monkeypatch):
    for k in list(os.environ):
        if k.startswith(session.NEVER_INHERITED):
            monkeypatch.delenv(k)
    for k, v in USER.items():
        monkeypatch.setenv(k, v)


def test_base_drops_the_users_settings(tmp_path, user_env):
    wine = _runner(tmp_path, "wined3d")
    env = wine.env()
    assert env["WINEPREFIX"] == str(tmp_path / "session" / "prefix")
    assert env["WINESERVER"] == wine.stack.wine.wineserver
    assert env["WINEDEBUG"] == "-all"
    assert env["WINEDLLOVERRIDES"] == BASE_OVERRIDES
    assert env["DISPLAY"] == ":5", "the session's display, not the user's"
    assert env["HOME"] == "/home/user"
    assert not {"WINE_D3D_CONFIG", "DXVK_CONFIG", "WAYLAND_DISPLAY"} & set(env)
    assert env["VK_ICD_FILENAMES"] == wine.stack.env["VK_ICD_FILENAMES"] != USER["VK_ICD_FILENAMES"], \
        "the stack's Vulkan driver, not the user's"


def test_without_a_display_of_its_own_the_users_display_stays(tmp_path, user_env):
    assert _runner(tmp_path, "wined3d", display=None).env()["DISPLAY"] == ":99"


def test_layers_in_order_and_overrides_appended(tmp_path, user_env):
    """Session, then stack, then machine, then the run's own; each
    WINEDLLOVERRIDES after the ones before it."""
    wine = _runner(tmp_path, "dxvk2.6")
    stack_icd = wine.stack.env["VK_ICD_FILENAMES"]
    assert stack_icd != "/user/icd.json"
    assert wine.env()["WINEDLLOVERRIDES"] == f"{BASE_OVERRIDES};d3d9=native"
    assert wine.env()["VK_ICD_FILENAMES"] == stack_icd
    on_machine = wine.env("no_vulkan_driver")
    assert on_machine["VK_ICD_FILENAMES"] == wine.stack.machine_env("no_vulkan_driver")["VK_ICD_FILENAMES"]
    assert on_machine["VK_ICD_FILENAMES"] != stack_icd
    run = wine.env("no_provider", {"WINEDLLOVERRIDES": "d3d9=n,b", "VK_ICD_FILENAMES": "/run/icd.json"})
    assert run["WINEDLLOVERRIDES"] == f"{BASE_OVERRIDES};d3d9=native;dxdiagn=d;d3d9=n,b"
    assert run["VK_ICD_FILENAMES"] == "/run/icd.json"


def test_users_settings_pass_where_passed_on(tmp_path, user_env):
    """make run and CTest's emulator pass the user's Direct3D, DLL, DXVK and
    Vulkan settings on, after the stack's; never the user's prefix or debug
    channels."""
    settings = session.user_settings(USER)
    assert settings == {k: USER[k] for k in ("WINE_D3D_CONFIG", "WINEDLLOVERRIDES", "DXVK_CONFIG",
                                             "VK_ICD_FILENAMES")}
    env = _runner(tmp_path, "dxvk2.6").env(env=settings)
    assert env["VK_ICD_FILENAMES"] == "/user/icd.json"
    assert env["WINEDLLOVERRIDES"] == f"{BASE_OVERRIDES};d3d9=native;d3d9=n"
    assert env["WINEPREFIX"] == str(tmp_path / "session" / "prefix") and env["WINEDEBUG"] == "-all"


def test_a_runner_only_in_its_own_session(tmp_path):
    wined3d, dxvk = _stack("wined3d"), _stack("dxvk2.6")
    with pytest.raises(ValueError):
        runs.Runner(WineSession(wined3d.wine, wined3d.d3d9, tmp_path), dxvk)
