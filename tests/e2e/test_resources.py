"""The resources of the real program as a Windows tool outside the program
sees them (wrestool of icoutils): exactly one string block, one icon group
with its seventeen images, one manifest, all in language 1033, and nothing
else (no version information, no dialogs, no menus).

No Wine: the files of each arch's build are read as they are.
"""

import struct
import subprocess

import pytest

from winelab import paths, stacks

by_arch = pytest.mark.parametrize("arch", stacks.ARCHES)

# Images 1 to 17 in the group's order: bits per pixel and size in pixels.
IMAGES = [(1, 48), (1, 32), (1, 16),
          (4, 256), (4, 48), (4, 32), (4, 16),
          (8, 256), (8, 48), (8, 32), (8, 16),
          (32, 256), (32, 128), (32, 64), (32, 48), (32, 32), (32, 16)]

# Block 7 holds ids 96 to 111; 102 to 107 are the program's texts, the other
# ten are empty.
TEXTS = {
    102: "The Graphics System matches Norvane requirements.\n\n"
         "Please ensure that the latest driver for your video card is installed.",
    103: "Norvane Graphics System Diagnostic Tool",
    104: "Cannot detect DirectX.",
    105: "Do you want to continue?",
    106: "The Graphics System does not match Norvane requirements.",
    107: "Not available",
}


def _wrestool(arch, *args) -> subprocess.CompletedProcess:
    return subprocess.run(["wrestool", *args, str(paths.graylark(arch))], capture_output=True, timeout=120)


def resource(arch, *selection) -> bytes:
    """The raw data of one resource; empty when there is none."""
    return _wrestool(arch, "-x", "--raw", *selection).stdout


def listing(wrestool_output: str) -> list[str]:
    """The resources that `wrestool -l` lists, without the bracketed details, sorted."""
    return sorted(line.split(" [", 1)[0] for line in wrestool_output.splitlines() if line.strip())


def u16(data: bytes, offset: int) -> int:
    return struct.unpack_from("<H", data, offset)[0]


def u32(data: bytes, offset: int) -> int:
    return struct.unpack_from("<I", data, offset)[0]


def group_entries(group: bytes) -> list[tuple[int, int, int, int]]:
    """An icon group's entries (GRPICONDIRENTRY, 14 bytes each after the
    6-byte header) as (width, height, bits per pixel, image id)."""
    return [(group[at], group[at + 1], u16(group, at + 6), u16(group, at + 12))
            for at in range(6, 6 + 14 * u16(group, 4), 14)]


def string_block(data: bytes) -> tuple[list[str] | None, bytes]:
    """A string table block: its sixteen counted UTF-16 strings (None when the
    block ends before the sixteenth) and the bytes after them."""
    strings, at = [], 0
    for _ in range(16):
        if at + 2 > len(data):
            return None, b""
        length = u16(data, at)
        end = at + 2 + 2 * length
        if end > len(data):
            return None, b""
        strings.append(data[at + 2:end].decode("utf-16-le"))
        at = end
    return strings, data[at:]


@by_arch
def test_listing_is_exactly_the_programs_resources(arch):
    want = sorted(["--type=6 --name=7 --language=1033", "--type=14 --name=101 --language=1033",
                   *[f"--type=3 --name={n} --language=1033" for n in range(1, 18)],
                   "--type=24 --name=1 --language=1033"])
    r = _wrestool(arch, "-l")
    assert listing(r.stdout.decode()) == want, r.stderr.decode()


@by_arch
def test_icon_group_101(arch):
    group = resource(arch, "--type=14", "--name=101")
    assert group, "no icon group 101"
    assert len(group) >= 6 and (u16(group, 2), u16(group, 4)) == (1, 17), \
        f"expected an icon group (type 1) with 17 images: {group[:6].hex()}"
    assert len(group) >= 6 + 14 * 17, f"the group ends after {len(group)} bytes"
    # 256 pixels is written as 0.
    want = [(size % 256, size % 256, bits, n) for n, (bits, size) in enumerate(IMAGES, start=1)]
    assert group_entries(group) == want


@pytest.mark.parametrize("arch,image,bits,size", [
    pytest.param(arch, n, bits, size, id=f"{arch}-{n}-{bits}bit-{size}px")
    for arch in stacks.ARCHES for n, (bits, size) in enumerate(IMAGES, start=1)])
def test_icon_image_is_uncompressed_bitmap_with_mask(arch, image, bits, size):
    data = resource(arch, "--type=3", f"--name={image}")
    # A PNG image would begin with its signature instead of a BITMAPINFOHEADER.
    assert len(data) >= 20 and u32(data, 0) == 40, f"no BITMAPINFOHEADER (first bytes: {data[:8].hex(' ')})"
    width, height = struct.unpack_from("<ii", data, 4)
    got = (width, height, u16(data, 12), u16(data, 14), u32(data, 16))
    # The height counts the colour bitmap and its mask.
    assert got == (size, 2 * size, 1, bits, 0), "width, height, planes, bits, compression"


@by_arch
def test_string_block_7(arch):
    strings, rest = string_block(resource(arch, "--type=6", "--name=7"))
    assert strings is not None, "the block ends before entry 111"
    assert dict(zip(range(96, 112), strings)) == {i: TEXTS.get(i, "") for i in range(96, 112)}
    assert not rest.strip(b"\0"), f"data after entry 111: {rest.hex(' ')}"
