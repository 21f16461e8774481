/*
 * Drives RunCheck against fake ports and compares its return value, the order of port calls, the
 * strings loaded and the message shown with one table row per scenario. The fakes share one global
 * scenario, fakes::Current(), which must be reset before a run and filled with the row's answers
 * before RunCheck is called. The fake query and probe write into the record that RunCheck hands
 * them, and the test rebuilds that record to compute the expected report text. Two further tests
 * cover the ends that the table leaves out: no host window, and an exception from a port.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "check/report.h"
#include "check/run_check.h"
#include "fake_ports.h"
#include "shared_values.h"

namespace graylark {
namespace {

using Calls = std::vector<std::string>;

// What the diagnostics deliver in a scenario.
struct Diagnostics {
    HRESULT result;
    std::uint32_t major;
    char16_t letter;
    // Zero also keeps WriteDiagnostics from storing a memory text, so that row tests both at once.
    std::uint32_t memoryBytes;
};

constexpr Diagnostics k9c128{0, 9, u'c', 128u << 20};
// 32u << 20 is 33554432 bytes. The rows using it expect bit 0x1, which the 128 MB rows do not get.
constexpr Diagnostics k9c32{0, 9, u'c', 32u << 20};
// No letter here, yet the row expects no DirectX error: the letter decides for major version 9,
// where 'b' is refused and 'c' accepted.
constexpr Diagnostics k10x256{0, 10, 0, 256u << 20};
constexpr Diagnostics k9cNoMemoryText{0, 9, u'c', 0};
constexpr Diagnostics k9b{0, 9, u'b', 128u << 20};
// Same values as k9c128, so the verdict of -1 can come only from the failed result.
constexpr Diagnostics kQueryFailed{kFail, 9, u'c', 128u << 20};

struct Expected {
    // Goes into the report even when a yes turns the exit code to 0: MismatchYes reports 0xC0 and
    // returns 0.
    std::int32_t judged;    // the verdict, as reported
    std::int32_t exitCode;  // after the answer in prompt mode
    bool probed;
    bool shown;
    // Silent rows leave this and the next two at their defaults, as the test returns before
    // reading them.
    StringId headline = 0;
    MessageKind kind = MessageKind::Information;
    bool ask = false;
};

struct Case {
    char const* name;
    Diagnostics diagnostics;
    // What the fake probe returns. Low memory adds 0x1 to it: 0x1C with no memory gives a verdict
    // of 0x1D.
    CheckCode probeBits;
    std::u16string_view tail;
    bool userAnswersYes;
    Expected expected;
};

void WriteDiagnostics(Diagnostics const& d, GraphicsSystemInfo& info) {
    info.directXMajor = d.major;
    info.directXLetter = d.letter;
    info.memoryBytes = d.memoryBytes;
    StoreText(info.description, u"Test Adapter");
    if (d.memoryBytes != 0) StoreText(info.memoryText, u"some MB");
}

// Writes the same values in each row, whatever bits the probe returns. Match still expects 0 with
// shader versions 2.0 and no hardware TnL, so the verdict must follow the returned bits and not
// these fields.
void WriteProbe(GraphicsSystemInfo& info) {
    info.vertexShaderVersion = 0xFFFE0200;
    info.pixelShaderVersion = 0xFFFF0300;
    info.pureDevice = 1;
    info.hardwareTnL = 0;
}

class RunCheckScenario : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { fakes::Current() = fakes::Scenario{}; }
};

TEST_P(RunCheckScenario, CallsThePortsAndReturnsTheVerdict) {
    Case const& c = GetParam();
    fakes::Scenario& s = fakes::Current();
    s.queryResult = c.diagnostics.result;
    s.queryWrites = [&c](GraphicsSystemInfo& info) { WriteDiagnostics(c.diagnostics, info); };
    s.probeBits = c.probeBits;
    s.probeWrites = WriteProbe;
    s.userAnswersYes = c.userAnswersYes;

    std::int32_t const runValue = RunCheck(fakes::kInstance, c.tail);

    Expected const& e = c.expected;
    EXPECT_EQ(runValue, e.exitCode);
    // The whole sequence is compared, so an extra, missing or reordered port call fails. The
    // window is destroyed last, also when the probe is skipped.
    Calls expectedCalls = {"CreateHostWindow", "QueryDxDiagInfo"};
    if (e.probed) expectedCalls.push_back("ProbeDirect3D");
    if (e.shown) expectedCalls.push_back("ShowMessage");
    expectedCalls.push_back("DestroyHostWindow");
    EXPECT_EQ(s.calls, expectedCalls);
    EXPECT_EQ(s.instancesSeen, (std::vector<HINSTANCE>{fakes::kInstance, fakes::kInstance}));
    if (e.probed) {
        EXPECT_EQ(s.probeWindows, std::vector<HWND>{fakes::kHostWindow});
    }

    if (!e.shown) {
        EXPECT_TRUE(s.stringLoads.empty()) << "a silent run loads no text";
        return;
    }
    // Must stop the test on failure, since the next line takes the first message.
    ASSERT_EQ(s.messages.size(), 1u);
    fakes::ShownMessage const& shown = s.messages[0];
    EXPECT_EQ(shown.owner, fakes::kHostWindow);
    EXPECT_EQ(shown.caption, u"Norvane Graphics System Diagnostic Tool");
    ASSERT_FALSE(s.stringLoads.empty());
    EXPECT_EQ(s.stringLoads[0], (std::pair<StringId, std::size_t>{IDS_CAPTION, 256}));
    EXPECT_EQ(shown.kind, e.kind);
    EXPECT_EQ(shown.askYesNo, e.ask);

    // The text is the report of the judged verdict, over the record as the
    // ports left it.
    GraphicsSystemInfo record;
    WriteDiagnostics(c.diagnostics, record);
    // Without a probe the Direct3D fields keep their initial values, and the report must show them
    // so.
    if (e.probed) WriteProbe(record);
    EXPECT_EQ(shown.text, ComposeReport(e.headline, e.ask, true, record, e.judged));
}

using MK = MessageKind;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Verdicts, RunCheckScenario, testing::Values(
    Case{"Match", k9c128, 0, u"", false, {0, 0, true, true, IDS_MATCH, MK::Information, false}},
    Case{"LowMemory", k9c32, 0, u"", false, {0x1, 0x1, true, true, IDS_MISMATCH, MK::Warning, false}},
    Case{"ShadersOnDirectX10", k10x256, 0xC0, u"", false, {0xC0, 0xC0, true, true, IDS_MISMATCH, MK::Warning, false}},
    Case{"NoDeviceAndNoMemoryText", k9cNoMemoryText, 0x1C, u"", false, {0x1D, 0x1D, true, true, IDS_MISMATCH, MK::Warning, false}},
    Case{"NoDirect3DAndLowMemory", k9c32, 0x2, u"", false, {0x3, 0x3, true, true, IDS_MISMATCH, MK::Warning, false}},
    Case{"DirectX9b", k9b, 0, u"", false, {-1, -1, false, true, IDS_NO_DIRECTX, MK::Error, false}},
    Case{"QueryFailed", kQueryFailed, 0, u"", false, {-1, -1, false, true, IDS_NO_DIRECTX, MK::Error, false}},
    Case{"YesWithoutPromptChangesNothing", k9c32, 0x200, u"", true, {0x201, 0x201, true, true, IDS_MISMATCH, MK::Warning, false}}),
    [](auto const& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Prompt, RunCheckScenario, testing::Values(
    Case{"MismatchYes", k9c128, 0xC0, u"/p", true, {0xC0, 0, true, true, IDS_MISMATCH, MK::Warning, true}},
    Case{"MismatchNo", k9c128, 0xC0, u"/p", false, {0xC0, 0xC0, true, true, IDS_MISMATCH, MK::Warning, true}},
    Case{"NoDirectXYes", kQueryFailed, 0, u"-p", true, {-1, 0, false, true, IDS_NO_DIRECTX, MK::Error, true}},
    Case{"NoDirectXNo", kQueryFailed, 0, u"-p", false, {-1, -1, false, true, IDS_NO_DIRECTX, MK::Error, true}},
    Case{"MatchNeverAsks", k9c128, 0, u"/p", true, {0, 0, true, true, IDS_MATCH, MK::Information, false}},
    Case{"InsideAWord", k9c128, 0x100, u"-plain", false, {0x100, 0x100, true, true, IDS_MISMATCH, MK::Warning, true}},
    Case{"UpperCaseDoesNotPrompt", k9c128, 0x100, u"/P", true, {0x100, 0x100, true, true, IDS_MISMATCH, MK::Warning, false}}),
    [](auto const& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Silent, RunCheckScenario, testing::Values(
    Case{"Mismatch", k9c128, 0xC0, u"/s", false, {0xC0, 0xC0, true, false}},
    Case{"UpperCase", k9c128, 0xC0, u"-S", false, {0xC0, 0xC0, true, false}},
    Case{"InsideAPath", k9c32, 0, u"/log=C:\\x-setup\\log.txt", false, {0x1, 0x1, true, false}},
    Case{"Match", k9c128, 0, u"/S", false, {0, 0, true, false}},
    Case{"TakesPrecedenceOverPrompt", kQueryFailed, 0, u"/s /p", true, {-1, -1, false, false}}),
    [](auto const& info) { return std::string(info.param.name); });
// clang-format on

TEST(RunCheckWithoutWindow, EndsAtOnceWithMinusOneInEveryMode) {
    // A prompt or silent switch changes nothing here: without a window there is no query, no
    // message and no DestroyHostWindow.
    for (std::u16string_view tail : {u"", u"/s", u"/p"}) {
        fakes::Current() = fakes::Scenario{};
        fakes::Current().windowCreated = false;
        EXPECT_EQ(RunCheck(fakes::kInstance, tail), -1);
        EXPECT_EQ(fakes::Current().calls, Calls{"CreateHostWindow"});
        EXPECT_TRUE(fakes::Current().stringLoads.empty());
    }
}

// The query has already filled the record when the probe throws, so the exception passes through
// RunCheck while there are texts to release.
TEST(RunCheckOutOfMemory, LeavesAsAnExceptionAndStillReleasesTheRecord) {
    fakes::Current() = fakes::Scenario{};
    fakes::Current().queryWrites = [](GraphicsSystemInfo& info) {
        WriteDiagnostics(k9c128, info);
        StoreText(info.driverDate, std::u16string(1000, u'x'));
    };
    fakes::Current().probeWrites = [](GraphicsSystemInfo&) { throw std::bad_alloc(); };
    // The leak check of the sanitizers fails the run if the texts stay.
    EXPECT_THROW(RunCheck(fakes::kInstance, u""), std::bad_alloc);
}

}  // namespace
}  // namespace graylark
