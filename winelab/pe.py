"""The PE headers of a Windows program, read with struct: the fields that a
binary analyser looks at for the mitigations (ASLR with its relocations,
DEP, Terminal Server awareness, high-entropy ASLR, no writable and
executable section), the faults that it would report, the patches of a
copy's header bytes that the controls make, one fault each, and the DLLs
that its import table names.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass

# arch -> (the file header's Machine, the optional header's Magic).
FORMATS = {"x86": (0x014C, 0x010B), "x64": (0x8664, 0x020B)}
# The toolchain's own reader of PE files, for the checks that read a program
# with a reader other than this one.
OBJDUMP = {"x86": "i686-w64-mingw32-objdump", "x64": "x86_64-w64-mingw32-objdump"}

# DllCharacteristics bits: the bit, its name, the programs that must have it.
MITIGATIONS = (
    (0x0040, "DYNAMIC_BASE (ASLR)", ("x86", "x64")),
    (0x0100, "NX_COMPAT (DEP)", ("x86", "x64")),
    (0x8000, "TERMINAL_SERVER_AWARE", ("x86", "x64")),
    (0x0020, "HIGH_ENTROPY_VA", ("x64",)),
)

RELOCS_STRIPPED = 0x0001
FILE_DLL = 0x2000
IMPORT = 1  # the data directories' entries
BASE_RELOCATION = 5
SCN_CNT_CODE = 0x00000020
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000


@dataclass(frozen=True)
class Section:
    name: str
    header: int  # the file offset of its section header
    virtual_address: int
    virtual_size: int
    raw_size: int
    raw_pointer: int
    characteristics: int


@dataclass(frozen=True)
class Headers:
    file_header: int  # file offsets of the headers and fields that the patches change
    optional_header: int
    directories: int
    machine: int
    magic: int
    characteristics: int
    dll_characteristics: int
    relocation_size: int
    sections: tuple[Section, ...]

    def section(self, name: str) -> Section | None:
        return next((s for s in self.sections if s.name == name), None)


def _u(data: bytes, offset: int, size: int) -> int:
    """A little-endian field; struct.error when the file ends inside it."""
    return struct.unpack_from({2: "<H", 4: "<I"}[size], data, offset)[0]


def read(data: bytes) -> Headers:
    """The headers; ValueError or struct.error when they cannot be read."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = _u(data, 0x3C, 4)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"no PE signature at {pe:#x}")
    file_header = pe + 4
    optional_header = file_header + 20
    magic = _u(data, optional_header, 2)
    directories = optional_header + {0x010B: 96, 0x020B: 112}.get(magic, 0)
    if directories == optional_header:
        raise ValueError(f"optional header magic {magic:#06x} is neither PE32 nor PE32+")
    first_section = optional_header + _u(data, file_header + 16, 2)
    sections = []
    for i in range(_u(data, file_header + 2, 2)):
        at = first_section + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        sections.append(Section(name, at, _u(data, at + 12, 4), _u(data, at + 8, 4), _u(data, at + 16, 4),
                                _u(data, at + 20, 4), _u(data, at + 36, 4)))
    return Headers(file_header, optional_header, directories, _u(data, file_header, 2), magic,
                   _u(data, file_header + 18, 2), _u(data, optional_header + 70, 2),
                   _u(data, directories + 8 * BASE_RELOCATION + 4, 4), tuple(sections))


def file_offset(h: Headers, rva: int) -> int:
    """The file offset of an address relative to the image's base."""
    for s in h.sections:
        if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
            return s.raw_pointer + rva - s.virtual_address
    raise ValueError(f"RVA {rva:#x} is in no section")


def imports(data: bytes) -> list[str]:
    """The DLLs that the import table names, in lower case, in its order."""
    h = read(data)
    import_rva = _u(data, h.directories + 8 * IMPORT, 4)
    if import_rva == 0:
        return []
    names = []
    descriptor = file_offset(h, import_rva)
    while any(data[descriptor:descriptor + 20]):
        name = file_offset(h, _u(data, descriptor + 12, 4))
        names.append(data[name:data.index(b"\0", name)].decode("ascii").lower())
        descriptor += 20
    return names


def fixups(data: bytes, section: Section) -> int:
    """The base relocations that the blocks of a .reloc section hold."""
    size = min(section.raw_size, section.virtual_size) if section.virtual_size else section.raw_size
    raw = data[section.raw_pointer:section.raw_pointer + size]
    count, at = 0, 0
    while at + 8 <= len(raw):
        block = _u(raw, at + 4, 4)
        if block < 8:
            break
        count += (block - 8) // 2
        at += block
    return count


def header_faults(arch: str, data: bytes, dll: bool = False) -> list[str]:
    """One line for each fault of one program's headers; none when there is none.
    DLL: whether the program is a DLL, which its Characteristics must say."""
    try:
        h = read(data)
    except (ValueError, struct.error) as e:
        return [f"its PE headers cannot be read: {e}"]
    faults = []
    machine, magic = FORMATS[arch]
    if (h.machine, h.magic) != (machine, magic):
        faults.append(f"machine {h.machine:#06x} with magic {h.magic:#06x}, not {arch}'s "
                      f"{machine:#06x} with {magic:#06x}")
    for bit, name, arches in MITIGATIONS:
        if arch in arches and not h.dll_characteristics & bit:
            faults.append(f"DllCharacteristics {h.dll_characteristics:#06x} lacks {name}")
    if bool(h.characteristics & FILE_DLL) != dll:
        faults.append(f"Characteristics {h.characteristics:#06x}: "
                      f"{'not marked' if dll else 'marked'} as a DLL")
    # ASLR moves the image only as far as its base relocations allow.
    if h.characteristics & RELOCS_STRIPPED:
        faults.append(f"Characteristics {h.characteristics:#06x}: relocations stripped")
    if not h.relocation_size:
        faults.append("the base relocation directory is empty")
    reloc = h.section(".reloc")
    if reloc is None or not fixups(data, reloc):
        faults.append("no base relocation read from a .reloc section")
    for s in h.sections:
        if s.characteristics & (SCN_CNT_CODE | SCN_MEM_EXECUTE) and s.characteristics & SCN_MEM_WRITE:
            faults.append(f"section {s.name} is writable and executable")
    return faults


def patched(data: bytes, field: str, clear: int, set_bits: int | str) -> bytes:
    """A copy of DATA with FIELD's bits CLEAR cleared and SET_BITS set; for
    the field "name:SECTION", SET_BITS is the section's new name."""
    h = read(data)
    out = bytearray(data)
    if field.startswith("name:"):
        at = h.section(field[len("name:"):]).header
        out[at:at + 8] = set_bits.encode().ljust(8, b"\0")
        return bytes(out)
    if field.startswith("section:"):
        offset, size = h.section(field[len("section:"):]).header + 36, 4
    else:
        offset, size = {"DllCharacteristics": (h.optional_header + 70, 2),
                        "Characteristics": (h.file_header + 18, 2),
                        "relocation-size": (h.directories + 8 * BASE_RELOCATION + 4, 4)}[field]
    value = (int.from_bytes(out[offset:offset + size], "little") & ~clear) | set_bits
    out[offset:offset + size] = (value & (1 << 8 * size) - 1).to_bytes(size, "little")
    return bytes(out)
