/*
 * Fixes the starting values of the graphics record, the write-once rule for its texts, and the two
 * rules that judge a filled record. Each test builds its own record and sets only the fields it
 * needs, so the gate and memory rows run with all other facts unknown.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "check/graphics_system_info.h"
#include "shared_values.h"

namespace graylark {
namespace {

// The record owns its texts and frees them when destroyed, so it can be neither copied nor moved.
// A change that allows either stops the build here.
static_assert(!std::is_copy_constructible_v<GraphicsSystemInfo>);
static_assert(!std::is_copy_assignable_v<GraphicsSystemInfo>);
static_assert(!std::is_move_constructible_v<GraphicsSystemInfo>);
static_assert(!std::is_move_assignable_v<GraphicsSystemInfo>);

TEST(GraphicsSystemInfo, StartsWithEveryFactUnknown) {
    GraphicsSystemInfo const info;
    EXPECT_EQ(info.directXMajor, 0u);
    EXPECT_EQ(info.directXMinor, 0u);
    EXPECT_EQ(info.directXLetter, 0);
    // Unknown memory is the largest value, not zero: the memory test below lets 0xFFFFFFFF through
    // but flags 0.
    EXPECT_EQ(info.memoryBytes, 0xFFFFFFFFu);
    EXPECT_FALSE(info.memoryText.has_value());
    EXPECT_FALSE(info.description.has_value());
    EXPECT_FALSE(info.driverVersion.has_value());
    EXPECT_FALSE(info.driverDate.has_value());
    EXPECT_EQ(info.vertexShaderVersion, 0xFFFFFFFFu);
    EXPECT_EQ(info.pixelShaderVersion, 0xFFFFFFFFu);
    EXPECT_EQ(info.pureDevice, -1);
    EXPECT_EQ(info.occlusionQuery, -1);
    EXPECT_EQ(info.hardwareTnL, -1);
}

TEST(GraphicsSystemInfo, StoresEachTextOnceAndOnlyWhenNotEmpty) {
    GraphicsSystemInfo info;
    EXPECT_FALSE(StoreText(info.description, u""));
    EXPECT_FALSE(info.description.has_value());

    EXPECT_TRUE(StoreText(info.description, u"First Adapter"));
    // The empty text above did not use up the slot. The first real text does, and a later one is
    // refused.
    EXPECT_FALSE(StoreText(info.description, u"Second Adapter"));
    EXPECT_EQ(info.description, u"First Adapter");

    // Texts of every length are owned by the record; the sanitizers' leak
    // check sees any that its destructor fails to release.
    EXPECT_TRUE(StoreText(info.driverDate, std::u16string(4000, u'd')));
    EXPECT_FALSE(info.driverVersion.has_value());
}

struct GateCase {
    HRESULT queryResult;
    std::uint32_t major;
    char16_t letter;
    bool passes;
};

class DirectXGate : public testing::TestWithParam<GateCase> {};

TEST_P(DirectXGate, PassesFromNinePointZeroC) {
    GateCase const& c = GetParam();
    GraphicsSystemInfo info;
    info.directXMajor = c.major;
    // The minor version stays 0 in every row, so with a successful result major 9 turns on the
    // letter alone.
    info.directXLetter = c.letter;
    EXPECT_EQ(PassesDirectXGate(c.queryResult, info), c.passes)
        << "major " << c.major << ", letter " << int(c.letter) << ", result " << c.queryResult;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Versions, DirectXGate, testing::Values(
    GateCase{0, 9, u'b', false},
    GateCase{0, 9, u'c', true},
    GateCase{0, 9, u'd', true},
    GateCase{0, 9, u'C', false},  // the letter compares case-sensitively
    GateCase{0, 9, 0, false},
    GateCase{0, 8, u'z', false},
    GateCase{0, 10, 0, true},
    GateCase{0, 0xFFFFFFFF, 0, true},
    GateCase{1, 9, u'c', true},    // S_FALSE is a success too
    GateCase{kFail, 9, u'c', false},
    GateCase{kFail, 12, u'a', false}));
// clang-format on

TEST(MemoryRule, SixtyFourMebibytesIsEnough) {
    struct Case {
        std::uint32_t bytes;
        CheckCode bits;
    };
    // 64 MiB is 0x4000000, so 0x3FFFFFF is one byte short. 0x80000000 is negative as a signed
    // number and would be flagged by a signed comparison.
    for (Case const c : {Case{0x3FFFFFF, LowGraphicsMemory}, Case{0x4000000, 0},
                         Case{0, LowGraphicsMemory}, Case{0xFFFFFFFF, 0}, Case{0x80000000, 0}}) {
        GraphicsSystemInfo info;
        info.memoryBytes = c.bytes;
        EXPECT_EQ(MemoryCheckBits(info), c.bits) << "bytes " << c.bytes;
    }
}

}  // namespace
}  // namespace graylark
