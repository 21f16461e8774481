#include <gtest/gtest.h>

#include <string>

#include "check/memory_size.h"

namespace graylark {
namespace {

struct Case {
    std::u16string text;
    std::uint32_t bytes;
};

class MemorySize : public testing::TestWithParam<Case> {};

TEST_P(MemorySize, ParsesTheDiagnosticsText) {
    std::u16string const& text = GetParam().text;
    EXPECT_EQ(ParseMemorySize(text), GetParam().bytes)
        << "text: " << std::string(text.begin(), text.end());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Units, MemorySize, testing::Values(
    Case{u"256.0 MB", 268435456},
    Case{u"1.5 GB", 1610612736},
    Case{u"512 KB", 524288},
    Case{u"64 MB", 67108864},
    Case{u"63.9 MB", 67004006},
    Case{u"0.1 kb", 102},
    Case{u"3.999 KB", 4094},
    Case{u".5 GB", 536870912},
    Case{u"256MB", 268435456},
    Case{u"128", 128},
    Case{u"2048 MB", 2147483648u},
    Case{u"1 GB (1024 MB)", 1048576},  // "mb" is looked for before "gb"
    Case{u"256 MiB", 256},             // none of the three units
    Case{u"mb: 3", 0},                 // the number must come first
    Case{u"4 gB", 4294967295u}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, MemorySize, testing::Values(
    Case{u"   128 MB", 134217728},
    Case{u"\t\r\n\v\f128 MB", 134217728},
    Case{u"\u00A0128 MB", 134217728},
    Case{u"\u3000128 MB", 134217728},
    Case{u"+8 MB", 8388608},
    Case{u"1,024 MB", 1048576},
    Case{u"1..5 MB", 1048576},
    Case{u"1e3 KB", 1024000},
    Case{u"1.5d1 kb", 15360},
    Case{u"1.5E1 KB", 15360},
    Case{u"2e MB", 2097152},
    Case{u"2e+ MB", 2097152},
    Case{u"25e-1 MB", 2621440},
    Case{u"0000000000000000000000000000001 MB", 1048576},
    Case{u"0.0000000000000000000000000000001 MB", 0},
    Case{u"0x40 MB", 0},
    Case{u"n/a", 0},
    Case{u"Unknown", 0},
    Case{u"", 0},
    Case{u"- 8 MB", 0},
    Case{u"+", 0},
    Case{u".", 0},
    Case{u"inf MB", 0},
    Case{u"nan", 0}));
// clang-format on

// Sizes that do not fit 32 bits saturate instead of wrapping: today's cards
// with 4 GiB and more still pass the 64 MiB rule.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Saturation, MemorySize, testing::Values(
    Case{u"4096 MB", 4294967295u},
    Case{u"8192 MB", 4294967295u},
    Case{u"12288 MB", 4294967295u},
    Case{u"16 GB", 4294967295u},
    Case{u"4095.999 MB", 4294966247u},
    Case{u"4294967294.9", 4294967294u},
    Case{u"4294967295", 4294967295u},
    Case{u"4294967296", 4294967295u},
    Case{u"1e308 GB", 4294967295u},
    Case{u"1e400 MB", 4294967295u},
    Case{u"1e99999999999999999999 MB", 4294967295u},
    Case{u"-8 MB", 0},
    Case{u"-1e400 MB", 0},
    Case{u"-0.5", 0},
    Case{u"1e-400 MB", 0}));
// clang-format on

TEST(MemorySizeLongText, IsParsedWholeWithNothingCut) {
    // The unit lies past the 254th unit of the text.
    std::u16string const unitFarOut = u"128 " + std::u16string(300, u'x') + u" MB";
    EXPECT_EQ(ParseMemorySize(unitFarOut), 134217728u);

    std::u16string const blanksFirst = std::u16string(400, u' ') + u"3 KB";
    EXPECT_EQ(ParseMemorySize(blanksFirst), 3072u);

    std::u16string const manyDigits = std::u16string(300, u'9') + u" KB";
    EXPECT_EQ(ParseMemorySize(manyDigits), 4294967295u);
}

// The number is the double nearest to every digit of it, ties to the even
// one, here at the 64 MiB line and at the saturation. A digit far out still
// decides: rounding the digits before converting them, or converting them in
// floating point, lands on the wrong side.
TEST(MemorySizeRounding, TakesTheNearestDoubleOfEveryDigit) {
    // 64 - 2^-48 and 4294967295 - 2^-22: halfway between two doubles.
    std::u16string const belowSixtyFour = u"63.999999999999996447286321199499070644378662109375";
    std::u16string const belowMost = u"4294967294.9999997615814208984375";
    std::u16string const lessByFarDigits = std::u16string(900, u'9');
    std::u16string const moreByFarDigits = std::u16string(900, u'0') + u"1";
    auto lessInTheLastDigit = [](std::u16string text) {
        text.back() = static_cast<char16_t>(text.back() - 1);
        return text;
    };
    struct Rounded {
        std::u16string text;
        std::uint32_t bytes;
    };
    for (Rounded const& r : {
             Rounded{belowSixtyFour + u" MB", 67108864},
             Rounded{belowSixtyFour + moreByFarDigits + u" MB", 67108864},
             Rounded{lessInTheLastDigit(belowSixtyFour) + lessByFarDigits + u" MB", 67108863},
             Rounded{lessInTheLastDigit(belowSixtyFour) + u"9e0 MB", 67108863},
             Rounded{belowMost, 4294967295u},
             Rounded{lessInTheLastDigit(belowMost) + lessByFarDigits, 4294967294u},
             Rounded{u"0." + std::u16string(1000, u'0') + u"42949672949999997615814208984374" +
                         lessByFarDigits + u"d1010",
                     4294967294u},
             Rounded{std::u16string(1000, u'0') + u"64 MB", 67108864},
         }) {
        std::u16string const start = r.text.substr(0, 60);
        EXPECT_EQ(ParseMemorySize(r.text), r.bytes)
            << "text of " << r.text.size() << " units: " << std::string(start.begin(), start.end());
    }
}

TEST(MemorySizeLongText, LeavesTheCallersTextUnchanged) {
    std::u16string const text = u"256.0 MB";
    std::u16string const copy = text;
    ParseMemorySize(text);
    EXPECT_EQ(text, copy);
}

}  // namespace
}  // namespace graylark
