"""What the program must show and return, as plain functions of the facts.

The message box follows from the verdict, the switches and what Wine's
diagnostics provider reports under the same settings (device, driver,
memory): those texts change with the platform, the rest is the report's
fixed format.
"""

from __future__ import annotations

from dataclasses import dataclass

CAPTION = "Norvane Graphics System Diagnostic Tool"

MATCH = 0x00000000
NO_DIRECTX = 0xFFFFFFFF

BUTTON_IDS = {"ok": 1, "cancel": 2, "yes": 6, "no": 7}

# The requirements' bits, in order, as installers name them.
BIT_NAMES = ("LowGraphicsMemory", "NoDirect3D", "NoHalDevice", "NoReferenceDevice", "NoSoftwareDevice",
             "DeviceCreateFailed", "VertexShaderBelow30", "PixelShaderBelow30", "NoPureDevice",
             "NoOcclusionQuery", "NoHardwareTnL")


@dataclass(frozen=True)
class Caps:
    """The five capability lines; None is the not-available text."""

    vertex_shader: str | None
    pixel_shader: str | None
    pure_device: str | None
    occlusion_query: str | None
    transform_and_light: str | None

    @classmethod
    def words(cls, text: str) -> "Caps":
        """From "3.0 3.0 Yes Supported Supported", NA for not available."""
        return cls(*[None if w == "NA" else w for w in text.split()])


NOT_AVAILABLE = Caps(None, None, None, None, None)

_SUPPORTED = "Yes Supported Supported"
# The machines of the stack table (stacks.Machine) -> the real program's
# (verdict, capabilities shown), where the stack has no answer of its own.
MACHINES = {
    "real": (MATCH, Caps.words(f"3.0 3.0 {_SUPPORTED}")),
    "shader_model_2": (0xC0, Caps.words(f"2.0 2.0 {_SUPPORTED}")),
    "shader_model_1": (0xC0, Caps.words(f"1.1 1.4 {_SUPPORTED}")),
    "video_memory_32mb": (0x1, Caps.words(f"3.0 3.0 {_SUPPORTED}")),
    "no_3d_renderer": (0xE0, Caps.words("0.0 0.0 Yes NA Supported")),
    "vulkan_renderer": (MATCH, Caps.words(f"3.0 3.0 {_SUPPORTED}")),
    "no_vulkan_driver": (0x2, NOT_AVAILABLE),
    "no_provider": (NO_DIRECTX, NOT_AVAILABLE),
}


def verdict_on(machine: str, settings) -> int:
    """The real program's verdict on a machine, with the stack's own answer
    (settings: the stack's stacks.Machine) first."""
    return settings.expect.get("verdict", MACHINES[machine][0])


def silent_exit_code(machine: str, settings) -> int:
    """What the real program ends with, run with /s on a machine: its verdict,
    or the code of the platform's own end of the process."""
    return settings.expect.get("platform_end", verdict_on(machine, settings))


@dataclass(frozen=True)
class Switches:
    silent: bool
    prompt: bool

    @classmethod
    def of(cls, tail: str) -> "Switches":
        return cls("/s" in tail, "/p" in tail)

    def asks(self, verdict: int) -> bool:
        """The question is asked when prompting, not silent, and the verdict fails."""
        return self.prompt and not self.silent and verdict != MATCH


def bit_names(code: int) -> list[str]:
    return [name for bit, name in enumerate(BIT_NAMES) if code & (1 << bit)]


def expected_box(verdict: int, ask: bool, dump: dict[str, str], caps: Caps, pressed: str) -> list[str]:
    """The lines that msgbox.exe prints for the program's box.

    dump: the provider's values (dxdiag_dump.exe); a value that it did not
    give shows as "(null)".
    """
    if verdict == MATCH:
        icon = "information"
        headline = ["The Graphics System matches Norvane requirements.", "",
                    "Please ensure that the latest driver for your video card is installed."]
    elif verdict == NO_DIRECTX:
        icon, headline = "error", ["Cannot detect DirectX."]
    else:
        icon, headline = "warning", ["The Graphics System does not match Norvane requirements."]
    na = "Not available"
    acceleration = na if verdict == NO_DIRECTX or verdict & 0x4 else "Enabled"

    def value(key):
        return dump.get(key, "(null)")

    def cap(v):
        return na if v is None else v

    lines = ["class: #32770", f"owner: class=Graylark visible=no caption={CAPTION}", f"icon: {icon}"]
    lines += ["button: 6 &Yes", "button: 7 &No"] if ask else ["button: 1 OK"]
    text = list(headline)
    if ask:
        text += ["", "Do you want to continue?"]
    text += ["", "",
             f"Graphics Device: {value('szDescription')}",
             f"Driver Version: {value('szDriverVersion')}",
             f"Driver Date: {value('szDriverDateEnglish')}",
             "",
             f"Graphics Memory: {value('szDisplayMemoryEnglish')}",
             f"Direct3D Acceleration: {acceleration}",
             "",
             f"Vertex Shader: {cap(caps.vertex_shader)}",
             f"Pixel Shader: {cap(caps.pixel_shader)}",
             f"Pure device: {cap(caps.pure_device)}",
             f"Occlusion query: {cap(caps.occlusion_query)}",
             f"Transform & light: {cap(caps.transform_and_light)}"]
    if verdict not in (MATCH, NO_DIRECTX):
        text += ["", f"Code: 0x{verdict:X}"]
    lines += [f"text: {t}" for t in text]
    lines.append(f"pressed: {BUTTON_IDS[pressed]}")
    return lines
