#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msi_action/action_rules.h"

namespace graylark::msi {
namespace {

std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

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
    bool abnormal;
};

class ExitCode : public testing::TestWithParam<ExitCodeCase> {};

TEST_P(ExitCode, IsJudgedAndWritten) {
    ExitCodeCase const& c = GetParam();
    EXPECT_EQ(EndedAbnormally(c.code), c.abnormal) << c.hexadecimal;
    EXPECT_EQ(Narrow(SignedDecimal(c.code)), c.decimal);
    EXPECT_EQ(Narrow(Hexadecimal(c.code)), c.hexadecimal);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, testing::Values(
    ExitCodeCase{0, "0", "0x00000000", false},
    ExitCodeCase{1, "1", "0x00000001", false},
    ExitCodeCase{192, "192", "0x000000C0", false},             // two check bits
    ExitCodeCase{0x800, "2048", "0x00000800", false},
    ExitCodeCase{0x7FFFFFFF, "2147483647", "0x7FFFFFFF", false},
    ExitCodeCase{0x80000000, "-2147483648", "0x80000000", false},
    ExitCodeCase{0x80000001, "-2147483647", "0x80000001", false},
    ExitCodeCase{0xBFFFFFFF, "-1073741825", "0xBFFFFFFF", false},  // one top bit
    ExitCodeCase{0x40000000, "1073741824", "0x40000000", false},
    ExitCodeCase{0xFFFFFFFF, "-1", "0xFFFFFFFF", false},        // DirectX not detected
    ExitCodeCase{0xFFFFFFFE, "-2", "0xFFFFFFFE", true},
    ExitCodeCase{0xC0000000, "-1073741824", "0xC0000000", true},
    ExitCodeCase{0xC0000005, "-1073741819", "0xC0000005", true},  // access violation
    ExitCodeCase{0xC0000135, "-1073741515", "0xC0000135", true},  // a DLL not found
    ExitCodeCase{0xC000013A, "-1073741510", "0xC000013A", true},  // ended by Ctrl+C
    ExitCodeCase{0xC0000409, "-1073740791", "0xC0000409", true},  // stack buffer overrun
    ExitCodeCase{0xDEADBEEF, "-559038737", "0xDEADBEEF", true}));
// clang-format on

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
