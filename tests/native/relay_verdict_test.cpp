/*
 * Runs RelayVerdict against fake ports and checks what it returned, logged, called and left
 * behind. All tests share the one current scenario: a test resets it, arranges its inputs, calls
 * RelayVerdict once and then reads the recordings from the same object. The Failure rows break one
 * step each and expect a failed install with no result. The Verdict rows let the program end with
 * a given exit code and check the whole course of calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_action_ports.h"
#include "msi_action/relay_verdict.h"
#include "shared_values.h"

namespace graylark::msi {
namespace {

using Step = ProgramEnd::Step;
using fakes::Scenario;

// The folder name is the one that PrivateFolderName gives for 0xABCD. The fakes have to lead to
// exactly this folder, as paths, command lines and log lines are compared with it in full.
constexpr char16_t kFolder[] = u"C:\\Users\\Ann\\AppData\\Local\\Temp\\graylark-0000ABCD";
constexpr char16_t kCopy[] =
    u"C:\\Users\\Ann\\AppData\\Local\\Temp\\graylark-0000ABCD\\graylark.exe";
constexpr char16_t kRemoved[] =
    u"Graylark: removed C:\\Users\\Ann\\AppData\\Local\\Temp\\graylark-0000ABCD";

std::string LogText(std::vector<std::u16string> const& log) {
    std::string text;
    for (auto const& line : log) text += Narrow(line) + '\n';
    return text;
}

// Looks for a whole line, prefix included; a line that merely contains the text does not count.
bool Logged(Scenario const& s, std::u16string const& line) {
    return std::find(s.log.begin(), s.log.end(), line) != s.log.end();
}

// A temp folder of that many characters, with its closing backslash.
std::u16string TempFolderOf(std::size_t length) {
    // The drive part takes three characters and the closing backslash one, hence the 4: a length
    // of 245 gives 241 letters between them. A length under 4 would wrap around, as the type is
    // unsigned.
    std::u16string temp = u"C:\\";
    temp.append(length - 4, u'T');
    return temp + u'\\';
}

// Returns the current scenario itself, not a copy, so what a test arranges is what the fakes see.
// It has to come before any arranging, which it would wipe out.
Scenario& Reset() { return fakes::Current() = Scenario{}; }

// --- every way that the action cannot relay a verdict ---

struct FailureCase {
    char const* name;
    // A plain function pointer, so the lambdas in the rows can capture nothing and build their
    // values inside.
    void (*arrange)(Scenario&);
    std::u16string line;  // the line that says why, after "Graylark: "
    // True from the copy_not_written row on: those steps come after the folder is made. It is
    // false for folder_not_made, where there is nothing to remove.
    bool makesFolder;     // the folder is then made, and removed
};

// The name stands for the row in a failure message, instead of a dump of its bytes.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, FailsTheInstallSetsNoResultAndLeavesNothing) {
    FailureCase const& c = GetParam();
    Scenario& s = Reset();
    c.arrange(s);

    EXPECT_EQ(RelayVerdict(fakes::kSession), kErrorInstallFailure);

    // This holds for result_not_set too: an attempt to set the property that fails leaves no
    // entry.
    EXPECT_TRUE(s.set.empty());
    EXPECT_TRUE(Logged(s, u"Graylark: " + c.line)) << LogText(s.log);
    EXPECT_FALSE(s.otherSession);
    EXPECT_EQ(s.foldersMade.size(), c.makesFolder ? 1U : 0U);
    std::vector<std::u16string> removed;
    // Only the folders are compared here. The pair also carries the copy's path, which the Verdict
    // test checks.
    for (auto const& [folder, copy] : s.removed) removed.push_back(folder);
    EXPECT_EQ(removed, s.foldersMade) << "every folder made, and only those, is removed";
    // The removal line has to appear in the rows that made a folder and be absent in the others.
    EXPECT_EQ(Logged(s, kRemoved), c.makesFolder) << LogText(s.log);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Branches, Failure, testing::Values(
    FailureCase{"switch_unreadable",
        [](Scenario& s) { s.propertyErrors[u"GRAYLARK_SWITCH"] = 6; },
        u"could not read GRAYLARK_SWITCH (error 6)", false},
    FailureCase{"binary_property_unreadable",
        [](Scenario& s) { s.propertyErrors[u"GRAYLARK_BINARY"] = 6; },
        u"could not read GRAYLARK_BINARY (error 6)", false},
    FailureCase{"wrong_switch",
        [](Scenario& s) { s.properties[u"GRAYLARK_SWITCH"] = u"/s /p"; },
        u"GRAYLARK_SWITCH is \"/s /p\"; only /s or /p runs the program", false},
    FailureCase{"missing_row",
        [](Scenario& s) { s.binaryRows.clear(); },
        u"the package has no Binary row GraylarkExe", false},
    FailureCase{"row_named_by_the_package_missing",
        [](Scenario& s) { s.properties[u"GRAYLARK_BINARY"] = u"OtherExe"; },
        u"the package has no Binary row OtherExe", false},
    FailureCase{"row_unreadable",
        [](Scenario& s) { s.binaryError = 13; },
        u"could not read the Binary row GraylarkExe (error 13)", false},
    FailureCase{"empty_row",
        [](Scenario& s) { s.binaryRows[u"GraylarkExe"] = {}; },
        u"the Binary row GraylarkExe is empty", false},
    FailureCase{"temp_folder_unreadable",
        [](Scenario& s) { s.tempFolder = {206, {}}; },
        u"could not read the temp folder (error 206)", false},
    FailureCase{"path_too_long",
        [](Scenario& s) { s.tempFolder = {kErrorSuccess, TempFolderOf(245)}; },
        u"the temp folder " + TempFolderOf(245) + u" is 245 characters long: the program's copy "
        u"in it would be 275, more than the 259 that CreateProcess starts", false},
    FailureCase{"folder_not_made",
        [](Scenario& s) { s.makeFolderError = 5; },
        u"could not create a folder in C:\\Users\\Ann\\AppData\\Local\\Temp\\ (error 5)", false},
    FailureCase{"copy_not_written",
        [](Scenario& s) { s.writeError = 112; },
        u"could not write " + std::u16string(kCopy) + u" (error 112)", true},
    FailureCase{"not_started",
        [](Scenario& s) { s.programEnd = {Step::NotStarted, 193, 0}; },
        u"could not start \"" + std::u16string(kCopy) + u"\" /s (error 193)", true},
    FailureCase{"not_awaited",
        [](Scenario& s) { s.programEnd = {Step::NotAwaited, 6, 0}; },
        u"could not wait for the program (error 6)", true},
    FailureCase{"no_verdict",
        [](Scenario& s) { s.programEnd = {Step::Ended, kErrorSuccess, 0x80000003}; },
        u"the program did not end with a verdict (exit code 0x80000003); GRAYLARK_RESULT is not set",
        true},
    FailureCase{"result_not_set",
        [](Scenario& s) { s.setError = 5; },
        u"could not set GRAYLARK_RESULT (error 5)", true}),
    [](testing::TestParamInfo<FailureCase> const& info) { return info.param.name; });
// clang-format on

// --- the verdicts, relayed ---

struct VerdictCase {
    char const* name;
    void (*arrange)(Scenario&);
    // The same code is expected in two spellings: 0xFFFFFFFF gives "-1" as the result, read as
    // signed, and "0xFFFFFFFF" in the log.
    std::uint32_t exitCode;
    std::u16string result;
    std::u16string hexadecimal;
    std::u16string programSwitch;
    // The last byte tells the two rows of the package apart: '1' for GraylarkExe, '2' for
    // OtherExe.
    std::vector<char> program;  // the row's data that is run
};

void PrintTo(VerdictCase const& c, std::ostream* out) { *out << c.name; }

class Verdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, IsSetAfterTheCopyRanAndWent) {
    VerdictCase const& c = GetParam();
    Scenario& s = Reset();
    // The second row is there in every case, so the cases that name no row also show that
    // GraylarkExe is taken by default.
    s.binaryRows[u"OtherExe"] = {'M', 'Z', '2'};
    c.arrange(s);
    // Set after arrange, so the exit code of the case wins over anything arranged for the
    // program's end.
    s.programEnd = {Step::Ended, kErrorSuccess, c.exitCode};

    EXPECT_EQ(RelayVerdict(fakes::kSession), kErrorSuccess) << LogText(s.log);

    // The whole map is compared: setting any further property would fail the test.
    EXPECT_EQ(s.set, (std::map<std::u16string, std::u16string>{{u"GRAYLARK_RESULT", c.result}}));
    std::u16string const commandLine = u"\"" + std::u16string(kCopy) + u"\" " + c.programSwitch;
    // Stops the test here when nothing was written, as the next lines read the first element.
    ASSERT_EQ(s.written.size(), 1U);
    EXPECT_EQ(Narrow(s.written[0].first), Narrow(kCopy));
    EXPECT_EQ(s.written[0].second, c.program);
    ASSERT_EQ(s.started.size(), 1U);
    EXPECT_EQ(Narrow(s.started[0].path), Narrow(kCopy));
    EXPECT_EQ(Narrow(s.started[0].commandLine), Narrow(commandLine));
    EXPECT_EQ(Narrow(s.started[0].folder), Narrow(kFolder));
    EXPECT_EQ(s.removed,
              (std::vector<std::pair<std::u16string, std::u16string>>{{kFolder, kCopy}}));
    EXPECT_FALSE(s.otherSession);
    // The copy goes once the program has ended, before the result is set.
    std::vector<std::string> const calls{
        "ReadProperty GRAYLARK_SWITCH",
        "ReadProperty GRAYLARK_BINARY",
        "ReadBinaryRow " + Narrow(s.properties[u"GRAYLARK_BINARY"].empty()
                                      ? u"GraylarkExe"
                                      : s.properties[u"GRAYLARK_BINARY"]),
        "UserTempFolder",
        "MakePrivateFolder",
        "WriteProgramCopy",
        "StartAndAwait",
        "RemovePrivateFolder",
        "SetProperty GRAYLARK_RESULT"};
    // The order is part of the check: an extra, missing or swapped call fails. The expected row
    // name falls back to GraylarkExe when the property is empty or absent.
    EXPECT_EQ(s.calls, calls);
    std::vector<std::u16string> const log{
        u"Graylark: started " + commandLine,
        u"Graylark: exit code " + c.result + u" (" + c.hexadecimal + u")", kRemoved};
    // The log is compared in full, so a successful run writes these three lines and no more. An
    // exit code of 0xC0 is logged as "192 (0x000000C0)".
    EXPECT_EQ(LogText(s.log), LogText(log));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, Verdict, testing::Values(
    VerdictCase{"every_requirement_met", [](Scenario&) {}, 0, u"0", u"0x00000000", u"/s", {'M', 'Z', '1'}},
    VerdictCase{"no_directx", [](Scenario&) {}, 0xFFFFFFFF, u"-1", u"0xFFFFFFFF", u"/s", {'M', 'Z', '1'}},
    VerdictCase{"one_bit", [](Scenario&) {}, 0x40, u"64", u"0x00000040", u"/s", {'M', 'Z', '1'}},
    VerdictCase{"every_bit", [](Scenario&) {}, 0x7FF, u"2047", u"0x000007FF", u"/s", {'M', 'Z', '1'}},
    VerdictCase{"prompt_switch_passes_through",
        [](Scenario& s) { s.properties[u"GRAYLARK_SWITCH"] = u"/p"; },
        0xC0, u"192", u"0x000000C0", u"/p", {'M', 'Z', '1'}},
    VerdictCase{"row_named_by_the_package",
        [](Scenario& s) { s.properties[u"GRAYLARK_BINARY"] = u"OtherExe"; },
        0, u"0", u"0x00000000", u"/s", {'M', 'Z', '2'}}),
    [](testing::TestParamInfo<VerdictCase> const& info) { return info.param.name; });
// clang-format on

TEST(Verdict, IsStillSetWhenTheFolderCannotBeRemoved) {
    // A folder that stays behind costs a log line, not the install: the verdict is known by then
    // and is still set. A failure to set the result, in contrast, fails the install.
    Scenario& s = Reset();
    s.removeError = 32;
    EXPECT_EQ(RelayVerdict(fakes::kSession), kErrorSuccess);
    EXPECT_EQ(Narrow(s.set[u"GRAYLARK_RESULT"]), "0");
    EXPECT_TRUE(
        Logged(s, u"Graylark: could not remove " + std::u16string(kFolder) + u" (error 32)"))
        << LogText(s.log);
}

}  // namespace
}  // namespace graylark::msi
