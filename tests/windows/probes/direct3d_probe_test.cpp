// The Direct3D 9 probe: its rules against fake runtime objects, and the port
// against Wine's real d3d9.dll, with and without the library.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "check/ports.h"
#include "fake_direct3d9.h"
#include "probes/direct3d_probe.h"
#include "probes/present_parameters.h"
#include "record_fields.h"

namespace graylark {
namespace {

// The probe only passes the focus window on; the fakes never use it.
HWND const kFocusWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x5150));

// The two capability bits the probe judges. Clearing the first costs 0x100 in the verdict,
// clearing the second 0x400.
constexpr DWORD kPureAndTnL = D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
constexpr FakeDeviceTypeAnswer kMeetsEverything{S_OK, kPureAndTnL, kVertexShader30, kPixelShader30};
// Capabilities that would pass, behind a failure: they must not be used.
constexpr FakeDeviceTypeAnswer kNoAnswer{D3DERR_NOTAVAILABLE, kPureAndTnL, kVertexShader30,
                                         kPixelShader30};

// An answer that succeeds, for rows that vary only the capabilities.
constexpr FakeDeviceTypeAnswer Answers(DWORD devCaps, DWORD vertexShader, DWORD pixelShader) {
    return {S_OK, devCaps, vertexShader, pixelShader};
}

// The five record fields that the probe may write, in the order that the rows list them.
struct Direct3DRecord {
    std::uint32_t vertexShaderVersion;
    std::uint32_t pixelShaderVersion;
    Tristate pureDevice;
    Tristate occlusionQuery;
    Tristate hardwareTnL;
};
// The state of a fresh record: -1 stands for not determined, apart from 0 for no and 1 for yes.
// Rows in which no device type answers expect it unchanged.
constexpr Direct3DRecord kUnwritten{kUnknownVersion, kUnknownVersion, -1, -1, -1};
constexpr Direct3DRecord kEverythingMet{kVertexShader30, kPixelShader30, 1, 1, 1};

// One scenario and its expected outcome. The defaults of the fakes describe a machine that meets
// everything, so a row names only what differs, and the designated initialisers must keep the
// order of the members.
struct ProbeCase {
    char const* name;
    // The fakes.
    bool createGivesNull = false;
    // The answers to GetDeviceCaps for HAL, REF and SW. The probe takes the first success, so a
    // row that changes only ref or sw must also make the earlier types fail.
    FakeDeviceTypeAnswer hal = kMeetsEverything;
    FakeDeviceTypeAnswer ref = kMeetsEverything;
    FakeDeviceTypeAnswer sw = kMeetsEverything;
    HRESULT createDeviceResult = S_OK;
    HRESULT createQueryResult = S_OK;
    // What the probe must do.
    CheckCode bits;
    // Each type that fails adds its own bit: HAL alone gives 0x004, HAL and REF 0x00C, all three
    // 0x01C. With HAL failing and REF answering the count is 2.
    int typesTried;                         // GetDeviceCaps calls, in the order HAL, REF, SW
    // The real device types start at 1, which leaves 0 free as the marker.
    D3DDEVTYPE deviceType = D3DDEVTYPE(0);  // 0: CreateDevice is not called
    DWORD behaviourFlags = 0;
    // Stays false where CreateDevice fails, because there is then no device to ask for a query.
    bool queryTried = false;
    // When CreateDevice or CreateQuery fails, occlusionQuery is expected to stay -1, not become 0,
    // while the fields read from the capabilities are still filled in.
    Direct3DRecord record = kUnwritten;
};

// Found by gtest through the argument's namespace. Without it a failure would print the parameter
// as raw bytes instead of the row's name.
void PrintTo(ProbeCase const& c, std::ostream* out) { *out << c.name; }

// Expected for HAL even when its capabilities lack a pure device or hardware TnL: the missing
// capability is reported as a bit, but does not change the request.
constexpr DWORD kHardwareFlags =
    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;        // 0x50
// Expected for REF and SW, although their default answers claim hardware TnL. The flags follow the
// device type, not the capabilities.
constexpr DWORD kSoftwareFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;  // 0x20

// clang-format off
ProbeCase const kProbeCases[] = {
    {.name = "RuntimeGivesNoObject", .createGivesNull = true, .bits = 0x002, .typesTried = 0},
    {.name = "NoDeviceTypeAnswers", .hal = kNoAnswer, .ref = kNoAnswer, .sw = kNoAnswer, .bits = 0x01C,
     .typesTried = 3},
    {.name = "HardwareMeetsEverything", .bits = 0x000, .typesTried = 1, .deviceType = D3DDEVTYPE_HAL,
     .behaviourFlags = kHardwareFlags, .queryTried = true, .record = kEverythingMet},
    {.name = "OnlyReferenceAnswers", .hal = kNoAnswer, .bits = 0x004, .typesTried = 2,
     .deviceType = D3DDEVTYPE_REF, .behaviourFlags = kSoftwareFlags, .queryTried = true,
     .record = kEverythingMet},
    {.name = "OnlySoftwareAnswers", .hal = kNoAnswer, .ref = kNoAnswer, .bits = 0x00C, .typesTried = 3,
     .deviceType = D3DDEVTYPE_SW, .behaviourFlags = kSoftwareFlags, .queryTried = true,
     .record = kEverythingMet},
    {.name = "PositiveResultsAreSuccesses", .hal = {S_FALSE, kPureAndTnL, kVertexShader30, kPixelShader30},
     .createDeviceResult = S_FALSE, .createQueryResult = S_FALSE, .bits = 0x000, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = kEverythingMet},
    {.name = "Shaders20", .hal = Answers(kPureAndTnL, 0xFFFE0200, 0xFFFF0200), .bits = 0x0C0, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0xFFFE0200, 0xFFFF0200, 1, 1, 1}},
    {.name = "NoShaders", .hal = Answers(kPureAndTnL, 0, 0), .bits = 0x0C0, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0, 0, 1, 1, 1}},
    {.name = "ShadersJustBelow30", .hal = Answers(kPureAndTnL, 0xFFFE02FF, 0xFFFF02FF), .bits = 0x0C0,
     .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0xFFFE02FF, 0xFFFF02FF, 1, 1, 1}},
    {.name = "ShadersAbove30", .hal = Answers(kPureAndTnL, 0xFFFE0400, 0xFFFF0301), .bits = 0x000,
     .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0xFFFE0400, 0xFFFF0301, 1, 1, 1}},
    {.name = "OnlyVertexShaderBelow30", .hal = Answers(kPureAndTnL, 0xFFFE0200, kPixelShader30), .bits = 0x040,
     .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0xFFFE0200, kPixelShader30, 1, 1, 1}},
    {.name = "OnlyPixelShaderBelow30", .hal = Answers(kPureAndTnL, kVertexShader30, 0xFFFF0200), .bits = 0x080,
     .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {kVertexShader30, 0xFFFF0200, 1, 1, 1}},
    {.name = "NoPureDeviceStillAskedForOne",
     .hal = Answers(D3DDEVCAPS_HWTRANSFORMANDLIGHT, kVertexShader30, kPixelShader30), .bits = 0x100,
     .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {kVertexShader30, kPixelShader30, 0, 1, 1}},
    {.name = "NoHardwareTnLStillAskedFor", .hal = Answers(D3DDEVCAPS_PUREDEVICE, kVertexShader30, kPixelShader30),
     .bits = 0x400, .typesTried = 1, .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags,
     .queryTried = true, .record = {kVertexShader30, kPixelShader30, 1, 1, 0}},
    {.name = "NothingMetButTheDevice", .hal = Answers(0, 0, 0), .bits = 0x5C0, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {0, 0, 0, 1, 0}},
    {.name = "CreateDeviceFails", .createDeviceResult = D3DERR_NOTAVAILABLE, .bits = 0x020, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags,
     .record = {kVertexShader30, kPixelShader30, 1, -1, 1}},
    {.name = "NoPureDeviceAndCreateDeviceFails",
     .hal = Answers(D3DDEVCAPS_HWTRANSFORMANDLIGHT, kVertexShader30, kPixelShader30),
     .createDeviceResult = D3DERR_INVALIDCALL, .bits = 0x120, .typesTried = 1, .deviceType = D3DDEVTYPE_HAL,
     .behaviourFlags = kHardwareFlags, .record = {kVertexShader30, kPixelShader30, 0, -1, 1}},
    {.name = "CreateQueryFails", .createQueryResult = D3DERR_NOTAVAILABLE, .bits = 0x200, .typesTried = 1,
     .deviceType = D3DDEVTYPE_HAL, .behaviourFlags = kHardwareFlags, .queryTried = true,
     .record = {kVertexShader30, kPixelShader30, 1, -1, 1}},
    {.name = "ReferenceWithoutPureDeviceAndQueryFails", .hal = kNoAnswer,
     .ref = Answers(D3DDEVCAPS_HWTRANSFORMANDLIGHT, kVertexShader30, kPixelShader30),
     .createQueryResult = E_OUTOFMEMORY, .bits = 0x304, .typesTried = 2, .deviceType = D3DDEVTYPE_REF,
     .behaviourFlags = kSoftwareFlags, .queryTried = true, .record = {kVertexShader30, kPixelShader30, 0, -1, 1}},
    {.name = "SoftwareDeviceCreateFails", .hal = kNoAnswer, .ref = kNoAnswer, .createDeviceResult = E_FAIL,
     .bits = 0x02C, .typesTried = 3, .deviceType = D3DDEVTYPE_SW, .behaviourFlags = kSoftwareFlags,
     .record = {kVertexShader30, kPixelShader30, 1, -1, 1}},
};
// clang-format on

class ProbeOnFakes : public testing::TestWithParam<ProbeCase> {
protected:
    // Loads the row into the fake before installing it, as the free function FakeDirect3DCreate9
    // can reach the fixture's fake only through the installed pointer. The slots 0, 1 and 2 stand
    // for HAL, REF and SW.
    void SetUp() override {
        ProbeCase const& c = GetParam();
        fake_.createGivesNull = c.createGivesNull;
        fake_.answers[0] = c.hal;
        fake_.answers[1] = c.ref;
        fake_.answers[2] = c.sw;
        fake_.createDeviceResult = c.createDeviceResult;
        fake_.createQueryResult = c.createQueryResult;
        FakeDirect3D9Install(&fake_);
    }

    // Uninstalls the fake while it still exists, so that no pointer to a destroyed fixture is left
    // for the next test.
    void TearDown() override { FakeDirect3D9Install(nullptr); }

    // Each object the probe obtained, it released exactly once; the others
    // it never touched.
    static void ExpectReleasedOnce(FakeReferences const& references, bool obtained,
                                   char const* object) {
        // Adds the interface name to a failure, since three calls share these checks.
        SCOPED_TRACE(object);
        EXPECT_EQ(references.held, 0);
        // Obtaining the object counts as the one reference. Checking both counters, and not just
        // the balance, also catches an additional AddRef that is paired with an additional
        // Release.
        EXPECT_EQ(references.addRefs, obtained ? 1 : 0);
        EXPECT_EQ(references.releases, obtained ? 1 : 0);
    }

    FakeDirect3D9 fake_{};
    GraphicsSystemInfo info_;
};

// The bits add up across stages. A reference device (0x004) without a pure device (0x100) whose
// query fails (0x200) must return 0x304.
TEST_P(ProbeOnFakes, ReturnsTheBitsOfTheUnmetRequirements) {
    EXPECT_EQ(ProbeDirect3DWith(FakeDirect3DCreate9, info_, kFocusWindow), GetParam().bits);
}

TEST_P(ProbeOnFakes, TriesTheDeviceTypesInOrderOnTheDefaultAdapter) {
    ProbeDirect3DWith(FakeDirect3DCreate9, info_, kFocusWindow);

    EXPECT_EQ(fake_.createCalls, 1);
    // The value of D3D_SDK_VERSION for Direct3D 9, written out so that the test does not depend on
    // the header's constant.
    EXPECT_EQ(fake_.sdkVersion, 32u);
    // Stops the test on a wrong count, because the loop below uses it to index order, which has
    // three entries.
    ASSERT_EQ(fake_.capsCalls, GetParam().typesTried);
    D3DDEVTYPE const order[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW};
    for (int i = 0; i < fake_.capsCalls; ++i) {
        EXPECT_EQ(fake_.capsTypes[i], order[i]) << "call " << i;
        EXPECT_EQ(fake_.capsAdapters[i], 0u) << "call " << i;
    }
}

TEST_P(ProbeOnFakes, CreatesTheDeviceAndQueryWithTheirArguments) {
    ProbeDirect3DWith(FakeDirect3DCreate9, info_, kFocusWindow);
    ProbeCase const& c = GetParam();

    // At most one attempt is allowed: after a failed CreateDevice the probe must not go on to the
    // next device type.
    ASSERT_EQ(fake_.createDeviceCalls, c.deviceType == 0 ? 0 : 1);
    if (fake_.createDeviceCalls == 1) {
        EXPECT_EQ(fake_.deviceAdapter, 0u);
        EXPECT_EQ(fake_.deviceType, c.deviceType);
        EXPECT_EQ(fake_.focusWindow, kFocusWindow);
        EXPECT_EQ(fake_.behaviourFlags, c.behaviourFlags);
        // Byte for byte, padding included, what the probe's own parameters are.
        D3DPRESENT_PARAMETERS const expected = SmallWindowedPresentParameters();
        // Comparing raw bytes works only if both structures were cleared in full, because
        // assigning the members alone leaves the padding undefined.
        EXPECT_EQ(std::memcmp(&fake_.presentParameters, &expected, sizeof expected), 0);
    }
    ASSERT_EQ(fake_.createQueryCalls, c.queryTried ? 1 : 0);
    if (c.queryTried) {
        EXPECT_EQ(fake_.queryType, D3DQUERYTYPE_OCCLUSION);
    }
    // Counts calls that the fakes do not expect, so a probe that starts to use a further method of
    // the runtime fails in each row.
    EXPECT_EQ(fake_.unexpectedCalls, 0);
}

TEST_P(ProbeOnFakes, WritesOnlyTheDirect3DFields) {
    ProbeDirect3DWith(FakeDirect3DCreate9, info_, kFocusWindow);
    Direct3DRecord const& expected = GetParam().record;

    EXPECT_EQ(info_.vertexShaderVersion, expected.vertexShaderVersion);
    EXPECT_EQ(info_.pixelShaderVersion, expected.pixelShaderVersion);
    EXPECT_EQ(info_.pureDevice, expected.pureDevice);
    EXPECT_EQ(info_.occlusionQuery, expected.occlusionQuery);
    EXPECT_EQ(info_.hardwareTnL, expected.hardwareTnL);
    // The diagnostics fields belong to the other port. Comparing them with an untouched record
    // shows that the probe left them alone.
    GraphicsSystemInfo const fresh;
    EXPECT_EQ(DiagnosticsFields(info_), DiagnosticsFields(fresh));
}

// The query must go before the device and the device before the IDirect3D9 object, the reverse of
// the order in which they were obtained. Objects that were not obtained must show no reference
// activity.
TEST_P(ProbeOnFakes, ReleasesEveryObjectOnceInReverseOrder) {
    ProbeDirect3DWith(FakeDirect3DCreate9, info_, kFocusWindow);
    ProbeCase const& c = GetParam();
    // SUCCEEDED and not a comparison with S_OK: in the row where CreateDevice and CreateQuery
    // return S_FALSE, both objects exist and must be released.
    bool const deviceObtained = c.deviceType != 0 && SUCCEEDED(c.createDeviceResult);
    bool const queryObtained = c.queryTried && SUCCEEDED(c.createQueryResult);

    ExpectReleasedOnce(fake_.direct3d, !c.createGivesNull, "IDirect3D9");
    ExpectReleasedOnce(fake_.device, deviceObtained, "IDirect3DDevice9");
    ExpectReleasedOnce(fake_.query, queryObtained, "IDirect3DQuery9");
    if (queryObtained) {
        // releasedAs grows with each release, so the smaller number was released first. It is
        // compared only for objects that were obtained.
        EXPECT_LT(fake_.query.releasedAs, fake_.device.releasedAs);
    }
    if (deviceObtained) {
        EXPECT_LT(fake_.device.releasedAs, fake_.direct3d.releasedAs);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Outcomes, ProbeOnFakes, testing::ValuesIn(kProbeCases),
                         [](testing::TestParamInfo<ProbeCase> const& info) { return std::string(info.param.name); });
// clang-format on

// Where each member of D3DPRESENT_PARAMETERS lies; the bytes that none
// holds are padding.
struct MemberBytes {
    std::size_t offset;
    std::size_t size;
};
// Must name every member of the structure: the bytes of one left out would count as padding and be
// required to be zero. In a 64-bit build the seven 4-byte members before hDeviceWindow end at 28
// and the handle starts at 32, so bytes 28 to 31 are padding.
constexpr MemberBytes kPresentParameterMembers[] = {
    {offsetof(D3DPRESENT_PARAMETERS, BackBufferWidth), sizeof(UINT)},
    {offsetof(D3DPRESENT_PARAMETERS, BackBufferHeight), sizeof(UINT)},
    {offsetof(D3DPRESENT_PARAMETERS, BackBufferFormat), sizeof(D3DFORMAT)},
    {offsetof(D3DPRESENT_PARAMETERS, BackBufferCount), sizeof(UINT)},
    {offsetof(D3DPRESENT_PARAMETERS, MultiSampleType), sizeof(D3DMULTISAMPLE_TYPE)},
    {offsetof(D3DPRESENT_PARAMETERS, MultiSampleQuality), sizeof(DWORD)},
    {offsetof(D3DPRESENT_PARAMETERS, SwapEffect), sizeof(D3DSWAPEFFECT)},
    {offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow), sizeof(HWND)},
    {offsetof(D3DPRESENT_PARAMETERS, Windowed), sizeof(BOOL)},
    {offsetof(D3DPRESENT_PARAMETERS, EnableAutoDepthStencil), sizeof(BOOL)},
    {offsetof(D3DPRESENT_PARAMETERS, AutoDepthStencilFormat), sizeof(D3DFORMAT)},
    {offsetof(D3DPRESENT_PARAMETERS, Flags), sizeof(DWORD)},
    {offsetof(D3DPRESENT_PARAMETERS, FullScreen_RefreshRateInHz), sizeof(UINT)},
    {offsetof(D3DPRESENT_PARAMETERS, PresentationInterval), sizeof(UINT)},
};

// Leaves the stack below the caller's frame full of 0xA5 bytes, so that
// memory the probe does not clear shows.
[[gnu::noinline]] void DirtyTheStack() {
    // volatile keeps the writes although nothing reads the array, and noinline gives it a frame of
    // its own, which the next call from the same caller can then reuse.
    unsigned char volatile dirt[4096];
    for (unsigned char volatile& byte : dirt) byte = 0xA5;
}

// Checks each member against literal values. The parameterised test compares with
// SmallWindowedPresentParameters itself and so would not notice a change inside that function.
TEST(ProbePresentParameters, AreASmallWindowedSwapChainWithDepthStencil) {
    FakeDirect3D9 fake{};
    // Only the HAL slot needs an answer, because the probe stops at the first type that succeeds.
    fake.answers[0] = kMeetsEverything;
    FakeDirect3D9Install(&fake);
    GraphicsSystemInfo info;
    // Has to stay directly before the probe: a call in between could overwrite the pattern on the
    // stack.
    DirtyTheStack();
    ProbeDirect3DWith(FakeDirect3DCreate9, info, kFocusWindow);
    // Done before the first ASSERT, which may leave the function while the installed pointer still
    // refers to the local fake.
    FakeDirect3D9Install(nullptr);

    // The recorded parameters mean nothing unless CreateDevice was called.
    ASSERT_EQ(fake.createDeviceCalls, 1);
    D3DPRESENT_PARAMETERS const& passed = fake.presentParameters;
    EXPECT_EQ(passed.BackBufferWidth, 256u);
    EXPECT_EQ(passed.BackBufferHeight, 256u);
    EXPECT_EQ(passed.BackBufferFormat, D3DFMT_A8R8G8B8);
    // Direct3D 9 treats a count of 0 as one back buffer.
    EXPECT_EQ(passed.BackBufferCount, 0u);
    EXPECT_EQ(passed.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(passed.MultiSampleQuality, 0u);
    EXPECT_EQ(passed.SwapEffect, D3DSWAPEFFECT_DISCARD);
    // With no device window given, a windowed device presents to the focus window.
    EXPECT_EQ(passed.hDeviceWindow, nullptr);
    EXPECT_EQ(passed.Windowed, TRUE);
    EXPECT_EQ(passed.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(passed.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(passed.Flags, 0u);
    EXPECT_EQ(passed.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(passed.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    // Cleared in full first: the padding between the members is zero too.
    bool held[sizeof passed] = {};
    // Marks the bytes that belong to a member. What stays unmarked is padding.
    for (MemberBytes const& member : kPresentParameterMembers) {
        for (std::size_t i = 0; i < member.size; ++i) held[member.offset + i] = true;
    }
    // Reading an object through unsigned char is allowed for any type, so the padding can be
    // inspected this way.
    unsigned char const* const bytes = reinterpret_cast<unsigned char const*>(&passed);
    for (std::size_t i = 0; i < sizeof passed; ++i) {
        if (!held[i]) {
            EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
        }
    }
}

// A window that is never shown, as the program's host window; the focus
// window of the real device.
class HiddenWindow {
public:
    // Registers the class first, as CreateWindowExW looks it up by name. The style lacks
    // WS_VISIBLE, so the window stays hidden without a further call. A failure shows only as a
    // null handle, which the tests assert on.
    HiddenWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        handle_ = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 256, 256, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    // Unregistering lets the next test register the same name again.
    ~HiddenWindow() {
        if (handle_ != nullptr) DestroyWindow(handle_);
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }
    // A copy would destroy the same window and unregister the class a second time.
    HiddenWindow(HiddenWindow const&) = delete;
    HiddenWindow& operator=(HiddenWindow const&) = delete;

    HWND handle() const { return handle_; }

private:
    static constexpr wchar_t kClassName[] = L"GraylarkProbeTestWindow";
    HWND handle_ = nullptr;
};

// The ctest entry that starts this program with d3d9.dll disabled says so.
bool D3D9DisabledForThisRun() {
    // getenv gives null for an unset variable, which must be checked before a string is built from
    // it. Any value other than exactly 1 counts as not disabled.
    char const* disabled = std::getenv("GRAYLARK_D3D9_DISABLED");
    return disabled != nullptr && std::string(disabled) == "1";
}

TEST(ProbeDirect3DOnWine, MeetsEveryRequirementWithAHiddenWindow) {
    // This test and the one without d3d9.dll skip on opposite conditions, so a given run carries
    // out one of them.
    if (D3D9DisabledForThisRun()) GTEST_SKIP() << "d3d9.dll is disabled for this run";
    HiddenWindow window;
    ASSERT_NE(window.handle(), nullptr);
    GraphicsSystemInfo info;

    auto const start = std::chrono::steady_clock::now();
    CheckCode const bits = ProbeDirect3D(info, window.handle());
    std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
    // The time is printed for information only. No limit is asserted, so a slow machine does not
    // fail the test.
    std::printf("[ measured ] ProbeDirect3D took %.1f ms\n", took.count());

    // Zero also proves that the HAL type answered, since falling back to REF would set 0x004.
    EXPECT_EQ(bits, 0u);
    EXPECT_GE(info.vertexShaderVersion, kVertexShader30);
    EXPECT_GE(info.pixelShaderVersion, kPixelShader30);
    // Vertex shader versions start with 0xFFFE and pixel shader versions with 0xFFFF. The lower
    // bound alone would accept a pixel version such as 0xFFFF0300 in this field.
    EXPECT_LT(info.vertexShaderVersion, 0xFFFF0000u)
        << "a vertex shader version in its own encoding";
    EXPECT_EQ(info.pureDevice, 1);
    EXPECT_EQ(info.occlusionQuery, 1);
    EXPECT_EQ(info.hardwareTnL, 1);
    GraphicsSystemInfo const fresh;
    EXPECT_EQ(DiagnosticsFields(info), DiagnosticsFields(fresh));
    // A null handle means that no reference to the module is left in the process, so this also
    // relies on nothing else here having loaded d3d9.dll.
    EXPECT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr) << "the probe frees the library it loaded";
}

// Run by its own ctest entry, with d3d9.dll disabled through WINEDLLOVERRIDES.
TEST(ProbeDirect3DWithoutD3D9, ReportsNoDirect3DAndWritesNothing) {
    if (!D3D9DisabledForThisRun())
        GTEST_SKIP() << "needs d3d9.dll disabled, as its ctest entry does";
    // Unless the library is really out of reach, this case would prove nothing.
    if (HMODULE d3d9 = LoadLibraryW(L"d3d9.dll")) {
        // Gives back the reference taken by this check before FAIL leaves the test.
        FreeLibrary(d3d9);
        FAIL() << "d3d9.dll can still be loaded";
    }
    HiddenWindow window;
    ASSERT_NE(window.handle(), nullptr);
    GraphicsSystemInfo info;

    EXPECT_EQ(ProbeDirect3D(info, window.handle()), NoDirect3D);

    GraphicsSystemInfo const fresh;
    // Both groups of fields are compared with a fresh record: without the library the probe has
    // learnt nothing and must write nothing.
    EXPECT_EQ(Direct3DFields(info), Direct3DFields(fresh));
    EXPECT_EQ(DiagnosticsFields(info), DiagnosticsFields(fresh));
    // The process goes on as before: the window still answers, and a second
    // probe gives the same verdict.
    EXPECT_TRUE(IsWindow(window.handle()));
    // Uses the same record and window again, so a failed first attempt must leave nothing behind
    // that changes the second.
    EXPECT_EQ(ProbeDirect3D(info, window.handle()), NoDirect3D);
}

}  // namespace
}  // namespace graylark
