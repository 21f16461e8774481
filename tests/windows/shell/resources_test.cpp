// The resources that the program carries, read from the test program (built
// with the same resource script) and from graylark.exe itself: the inventory,
// the string block, the icon group with its images, and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/string_ids.h"
#include "check/string_table.h"
#include "resource_data.h"
#include "xml_reader.h"

namespace graylark::testing {
namespace {

// Holds a function instead of a handle, so that the module is opened in SetUp and not while the
// parameter list is being built.
struct ModuleCase {
    char const* label;
    HMODULE (*open)();
};

void PrintTo(ModuleCase const& module, std::ostream* os) { *os << module.label; }

// Becomes the suffix of the test's name, so labels must be unique and made of letters, digits or
// underscores.
std::string PrintModule(::testing::TestParamInfo<ModuleCase> const& info) {
    return info.param.label;
}

class ProgramResources : public ::testing::TestWithParam<ModuleCase> {
protected:
    // A fatal failure here keeps the test body from running, so the tests use module_ without
    // checking it again.
    void SetUp() override {
        module_ = GetParam().open();
        ASSERT_NE(module_, nullptr) << GetParam().label << " could not be loaded";
    }

    std::span<std::uint8_t const> Bytes(LPCWSTR type, unsigned name) const {
        return ResourceBytes(module_, type, MAKEINTRESOURCEW(name));
    }

    // Borrowed from the function that opened it. The fixture doesn't free it, because later tests
    // get the same handle.
    HMODULE module_ = nullptr;
};

// --- Inventory ------------------------------------------------------------

TEST_P(ProgramResources, HoldExactlyTheStringBlockIconAndManifestInEnglishUs) {
    std::vector<std::string> expected;
    // The images are RT_ICON resources, type 3, and 1033 (0x409) is the language identifier of US
    // English.
    for (int image = 1; image <= 17; ++image)
        expected.push_back("#3/#" + std::to_string(image) + "/1033");
    expected.push_back("#6/#7/1033");     // RT_STRING, block 7
    expected.push_back("#14/#101/1033");  // RT_GROUP_ICON, IDI_APP
    expected.push_back("#24/#1/1033");    // RT_MANIFEST, the process manifest

    std::vector<std::string> actual = ResourceInventory(module_);
    // Both lists are sorted as text, where "#3/#10" comes before "#3/#2", so the order in the
    // module doesn't matter. A missing, additional or repeated resource still makes the lists
    // differ.
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
}

// --- String block ---------------------------------------------------------

// The block as 16-bit units, copied from the resource bytes.
std::vector<std::uint16_t> Units(std::span<std::uint8_t const> bytes) {
    // Half the byte count, rounded down, so an odd last byte would be dropped; the caller checks
    // for an even size first.
    std::vector<std::uint16_t> units(bytes.size() / 2);
    // Copying avoids reading 16-bit units through a byte pointer. An empty span may have a null
    // data pointer, so it is not passed to memcpy.
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

TEST_P(ProgramResources, StringBlockHoldsTheShippedTextsAndNothingMore) {
    // Block n holds the identifiers from 16 * (n - 1) on, so block 7 covers 96 to 111.
    auto const bytes = Bytes(RT_STRING, 7);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 2, 0u);
    std::vector<std::uint16_t> const block = Units(bytes);

    // Sixteen length-prefixed entries without terminators fill the block.
    std::size_t pos = 0;
    for (unsigned entry = 0; entry < 16; ++entry) {
        // Must be fatal, because block[pos] is read below and a wrong length in an earlier entry
        // could have moved pos past the end.
        ASSERT_LT(pos, block.size()) << "entry " << entry;
        auto const id = static_cast<StringId>(96 + entry);
        std::u16string_view const shipped = PortableStringText(id);
        EXPECT_EQ(block[pos], shipped.size()) << "length of id " << id;
        EXPECT_EQ(ReadStringBlockEntry(block, entry, 256), shipped) << "id " << id;
        // Steps over the length unit and the text it counts: an empty entry takes one unit, a text
        // of three units takes four.
        pos += 1 + block[pos];
    }
    EXPECT_EQ(pos, block.size()) << "the block holds more than its 16 entries";
}

// --- Icon group and images ------------------------------------------------

struct IconImage {
    // The images are square, so size is both width and height in pixels.
    unsigned bitsPerPixel;
    unsigned size;
};

// The group's images, in the group's order; the image names are 1 to 17.
constexpr IconImage kIconImages[] = {
    {1, 48}, {1, 32}, {1, 16},   {4, 256},  {4, 48},  {4, 32},  {4, 16},  {8, 256}, {8, 48},
    {8, 32}, {8, 16}, {32, 256}, {32, 128}, {32, 64}, {32, 48}, {32, 32}, {32, 16},
};

#pragma pack(push, 2)
// The entries follow this header directly, the first at byte 6.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// The DWORD at offset 8 would pad the structure to 16 bytes under default alignment; packing to 2
// keeps the 14 bytes of the resource format.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconHeader) == 6 && sizeof(GroupIconEntry) == 14);

template <typename T>
T ReadAt(std::span<std::uint8_t const> bytes, std::size_t offset) {
    // Copies the bytes because an offset need not suit T's alignment: group entries start at 6,
    // 20, 34 and so on. There is no bounds check, so callers must first make sure that offset +
    // sizeof(T) lies within the span. T must be trivially copyable.
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Rows of a DIB are padded to whole 32-bit units. A 48-pixel row at 1 bit has 48 bits, (48 + 31) /
// 32 = 2 units, hence 8 bytes.
std::size_t RowBytes(unsigned width, unsigned bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

TEST_P(ProgramResources, IconGroupListsTheSeventeenImagesInOrder) {
    auto const group = Bytes(RT_GROUP_ICON, IDI_APP);
    // 6 + 17 * 14 = 244 bytes. The exact size is checked before anything is read, so the reads in
    // the loop stay inside the group.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + 17 * sizeof(GroupIconEntry));
    auto const header = ReadAt<GroupIconHeader>(group, 0);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.type, 1);  // icons, not cursors
    ASSERT_EQ(header.count, 17);

    for (unsigned i = 0; i < 17; ++i) {
        SCOPED_TRACE("group entry " + std::to_string(i));
        IconImage const expected = kIconImages[i];
        auto const entry =
            ReadAt<GroupIconEntry>(group, sizeof(GroupIconHeader) + i * sizeof(GroupIconEntry));
        // 256 does not fit in a byte, and the format writes it as 0.
        BYTE const written = expected.size == 256 ? 0 : static_cast<BYTE>(expected.size);
        EXPECT_EQ(entry.width, written);
        EXPECT_EQ(entry.height, written);
        // 1 bit gives 2 colours and 4 bits give 16. From 8 bits on the field is 0, as 256 would
        // not fit in it.
        EXPECT_EQ(entry.colorCount, expected.bitsPerPixel < 8 ? 1u << expected.bitsPerPixel : 0u);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, expected.bitsPerPixel);
        // Image names start at 1 while the table starts at 0, so entry 0 refers to image 1.
        EXPECT_EQ(entry.id, i + 1);
        // Follows the identifier to the image itself. A missing image yields an empty span, so its
        // size of 0 would show up here as a mismatch.
        EXPECT_EQ(entry.bytesInRes, Bytes(RT_ICON, entry.id).size());
    }
}

TEST_P(ProgramResources, EveryIconImageIsAnUncompressedDibWithItsMask) {
    for (unsigned i = 0; i < 17; ++i) {
        IconImage const image = kIconImages[i];
        SCOPED_TRACE("image " + std::to_string(i + 1) + ": " + std::to_string(image.size) +
                     " px, " + std::to_string(image.bitsPerPixel) + " bpp");
        auto const bytes = Bytes(RT_ICON, i + 1);
        // Covers both the signature comparison, which reads 8 bytes without checking the length,
        // and the header read after it.
        ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
        static constexpr std::uint8_t kPngSignature[] = {0x89, 'P',  'N',  'G',
                                                         0x0D, 0x0A, 0x1A, 0x0A};
        // An icon image may also be stored as a PNG file, which would begin with this signature
        // instead of a bitmap header.
        EXPECT_FALSE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()));

        auto const header = ReadAt<BITMAPINFOHEADER>(bytes, 0);
        EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(header.biWidth, static_cast<LONG>(image.size));
        EXPECT_EQ(header.biHeight, static_cast<LONG>(2 * image.size));  // colour image and mask
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, image.bitsPerPixel);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));

        // A biClrUsed of 0 stands for the full palette, 2 to the power of the bit depth: 16
        // entries at 4 bits. The 32-bit images have no palette.
        std::size_t const paletteEntries =
            image.bitsPerPixel <= 8
                ? (header.biClrUsed != 0 ? header.biClrUsed : 1u << image.bitsPerPixel)
                : 0;
        std::size_t const palette = sizeof(BITMAPINFOHEADER) + paletteEntries * sizeof(RGBQUAD);
        std::size_t const colourRow = RowBytes(image.size, image.bitsPerPixel);
        std::size_t const maskRow = RowBytes(image.size, 1);
        // The layout is header, palette, colour rows, mask rows. For 16 pixels at 32 bits that is
        // 40 + (64 + 4) * 16 = 1128 bytes. The check is fatal because the pixel loops compute
        // their offsets from these sizes.
        ASSERT_EQ(bytes.size(), palette + (colourRow + maskRow) * image.size);

        // The picture is drawn, and the mask agrees with the colour image:
        // a 32-bit pixel without alpha is clear and one of full alpha is
        // not; a clear palette pixel is black, so that it leaves the screen
        // unchanged where the mask lets it through.
        std::size_t const maskStart = palette + colourRow * image.size;
        std::size_t clear = 0;
        std::size_t disagreeing = 0;
        std::string firstDisagreeing;
        for (unsigned y = 0; y < image.size; ++y) {
            for (unsigned x = 0; x < image.size; ++x) {
                // The leftmost pixel is the highest bit of a mask byte, and a set bit means clear.
                // Pixel x = 10 is in byte 1, shifted right by 5.
                bool const isClear = (bytes[maskStart + y * maskRow + x / 8] >> (7 - x % 8)) & 1;
                if (isClear) ++clear;
                std::size_t const row = palette + y * colourRow;
                bool agrees = true;
                if (image.bitsPerPixel == 32) {
                    std::uint8_t const alpha = bytes[row + x * 4 + 3];
                    // Alpha values from 1 to 254 agree with either mask bit; only the two extremes
                    // are tied to it.
                    agrees = !(alpha == 0 && !isClear) && !(alpha == 255 && isClear);
                } else if (isClear) {
                    // Palette indices are packed from the high bits down. At 4 bits, x = 5 lies in
                    // byte 2 with shift 8 - 4 * 2 = 0, the low half, while x = 4 has shift 4, the
                    // high half. At 8 bits the shift is always 0.
                    unsigned const perByte = 8 / image.bitsPerPixel;
                    unsigned const shift = 8 - image.bitsPerPixel * (x % perByte + 1);
                    unsigned const index =
                        (bytes[row + x / perByte] >> shift) & ((1u << image.bitsPerPixel) - 1);
                    auto const colour =
                        ReadAt<RGBQUAD>(bytes, sizeof(BITMAPINFOHEADER) + index * sizeof(RGBQUAD));
                    agrees = colour.rgbRed == 0 && colour.rgbGreen == 0 && colour.rgbBlue == 0;
                }
                // The increment runs for each disagreeing pixel, but only the first one is
                // recorded. Rows are stored bottom up, so y counts from the lowest row.
                if (!agrees && disagreeing++ == 0) {
                    firstDisagreeing = std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
        EXPECT_EQ(disagreeing, 0u)
            << "colour and mask disagree, first at row-from-bottom " << firstDisagreeing;
        std::size_t const pixels = std::size_t{image.size} * image.size;
        // For 48 pixels there are 2304 in all, so the clear ones must number more than 115 and
        // fewer than 1152.
        EXPECT_GT(clear, pixels / 20) << "the emblem fills the whole square";
        EXPECT_LT(clear, pixels / 2) << "the emblem covers less than half of the square";

        HICON const icon = CreateIconFromResourceEx(
            const_cast<PBYTE>(bytes.data()), static_cast<DWORD>(bytes.size()), TRUE, 0x00030000,
            static_cast<int>(image.size), static_cast<int>(image.size), LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << "the system cannot make an icon of the image";
        // The icon made here belongs to the test, and one is made for each image.
        if (icon != nullptr) DestroyIcon(icon);
    }
}

TEST_P(ProgramResources, SystemPicksASixteenPixelImageFromTheGroup) {
    auto const group = Bytes(RT_GROUP_ICON, IDI_APP);
    ASSERT_FALSE(group.empty());
    int const id =
        LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data()), TRUE, 16, 16, LR_DEFAULTCOLOR);
    // The lookup returns 0 when it fails. Both bounds must hold before id - 1 is used as an index
    // into the table.
    ASSERT_GE(id, 1);
    ASSERT_LE(id, 17);
    // Only the size is checked, since the colour depth that the system prefers can depend on the
    // display.
    EXPECT_EQ(kIconImages[id - 1].size, 16u) << "picked image " << id;
}

// --- Manifest -------------------------------------------------------------

XmlElement Leaf(std::string name, std::map<std::string, std::string> attributes,
                std::string text = {}) {
    return XmlElement{std::move(name), std::move(attributes), std::move(text), {}};
}

XmlElement Node(std::string name, std::map<std::string, std::string> attributes,
                std::vector<XmlElement> children) {
    return XmlElement{std::move(name), std::move(attributes), {}, std::move(children)};
}

// Attributes are kept in a map, so their order here is free. The order of children and the
// prefixes in names do count in the comparison.
XmlElement ExpectedManifest() {
    return Node(
        "assembly", {{"xmlns", "urn:schemas-microsoft-com:asm.v1"}, {"manifestVersion", "1.0"}},
        {
            Leaf("assemblyIdentity", {{"version", "1.0.0.0"},
                                      {"processorArchitecture", "*"},
                                      {"name", "Graylark"},
                                      {"type", "win32"}}),
            Leaf("description", {}, "Norvane Graphics System Diagnostic Tool."),
            Node("ms_asmv2:trustInfo", {{"xmlns:ms_asmv2", "urn:schemas-microsoft-com:asm.v2"}},
                 {
                     Node("ms_asmv2:security", {},
                          {
                              Node("ms_asmv2:requestedPrivileges", {},
                                   {
                                       Leaf("ms_asmv2:requestedExecutionLevel",
                                            {{"level", "asInvoker"}}),
                                   }),
                          }),
                 }),
            Node("dependency", {},
                 {
                     Node("dependentAssembly", {},
                          {
                              Leaf("assemblyIdentity",
                                   {{"type", "win32"},
                                    {"name", "Microsoft.Windows.Common-Controls"},
                                    {"version", "6.0.0.0"},
                                    {"processorArchitecture", "*"},
                                    {"publicKeyToken", "6595b64144ccf1df"},
                                    {"language", "*"}}),
                          }),
                 }),
        });
}

TEST_P(ProgramResources, ManifestIsUtf8WithBomAndHoldsExactlyTheDescribedElements) {
    auto const bytes = Bytes(RT_MANIFEST, 1);
    // Ensures that the three mark bytes can be indexed and that something follows them.
    ASSERT_GT(bytes.size(), 3u);
    ASSERT_EQ(bytes[0], 0xEF);
    ASSERT_EQ(bytes[1], 0xBB);
    ASSERT_EQ(bytes[2], 0xBF);
    // Skips the mark, which ReadXml does not accept. The view points into the resource itself.
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()) + 3, bytes.size() - 3);

    XmlDocument document;
    ASSERT_NO_THROW(document = ReadXml(text));
    using Attribute = std::pair<std::string, std::string>;
    EXPECT_EQ(
        document.declaration,
        (std::vector<Attribute>{{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "yes"}}));
    // Comparing the described trees as text makes a failure show both in readable form.
    EXPECT_EQ(Describe(document.root), Describe(ExpectedManifest()));

    // Said twice on purpose: neither may appear anywhere, in any namespace.
    EXPECT_EQ(text.find("supportedOS"), std::string_view::npos);
    // Searching the raw text also covers comments, which the reader skips and the described tree
    // therefore cannot show.
    EXPECT_EQ(text.find("dpiAware"), std::string_view::npos);
}

// The second case is added only when the path macro is defined; without it ShippedProgram returns
// null and SetUp would fail.
std::vector<ModuleCase> Modules() {
    std::vector<ModuleCase> modules{{"TestProgram", TestProgram}};
#ifdef GRAYLARK_PROGRAM_FROM_TESTS
    modules.push_back({"GraylarkExe", ShippedProgram});
#endif
    return modules;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modules, ProgramResources, ::testing::ValuesIn(Modules()), PrintModule);
// clang-format on

// The loader read the manifest of this process and bound comctl32 to the
// side-by-side version 6 of the common controls, which draws the message box.
TEST(ProcessManifest, BindsCommonControlsVersion6) {
    HMODULE const comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    // The path has to be fetched before FreeLibrary gives up the reference that keeps the handle
    // valid.
    GetModuleFileNameW(comctl, path, MAX_PATH);
    FreeLibrary(comctl);
    std::wstring folder = path;
    // Lowers ASCII letters only, 'W' (87) becoming 'w' (119), so the searches below ignore the
    // case of the path. The original stays in path for the messages.
    std::transform(folder.begin(), folder.end(), folder.begin(), [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    });
    EXPECT_NE(folder.find(L"\\winsxs\\"), std::wstring::npos) << "loaded from " << path;
    // The folder name carries the public key token that the manifest asks for. The pattern stops
    // after "6.0." so that any build of that version matches.
    EXPECT_NE(folder.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
              std::wstring::npos)
        << "loaded from " << path;
}

}  // namespace
}  // namespace graylark::testing
