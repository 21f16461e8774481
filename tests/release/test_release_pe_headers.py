"""The PE headers of the programs as shipped, in the archive that make dist
makes, the exes and the custom action's DLL: the mitigations that a binary
analyser looks for must be set (ASLR, with the relocation table that it
needs, DEP, Terminal Server awareness, and high-entropy ASLR on x64), no
section may be both writable and executable, and only the DLL is marked as
one. The controls patch a few header bytes of a copy, one fault
each, and the same checks must report exactly that fault.
"""

import pytest

from winelab import pe
from harness import release

pytestmark = pytest.mark.release


def _faults(program: str, data: bytes) -> list[str]:
    """pe.header_faults with the program's arch, and whether it is a DLL."""
    return pe.header_faults(program.split("/")[0], data, dll=program.endswith(".dll"))


@pytest.mark.parametrize("program", release.PROGRAMS)
def test_shipped_program_headers(unpacked, program):
    path = unpacked / program
    assert path.is_file(), f"no {program} in the archive"
    assert _faults(program, path.read_bytes()) == []


EXE86, EXE64, DLL = "x86/graylark.exe", "x64/graylark.exe", "x86/graylark_msi.dll"
# program, the fault, the field, bits cleared, bits set (or the new name), what the checks say.
CONTROLS = [
    (EXE86, "aslr_cleared", "DllCharacteristics", 0x0040, 0, "lacks DYNAMIC_BASE (ASLR)"),
    (EXE64, "dep_cleared", "DllCharacteristics", 0x0100, 0, "lacks NX_COMPAT (DEP)"),
    (EXE86, "ts_aware_cleared", "DllCharacteristics", 0x8000, 0, "lacks TERMINAL_SERVER_AWARE"),
    (EXE64, "high_entropy_aslr_cleared", "DllCharacteristics", 0x0020, 0, "lacks HIGH_ENTROPY_VA"),
    (EXE86, "relocations_marked_stripped", "Characteristics", 0, 0x0001, "relocations stripped"),
    (EXE64, "relocation_directory_empty", "relocation-size", 0xFFFFFFFF, 0, "the base relocation directory is empty"),
    (EXE86, "reloc_renamed", "name:.reloc", 0, ".moved", "no base relocation read from a .reloc section"),
    (EXE86, "data_made_executable", "section:.data", 0, 0x20000000, "section .data is writable and executable"),
    (EXE64, "text_made_writable", "section:.text", 0, 0x80000000, "section .text is writable and executable"),
    (EXE86, "marked_as_a_dll", "Characteristics", 0, 0x2000, "marked as a DLL"),
    (DLL, "aslr_cleared", "DllCharacteristics", 0x0040, 0, "lacks DYNAMIC_BASE (ASLR)"),
    (DLL, "dep_cleared", "DllCharacteristics", 0x0100, 0, "lacks NX_COMPAT (DEP)"),
    (DLL, "relocations_marked_stripped", "Characteristics", 0, 0x0001, "relocations stripped"),
    (DLL, "relocation_directory_empty", "relocation-size", 0xFFFFFFFF, 0, "the base relocation directory is empty"),
    (DLL, "data_made_executable", "section:.data", 0, 0x20000000, "section .data is writable and executable"),
    (DLL, "not_marked_as_a_dll", "Characteristics", 0x2000, 0, "not marked as a DLL"),
]


@pytest.mark.parametrize("program,field,clear,set_bits,want",
                         [pytest.param(p, f, c, s, w, id=f"{p}-{name}") for p, name, f, c, s, w in CONTROLS])
def test_control_one_fault(unpacked, program, field, clear, set_bits, want):
    original = (unpacked / program).read_bytes()
    copy = pe.patched(original, field, clear, set_bits)
    assert copy != original, "the patch changed nothing"
    faults = _faults(program, copy)
    assert len(faults) == 1 and want in faults[0], f"expected only '{want}', reported: {faults or 'nothing'}"
