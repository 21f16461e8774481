"""pe.py, the reader that the PE-header checks and their controls rest on,
checked against another reader: the toolchain's objdump, on every PE file
that the Windows builds make, and on the copies that pe.patched and
dll_loads.entry_stub make, where objdump must see exactly the one field
changed that the patch names.

Needs the builds (make build-x86 build-x64) and the toolchain, no Wine.
"""

from __future__ import annotations

import re
import subprocess
from pathlib import Path

import pytest

from winelab import paths, pe
from harness import dll_loads
from winelab.stacks import ARCHES


BUILD_HINT = "run make build-x86 build-x64 first"
# objdump's file format -> the file header's Machine.
MACHINES = {"pei-i386": 0x014C, "pei-x86-64": 0x8664}
SCN_CNT_UNINITIALIZED_DATA = 0x00000080

_SECTION = re.compile(r"^\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+2\*\*\d+$")
_ENTRY = re.compile(r"^Entry ([0-9a-f]) ([0-9a-f]+) ([0-9a-f]+) ")


def _pe_files(arch: str) -> list[Path]:
    """Every .exe and .dll under one arch's build, whatever made it."""
    build = paths.build_of(arch)
    return sorted(p for p in build.rglob("*") if p.suffix.lower() in (".exe", ".dll") and p.is_file())


def _files() -> list:
    """A row per PE file; an arch whose build holds none is one row that fails."""
    rows = []
    for arch in ARCHES:
        build = paths.build_of(arch)
        files = _pe_files(arch)
        rows += [pytest.param(arch, f, id=f"{arch}-{f.relative_to(build)}") for f in files]
        if not files:
            rows.append(pytest.param(arch, None, id=f"{arch}-no-build"))
    return rows


def objdump(arch: str, path: Path) -> dict:
    """What objdump -p -h reads of a PE file, as plain facts."""
    r = subprocess.run([pe.OBJDUMP[arch], "-p", "-h", str(path)], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=120)
    assert r.returncode == 0, f"{pe.OBJDUMP[arch]} -p -h {path}:\n{r.stderr}"
    lines = r.stdout.splitlines()
    facts: dict = {"directories": {}, "sections": {}, "order": [], "imports": [], "fixups": 0}
    for i, line in enumerate(lines):
        if m := re.search(r"file format (\S+)$", line):
            facts["format"] = m.group(1)
        elif m := re.match(r"^Characteristics 0x([0-9a-f]+)$", line):
            facts["characteristics"] = int(m.group(1), 16)
        elif m := re.match(r"^(Magic|DllCharacteristics|AddressOfEntryPoint|ImageBase)\s+([0-9a-f]+)", line):
            facts[m.group(1)] = int(m.group(2), 16)
        elif m := _ENTRY.match(line):
            facts["directories"][int(m.group(1), 16)] = (int(m.group(2), 16), int(m.group(3), 16))
        elif m := re.match(r"^\tDLL Name: (\S+)$", line):
            facts["imports"].append(m.group(1))
        elif m := re.search(r"Number of fixups (\d+)$", line):
            facts["fixups"] += int(m.group(1))
        elif (m := _SECTION.match(line)) and i + 1 < len(lines):
            name = m.group(1)
            flags = frozenset(f.strip() for f in lines[i + 1].split(","))
            facts["sections"][name] = (int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16), flags)
            facts["order"].append(name)
    return facts


def _bfd_size(s: pe.Section) -> int:
    """The size that objdump gives a section of an image: its virtual size
    when the raw data is padded beyond it or a section of uninitialized
    data has none, its raw size otherwise."""
    if s.virtual_size and (s.raw_size > s.virtual_size
                           or (s.raw_size == 0 and s.characteristics & SCN_CNT_UNINITIALIZED_DATA)):
        return s.virtual_size
    return s.raw_size


def disagreements(data: bytes, dumped: dict) -> list[str]:
    """Each fact that pe.py reads otherwise than objdump, one line each."""
    h = pe.read(data)
    out = []

    def same(what, ours, theirs):
        if ours != theirs:
            out.append(f"{what}: pe.py reads {ours!r}, objdump {theirs!r}")

    same("machine", h.machine, MACHINES.get(dumped.get("format")))
    same("optional header magic", h.magic, dumped.get("Magic"))
    same("Characteristics", h.characteristics, dumped.get("characteristics"))
    same("DllCharacteristics", h.dll_characteristics, dumped.get("DllCharacteristics"))
    same("base relocation directory size", h.relocation_size, dumped["directories"].get(pe.BASE_RELOCATION, (0, 0))[1])
    # entry_stub rewrites AddressOfEntryPoint at this offset.
    same("AddressOfEntryPoint", int.from_bytes(data[h.optional_header + 16:h.optional_header + 20], "little"),
         dumped.get("AddressOfEntryPoint"))
    same("imports", pe.imports(data), [n.lower() for n in dumped["imports"]])
    reloc = h.section(".reloc")
    same("base relocations in .reloc", pe.fixups(data, reloc) if reloc else 0, dumped["fixups"])
    same("section count", len(h.sections), len(dumped["order"]))
    base = dumped.get("ImageBase", 0)
    for s, name in zip(h.sections, dumped["order"]):
        size, vma, offset, flags = dumped["sections"][name]
        # A name longer than 8 characters is "/N", an offset into the string table.
        if not (s.name == name or (len(name) > 8 and re.fullmatch(r"/\d+", s.name))):
            out.append(f"section name: pe.py reads {s.name!r}, objdump {name!r}")
        same(f"{name}: address", base + s.virtual_address, vma)
        same(f"{name}: file offset", s.raw_pointer, offset)
        same(f"{name}: size", _bfd_size(s), size)
        same(f"{name}: code (CNT_CODE or MEM_EXECUTE)",
             bool(s.characteristics & (pe.SCN_CNT_CODE | pe.SCN_MEM_EXECUTE)), "CODE" in flags)
        same(f"{name}: writable (MEM_WRITE)", bool(s.characteristics & pe.SCN_MEM_WRITE), "READONLY" not in flags)
    return out


@pytest.mark.parametrize("arch,path", _files())
def test_reader_agrees_with_objdump(arch, path):
    if path is None:
        pytest.fail(f"no .exe or .dll under {paths.build_of(arch)}: {BUILD_HINT}", pytrace=False)
    data = path.read_bytes()
    problems = disagreements(data, objdump(arch, path))
    assert not problems, f"{path}:\n" + "\n".join(problems)


def _graylark(arch: str) -> Path:
    exe = paths.graylark(arch)
    if not exe.is_file():
        pytest.fail(f"no {exe}: {BUILD_HINT}", pytrace=False)
    return exe


def _section_flags(facts: dict, name: str, add=(), remove=()) -> None:
    size, vma, offset, flags = facts["sections"][name]
    facts["sections"][name] = (size, vma, offset, (flags | frozenset(add)) - frozenset(remove))


def _renamed(facts: dict, old: str, new: str) -> None:
    facts["sections"][new] = facts["sections"].pop(old)
    facts["order"] = [new if n == old else n for n in facts["order"]]
    # objdump reads the base relocations from the section called .reloc.
    facts["fixups"] = 0


# The patches of the header controls: the arches whose graylark.exe they
# patch, the field, bits cleared, bits set (or the new name), the field's
# width in bytes, and what objdump must then read otherwise, from its facts
# of the original.
PATCHES = [
    *[(arches, f"DllCharacteristics-{name.split()[0]}-cleared", "DllCharacteristics", bit, 0, 2,
       lambda f, bit=bit: f.update(DllCharacteristics=f["DllCharacteristics"] & ~bit))
      for bit, name, arches in pe.MITIGATIONS],
    (ARCHES, "Characteristics-RELOCS_STRIPPED-set", "Characteristics", 0, pe.RELOCS_STRIPPED, 2,
     lambda f: f.update(characteristics=f["characteristics"] | pe.RELOCS_STRIPPED)),
    # objdump shows an empty directory's address as 0 too.
    (ARCHES, "relocation-size-cleared", "relocation-size", 0xFFFFFFFF, 0, 4,
     lambda f: f["directories"].update({pe.BASE_RELOCATION: (0, 0)})),
    (ARCHES, "reloc-renamed", "name:.reloc", 0, ".moved", 8, lambda f: _renamed(f, ".reloc", ".moved")),
    (ARCHES, "data-made-executable", "section:.data", 0, pe.SCN_MEM_EXECUTE, 4,
     lambda f: _section_flags(f, ".data", add=["CODE"])),
    (ARCHES, "text-made-writable", "section:.text", 0, pe.SCN_MEM_WRITE, 4,
     lambda f: _section_flags(f, ".text", remove=["READONLY"])),
]
PATCH_ROWS = [pytest.param(arch, *row, id=f"{arch}-{name}") for arches, name, *row in PATCHES for arch in arches]


def _changed_span(original: bytes, copy: bytes) -> tuple[int, int]:
    offsets = [i for i, (a, b) in enumerate(zip(original, copy)) if a != b]
    assert len(original) == len(copy) and offsets, "the patch changed nothing, or the file's size"
    return offsets[0], offsets[-1] + 1


@pytest.mark.parametrize("arch,field,clear,set_bits,width,change", PATCH_ROWS)
def test_patch_changes_only_its_field(arch, field, clear, set_bits, width, change, tmp_path):
    exe = _graylark(arch)
    original = exe.read_bytes()
    copy = tmp_path / "patched.exe"
    copy.write_bytes(pe.patched(original, field, clear, set_bits))
    start, end = _changed_span(original, copy.read_bytes())
    assert end - start <= width, f"the patch of {field} changed bytes {start:#x}..{end:#x}: more than its field"
    want = objdump(arch, exe)
    change(want)
    assert objdump(arch, copy) == want


@pytest.mark.parametrize("arch", ARCHES)
def test_entry_stub_moves_only_the_entry_point_to_a_return(arch, tmp_path):
    exe = _graylark(arch)
    copy = tmp_path / "stub.exe"
    dll_loads.entry_stub(exe, copy)
    data = copy.read_bytes()
    start, end = _changed_span(exe.read_bytes(), data)
    assert end - start <= 4, f"the entry stub changed bytes {start:#x}..{end:#x}: more than the entry point"
    got = objdump(arch, copy)
    want = objdump(arch, exe)
    assert got["AddressOfEntryPoint"] != want["AddressOfEntryPoint"]
    want["AddressOfEntryPoint"] = got["AddressOfEntryPoint"]
    assert got == want
    # The byte at the new entry point, found through objdump's sections: a ret in code.
    entry = got["ImageBase"] + got["AddressOfEntryPoint"]
    held = [(name, offset + entry - vma) for name, (size, vma, offset, flags) in got["sections"].items()
            if vma <= entry < vma + size and "CODE" in flags]
    assert len(held) == 1, f"the entry point {entry:#x} is in no code section: {got['sections']}"
    assert data[held[0][1]] == 0xC3, f"the entry point in {held[0][0]} is not a ret"
