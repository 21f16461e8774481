// LoadTableString over the test program's own resources, which come from the
// program's resource script.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "check/string_ids.h"
#include "check/string_table.h"

namespace graylark {
namespace {

// Every identifier of block 7 and its neighbours reads as the table that the
// program ships: so the resource script and the built-in table cannot drift.
TEST(LoadTableString, EveryIdReadsAsTheShippedTable) {
    for (unsigned id = 80; id < 128; ++id) {
        EXPECT_EQ(LoadTableString(static_cast<StringId>(id), 256),
                  PortableStringText(static_cast<StringId>(id)))
            << "id " << id;
    }
    // And the six texts are really there, not six empty entries on both sides.
    for (StringId id = IDS_MATCH; id <= IDS_NOT_AVAILABLE; ++id) {
        EXPECT_FALSE(LoadTableString(id, 256).empty()) << "id " << id;
    }
}

struct LoadCase {
    StringId id;
    std::size_t capacity;
    std::u16string expected;
};

void PrintTo(LoadCase const& c, std::ostream* os) {
    *os << "id " << c.id << ", capacity " << c.capacity;
}

class LoadTableStringCases : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTableStringCases, YieldsTheEntryCutToCapacity) {
    EXPECT_EQ(LoadTableString(GetParam().id, GetParam().capacity), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LoadTableStringCases, ::testing::Values(
    // Whole texts.
    LoadCase{IDS_CAPTION, 256, u"Norvane Graphics System Diagnostic Tool"},
    LoadCase{IDS_MATCH, 256, u"The Graphics System matches Norvane requirements.\n\n"
                             u"Please ensure that the latest driver for your video card is installed."},
    LoadCase{IDS_NOT_AVAILABLE, 14, u"Not available"},  // exactly fits with its terminator
    // Cut after capacity - 1 units.
    LoadCase{IDS_NO_DIRECTX, 10, u"Cannot de"},
    LoadCase{IDS_NO_DIRECTX, 2, u"C"},
    LoadCase{IDS_NO_DIRECTX, 1, u""},
    LoadCase{IDS_NOT_AVAILABLE, 13, u"Not availabl"},
    LoadCase{IDS_MATCH, 52, u"The Graphics System matches Norvane requirements.\n\n"},
    // Empty entries of block 7.
    LoadCase{96, 256, u""}, LoadCase{97, 256, u""}, LoadCase{98, 256, u""},
    LoadCase{99, 256, u""}, LoadCase{100, 256, u""}, LoadCase{101, 256, u""},
    LoadCase{108, 256, u""}, LoadCase{109, 256, u""}, LoadCase{110, 256, u""},
    LoadCase{111, 256, u""},
    // Identifiers outside block 7 find no block at all.
    LoadCase{0, 256, u""}, LoadCase{95, 256, u""}, LoadCase{112, 256, u""},
    LoadCase{0xFFFF, 256, u""}));
// clang-format on

// The same loader, linked into a module whose block 7 is damaged: an entry
// that claims more units than the block holds gives only what lies inside,
// and entries behind the end of the data are empty.
class DamagedBlock : public ::testing::TestWithParam<LoadCase> {
protected:
    using Load = int(__cdecl*)(unsigned, unsigned, char16_t*, int);

    static void SetUpTestSuite() {
        module_ = LoadLibraryW(L"damaged_strings.dll");
        if (module_ != nullptr) {
            load_ = reinterpret_cast<Load>(
                reinterpret_cast<void*>(GetProcAddress(module_, "LoadDamagedString")));
        }
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
        load_ = nullptr;
    }

    static inline HMODULE module_ = nullptr;
    static inline Load load_ = nullptr;
};

TEST_P(DamagedBlock, ReadsNothingOutsideTheBlock) {
    ASSERT_NE(load_, nullptr) << "damaged_strings.dll or its export is missing";
    char16_t text[300] = {};
    int const length = load_(GetParam().id, static_cast<unsigned>(GetParam().capacity), text, 300);
    EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(length)), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, DamagedBlock, ::testing::Values(
    LoadCase{102, 256, u"abc"},
    LoadCase{102, 3, u"ab"},
    LoadCase{103, 256, u"xy"},  // claims 40 units, 2 lie inside
    LoadCase{103, 2, u"x"},
    LoadCase{101, 256, u""},
    LoadCase{104, 256, u""},    // behind the end of the data
    LoadCase{111, 256, u""},
    LoadCase{95, 256, u""},
    LoadCase{112, 256, u""}));
// clang-format on

}  // namespace
}  // namespace graylark
