#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msi_action/action_rules.h"
#include "shared_values.h"

namespace graylark::msi {
namespace {

struct SwitchCase {
    std::u16string property;
    std::u16string chosen;  // empty: refused
};

class Switch : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switch, IsChosenFromTheProperty) {
    EXPECT_EQ(Narrow(ChooseSwitch(GetParam().property)), Narrow(GetParam().chosen))
        << "property: \"" << Narrow(GetParam().property) << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, Switch, testing::Values(
    SwitchCase{u"", u"/s"},
    SwitchCase{u"/s", u"/s"},
    SwitchCase{u"/p", u"/p"},
    SwitchCase{u"/S", u""},       // the program's own spelling only
    SwitchCase{u"/P", u""},
    SwitchCase{u"-s", u""},
    SwitchCase{u"/s ", u""},      // nothing more goes onto the command line
    SwitchCase{u" /p", u""},
    SwitchCase{u"/s /p", u""},
    SwitchCase{u"/x", u""},
    SwitchCase{u"/", u""},
    SwitchCase{u"s", u""},
    SwitchCase{std::u16string(u"/s\0", 3), u""}));
// clang-format on

struct ExitCodeCase {
    std::uint32_t code;
    char const* decimal;
    char const* hexadecimal;
    bool verdict;
};

class ExitCode : public testing::TestWithParam<ExitCodeCase> {};

TEST_P(ExitCode, IsJudgedAndWritten) {
    ExitCodeCase const& c = GetParam();
    EXPECT_EQ(IsVerdict(c.code), c.verdict) << c.hexadecimal;
    EXPECT_EQ(Narrow(SignedDecimal(c.code)), c.decimal);
    EXPECT_EQ(Narrow(Hexadecimal(c.code)), c.hexadecimal);
}

// The program's verdicts: 0, -1 and the sets of its eleven bits (1 to
// 0x7FF). Everything else is no verdict, whichever of the top bits it has.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, testing::Values(
    ExitCodeCase{0, "0", "0x00000000", true},
    ExitCodeCase{1, "1", "0x00000001", true},
    ExitCodeCase{3, "3", "0x00000003", true},
    ExitCodeCase{192, "192", "0x000000C0", true},              // two check bits
    ExitCodeCase{0x400, "1024", "0x00000400", true},           // the highest bit
    ExitCodeCase{0x7FF, "2047", "0x000007FF", true},           // every bit
    ExitCodeCase{0xFFFFFFFF, "-1", "0xFFFFFFFF", true},        // DirectX not detected
    ExitCodeCase{0x800, "2048", "0x00000800", false},          // the first bit that is none
    ExitCodeCase{0x801, "2049", "0x00000801", false},          // a check bit and another
    ExitCodeCase{0x7FFFFFFF, "2147483647", "0x7FFFFFFF", false},
    ExitCodeCase{0x40000000, "1073741824", "0x40000000", false},
    ExitCodeCase{0x80000000, "-2147483648", "0x80000000", false},
    ExitCodeCase{0x80000001, "-2147483647", "0x80000001", false},  // a guard page
    ExitCodeCase{0x80000003, "-2147483645", "0x80000003", false},  // an unhandled breakpoint
    ExitCodeCase{0x80000004, "-2147483644", "0x80000004", false},  // a single step
    ExitCodeCase{0xBFFFFFFF, "-1073741825", "0xBFFFFFFF", false},
    ExitCodeCase{0xFFFFFFFE, "-2", "0xFFFFFFFE", false},
    ExitCodeCase{0xC0000005, "-1073741819", "0xC0000005", false},  // access violation
    ExitCodeCase{0xC0000135, "-1073741515", "0xC0000135", false},  // a DLL not found
    ExitCodeCase{0xC000013A, "-1073741510", "0xC000013A", false},  // ended by Ctrl+C
    ExitCodeCase{0xC0000409, "-1073740791", "0xC0000409", false},  // stack buffer overrun
    ExitCodeCase{0xDEADBEEF, "-559038737", "0xDEADBEEF", false}));
// clang-format on

struct TempFolderCase {
    std::size_t length;  // of the temp folder, with its closing backslash
    bool fits;
};

class TempFolder : public testing::TestWithParam<TempFolderCase> {};

// The copy is <temp>graylark-XXXXXXXX\graylark.exe, 30 characters more than
// the temp folder; CreateProcess starts at most 259.
TEST_P(TempFolder, FitsTheCopyOnlyWithinCreateProcesssLimit) {
    std::u16string temp = u"C:\\";
    temp.append(GetParam().length - 4, u'T');
    temp += u'\\';
    ASSERT_EQ(temp.size(), GetParam().length);
    std::u16string const copy = CopyPath(temp + PrivateFolderName(0x12345678));
    EXPECT_EQ(CopyPathLength(temp), copy.size()) << Narrow(copy);
    EXPECT_EQ(CopyPathFits(temp), GetParam().fits) << GetParam().length;
}

INSTANTIATE_TEST_SUITE_P(Lengths, TempFolder,
                         testing::Values(TempFolderCase{16, true}, TempFolderCase{229, true},
                                         TempFolderCase{230, false}, TempFolderCase{245, false},
                                         TempFolderCase{300, false}));

TEST(PrivateFolderName, IsEightHexadecimalDigitsAfterItsPrefix) {
    for (std::uint32_t const seed : {0U, 0xABCDU, 0xFFFFFFFFU}) {
        EXPECT_EQ(PrivateFolderName(seed).size(), kPrivateFolderNameLength) << seed;
    }
    EXPECT_EQ(Narrow(PrivateFolderName(0xABCD)), "graylark-0000ABCD");
    EXPECT_EQ(Narrow(CopyPath(u"C:\\T\\graylark-0000ABCD")),
              "C:\\T\\graylark-0000ABCD\\graylark.exe");
}

TEST(UnsignedDecimal, WritesEveryDigit) {
    EXPECT_EQ(Narrow(UnsignedDecimal(0)), "0");
    EXPECT_EQ(Narrow(UnsignedDecimal(5)), "5");
    EXPECT_EQ(Narrow(UnsignedDecimal(1603)), "1603");
    EXPECT_EQ(Narrow(UnsignedDecimal(0x80070005)), "2147942405");
    EXPECT_EQ(Narrow(UnsignedDecimal(0xFFFFFFFF)), "4294967295");
}

TEST(CommandLine, QuotesThePathAndAddsTheSwitch) {
    EXPECT_EQ(Narrow(CommandLine(u"C:\\Users\\A B\\Temp\\graylark-1\\graylark.exe", u"/p")),
              "\"C:\\Users\\A B\\Temp\\graylark-1\\graylark.exe\" /p");
    EXPECT_EQ(Narrow(CommandLine(u"g.exe", u"/s")), "\"g.exe\" /s");
}

}  // namespace
}  // namespace graylark::msi
