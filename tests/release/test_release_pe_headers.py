"""The PE headers of the programs as shipped, in the archive that make dist
makes: the mitigations that a binary analyser looks for must be set (ASLR,
with the relocation table that it needs, DEP, Terminal Server awareness,
and high-entropy ASLR on x64), and no section may be both writable and
executable. The controls patch a few header bytes of a copy, one fault
each, and the same checks must report exactly that fault.
"""

import pytest

from harness import pe
from harness.stacks import ARCHES

pytestmark = pytest.mark.release


@pytest.mark.parametrize("arch", ARCHES)
def test_shipped_program_headers(unpacked, arch):
    exe = unpacked / arch / "graylark.exe"
    assert exe.is_file(), f"no {arch}/graylark.exe in the archive"
    assert pe.header_faults(arch, exe.read_bytes()) == []


# arch, the fault, the field, bits cleared, bits set (or the new name), what the checks say.
CONTROLS = [
    ("x86", "aslr_cleared", "DllCharacteristics", 0x0040, 0, "lacks DYNAMIC_BASE (ASLR)"),
    ("x64", "dep_cleared", "DllCharacteristics", 0x0100, 0, "lacks NX_COMPAT (DEP)"),
    ("x86", "ts_aware_cleared", "DllCharacteristics", 0x8000, 0, "lacks TERMINAL_SERVER_AWARE"),
    ("x64", "high_entropy_aslr_cleared", "DllCharacteristics", 0x0020, 0, "lacks HIGH_ENTROPY_VA"),
    ("x86", "relocations_marked_stripped", "Characteristics", 0, 0x0001, "relocations stripped"),
    ("x64", "relocation_directory_empty", "relocation-size", 0xFFFFFFFF, 0, "the base relocation directory is empty"),
    ("x86", "reloc_renamed", "name:.reloc", 0, ".moved", "no base relocation read from a .reloc section"),
    ("x86", "data_made_executable", "section:.data", 0, 0x20000000, "section .data is writable and executable"),
    ("x64", "text_made_writable", "section:.text", 0, 0x80000000, "section .text is writable and executable"),
]


@pytest.mark.parametrize("arch,field,clear,set_bits,want",
                         [pytest.param(a, f, c, s, w, id=f"{a}-{name}") for a, name, f, c, s, w in CONTROLS])
def test_control_one_fault(unpacked, arch, field, clear, set_bits, want):
    original = (unpacked / arch / "graylark.exe").read_bytes()
    copy = pe.patched(original, field, clear, set_bits)
    assert copy != original, "the patch changed nothing"
    faults = pe.header_faults(arch, copy)
    assert len(faults) == 1 and want in faults[0], f"expected only '{want}', reported: {faults or 'nothing'}"
