"""The oracles (oracles.py, installers.py's readings), on cases where a slip
would still give a plausible answer: the box of each kind of verdict, the
requirement bits' names against the batch example's own list, and how the
examples read an exit code as a signed number. Needs no Wine."""

import re

import pytest

from winelab import oracles
from harness import installers
from winelab.oracles import MATCH, NO_DIRECTX, Caps, Switches, expected_box

DUMP = {"szDescription": "Card", "szDriverVersion": "1.2.3", "szDriverDateEnglish": "1/2/2020",
        "szDisplayMemoryEnglish": "512 MB"}
CAPS = Caps.words("2.0 2.0 Yes NA Supported")


def test_box_of_a_mismatch_that_asks():
    """The whole box, line by line: the question between the headline and the
    details, two blank lines before them, and the code in upper-case hex."""
    assert expected_box(0xC4, True, DUMP, CAPS, "no") == [
        "class: #32770", f"owner: class=Graylark visible=no caption={oracles.CAPTION}", "icon: warning",
        "button: 6 &Yes", "button: 7 &No",
        "text: The Graphics System does not match Norvane requirements.", "text: ",
        "text: Do you want to continue?", "text: ", "text: ",
        "text: Graphics Device: Card", "text: Driver Version: 1.2.3", "text: Driver Date: 1/2/2020", "text: ",
        "text: Graphics Memory: 512 MB", "text: Direct3D Acceleration: Not available", "text: ",
        "text: Vertex Shader: 2.0", "text: Pixel Shader: 2.0", "text: Pure device: Yes",
        "text: Occlusion query: Not available", "text: Transform & light: Supported",
        "text: ", "text: Code: 0xC4",
        "pressed: 7"]


# The verdict, whether it asks; the icon, the headline, the acceleration
# shown, the code line (None: none).
KINDS = [
    pytest.param(MATCH, False, "information", "The Graphics System matches Norvane requirements.", "Enabled", None,
                 id="match"),
    pytest.param(NO_DIRECTX, True, "error", "Cannot detect DirectX.", "Not available", None,
                 id="no_directx-asks-no_code_line"),
    pytest.param(0x7FF, False, "warning", "The Graphics System does not match Norvane requirements.",
                 "Not available", "Code: 0x7FF", id="every_bit"),
    pytest.param(0x400, False, "warning", "The Graphics System does not match Norvane requirements.",
                 "Enabled", "Code: 0x400", id="last_bit-acceleration_enabled"),
]


@pytest.mark.parametrize("verdict,ask,icon,headline,acceleration,code_line", KINDS)
def test_box_of_each_kind(verdict, ask, icon, headline, acceleration, code_line):
    box = expected_box(verdict, ask, {}, oracles.NOT_AVAILABLE, "yes" if ask else "ok")
    text = [line.removeprefix("text: ") for line in box if line.startswith("text: ")]
    assert f"icon: {icon}" in box
    assert text[0] == headline
    assert ("Do you want to continue?" in text) == ask
    assert [b for b in box if b.startswith("button:")] == (["button: 6 &Yes", "button: 7 &No"] if ask
                                                            else ["button: 1 OK"])
    assert f"Direct3D Acceleration: {acceleration}" in text
    # A value that the provider did not give, a capability not available.
    assert "Graphics Device: (null)" in text and "Pure device: Not available" in text
    assert [t for t in text if t.startswith("Code:")] == ([code_line] if code_line else [])
    assert box[-1] == f"pressed: {oracles.BUTTON_IDS['yes' if ask else 'ok']}"


# The tail, the verdict, whether the box asks.
ASKS = [
    pytest.param("/s /p", 0xC0, False, id="silent_wins_over_prompt"),
    pytest.param("/p", MATCH, False, id="a_match_never_asks"),
    pytest.param("/p", NO_DIRECTX, True, id="no_directx_asks"),
    pytest.param("", 0xC0, False, id="no_prompt"),
]


@pytest.mark.parametrize("tail,verdict,asks", ASKS)
def test_when_the_box_asks(tail, verdict, asks):
    assert Switches.of(tail).asks(verdict) == asks


def test_bit_names_follow_the_batch_example():
    """The bits' names in the order of their bits, as examples/batch/check.cmd names them."""
    named = re.findall(r"^call :unmet (0x[0-9A-Fa-f]+) (\w+)$", installers.BATCH_SCRIPT.read_text(), re.M)
    assert len(named) == len(oracles.BIT_NAMES)
    for bit, name in named:
        assert oracles.bit_names(int(bit, 16)) == [name]
    assert oracles.bit_names(0x800) == []


# An exit code; how the examples read it: the signed number, the branch, the names.
READINGS = [
    pytest.param(0x00000000, 0, "go-on", "", id="match"),
    pytest.param(0xFFFFFFFF, -1, "no-directx", "", id="minus_one"),
    pytest.param(0xFFFFFFFE, -2, "check-failed", "", id="minus_two_is_no_verdict"),
    pytest.param(0x80000000, -2**31, "check-failed", "", id="sign_bit_alone"),
    pytest.param(0xC0000005, -1073741819, "check-failed", "", id="access_violation"),
    pytest.param(0x00000800, 2048, "check-failed", "", id="first_bit_past_the_requirements"),
    pytest.param(0x00000401, 1025, "unmet", "LowGraphicsMemory NoHardwareTnL", id="first_and_last_bit"),
    pytest.param(0x000000C0, 192, "unmet", "VertexShaderBelow30 PixelShaderBelow30", id="shader_model_2"),
]


@pytest.mark.parametrize("code,read_as,branch,names", READINGS)
def test_reading_of_an_exit_code(code, read_as, branch, names):
    assert installers.reading(code) == (read_as, branch, names)
