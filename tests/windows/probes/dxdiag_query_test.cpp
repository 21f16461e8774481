// The DirectX diagnostic query: against a fake provider that the real COM
// hands out, and against Wine's real provider.

#include <windows.h>

#include <dxdiag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "check/memory_size.h"
#include "check/ports.h"
#include "fake_dxdiag.h"
#include "record_fields.h"

namespace graylark {
namespace {

// The fields of the record that a query may write, as a set.
enum Field : unsigned {
    Major = 1 << 0,
    Minor = 1 << 1,
    Letter = 1 << 2,
    Description = 1 << 3,
    DriverVersion = 1 << 4,
    DriverDate = 1 << 5,
    // One bit covers two fields because the byte count is parsed from the text: both are written
    // or neither.
    Memory = 1 << 6,  // memoryText and memoryBytes
    NoField = 0,
    // The three values read from the system information container. The query succeeds only when
    // all of them are read.
    Version = Major | Minor | Letter,
    // The values read from the first display device. A failure among them leaves its field alone
    // but does not change the query's result.
    DeviceTexts = Description | DriverVersion | DriverDate | Memory,
    AllFields = Version | DeviceTexts,
};

// Values in the record before the query, so that a field left alone can be
// told from one written with its initial value.
constexpr std::uint32_t kMajorBefore = 0xA1;
constexpr std::uint32_t kMinorBefore = 0xA2;
constexpr char16_t kLetterBefore = u'?';

// One row: arrange spoils a fake tree that is otherwise complete, result is what the query must
// return, and written is the set of fields that must hold the served values afterwards. Every
// field outside that set must keep its earlier value.
struct QueryCase {
    std::string name;
    std::function<void(FakeDiagnostics&)> arrange;
    HRESULT result;
    // A plain unsigned rather than a Field, because an expression such as AllFields & ~Major has
    // the underlying type and does not convert back to the enumeration.
    unsigned written;
};

void PrintTo(QueryCase const& c, std::ostream* out) { *out << c.name; }

// One device property that answers badly, in each of the ways it can.
std::vector<QueryCase> DevicePropertyCases() {
    struct DeviceProperty {
        char const* name;
        wchar_t const* property;
        Field field;
    };
    // Four properties with six bad answers each make 24 rows, named by joining the two parts, as
    // in MemoryIsANumber.
    DeviceProperty const properties[] = {
        {"Description", L"szDescription", Description},
        {"DriverVersion", L"szDriverVersion", DriverVersion},
        {"DriverDate", L"szDriverDateEnglish", DriverDate},
        {"Memory", L"szDisplayMemoryEnglish", Memory},
    };
    struct BadAnswer {
        char const* name;
        FakeProperty property;
    };
    // Two answers fail outright, two succeed with a value of the wrong type, and two are texts
    // with nothing in them. The query must treat all six alike and skip the field.
    BadAnswer const answers[] = {
        {"CallFails", FakeProperty::Failing()},   {"Missing", {.result = E_INVALIDARG}},
        {"IsANumber", FakeProperty::Number(256)}, {"IsAnObject", FakeProperty::Object()},
        {"IsEmpty", FakeProperty::Text(L"")},     {"IsANullText", FakeProperty::NullText()},
    };
    std::vector<QueryCase> cases;
    for (DeviceProperty const& p : properties) {
        for (BadAnswer const& a : answers) {
            // The lambda captures copies, because the loop variables and both arrays are gone by
            // the time a test calls it. For Memory the expected set is 0x7F without 0x40, that is
            // 0x3F, and the result stays S_OK since only the version decides it.
            cases.push_back(
                {std::string(p.name) + a.name,
                 [p, a](FakeDiagnostics& f) { f.device.properties[p.property] = a.property; }, S_OK,
                 AllFields & ~p.field});
        }
    }
    return cases;
}

// The rows fall into three groups: failures before the root container, which leave nothing
// written; failures in the version, which give E_FAIL but still let the device be read; and
// failures around the device, which keep S_OK.
std::vector<QueryCase> QueryCases() {
    std::vector<QueryCase> cases = {
        {"Complete", [](FakeDiagnostics&) {}, S_OK, AllFields},
        {"ProviderCannotBeCreated",
         [](FakeDiagnostics& f) { f.factory.createResult = REGDB_E_CLASSNOTREG; }, E_FAIL, NoField},
        {"InitializeFails", [](FakeDiagnostics& f) { f.provider.initializeResult = E_FAIL; },
         E_FAIL, NoField},
        {"GetRootContainerFails", [](FakeDiagnostics& f) { f.provider.rootResult = E_OUTOFMEMORY; },
         E_FAIL, NoField},
        {"NoSystemInfo", [](FakeDiagnostics& f) { f.systemInfo.openResult = E_INVALIDARG; }, E_FAIL,
         DeviceTexts},
        {"MajorCallFails",
         [](FakeDiagnostics& f) {
             // One unreadable version value does not stop the reading: the minor number, the
             // letter and the device texts are still expected.
             f.systemInfo.properties[L"dwDirectXVersionMajor"] = FakeProperty::Failing();
         },
         E_FAIL, AllFields & ~Major},
        {"MajorIsSigned",
         [](FakeDiagnostics& f) {
             // The value is a plausible 9 but its VARIANT type is signed. The query goes by the
             // type and refuses it.
             f.systemInfo.properties[L"dwDirectXVersionMajor"] = FakeProperty::SignedNumber(9);
         },
         E_FAIL, AllFields & ~Major},
        {"MajorIsText",
         [](FakeDiagnostics& f) {
             f.systemInfo.properties[L"dwDirectXVersionMajor"] = FakeProperty::Text(L"9");
         },
         E_FAIL, AllFields & ~Major},
        {"MinorCallFails",
         [](FakeDiagnostics& f) {
             f.systemInfo.properties[L"dwDirectXVersionMinor"] = FakeProperty::Failing();
         },
         E_FAIL, AllFields & ~Minor},
        {"MinorIsAnObject",
         [](FakeDiagnostics& f) {
             f.systemInfo.properties[L"dwDirectXVersionMinor"] = FakeProperty::Object();
         },
         E_FAIL, AllFields & ~Minor},
        {"MinorMissing",
         [](FakeDiagnostics& f) { f.systemInfo.properties.erase(L"dwDirectXVersionMinor"); },
         E_FAIL, AllFields & ~Minor},
        {"LetterCallFails",
         [](FakeDiagnostics& f) {
             f.systemInfo.properties[L"szDirectXVersionLetter"] = FakeProperty::Failing();
         },
         E_FAIL, AllFields & ~Letter},
        {"LetterIsEmpty",
         [](FakeDiagnostics& f) {
             // An empty text has no first code unit to take. A text that begins with a NUL but has
             // a length is another matter, covered by QueryLetterOnFakes.
             f.systemInfo.properties[L"szDirectXVersionLetter"] = FakeProperty::Text(L"");
         },
         E_FAIL, AllFields & ~Letter},
        {"LetterIsANullText",
         [](FakeDiagnostics& f) {
             // A null BSTR is a valid way to pass an empty string in COM, so it must be handled
             // like one and not dereferenced.
             f.systemInfo.properties[L"szDirectXVersionLetter"] = FakeProperty::NullText();
         },
         E_FAIL, AllFields & ~Letter},
        {"LetterIsANumber",
         [](FakeDiagnostics& f) {
             // The number equals the code unit of the served letter, so a query that ignored the
             // type would appear to work.
             f.systemInfo.properties[L"szDirectXVersionLetter"] =
                 FakeProperty::Number(kServedLetter);
         },
         E_FAIL, AllFields & ~Letter},
        {"NoDisplayDevices", [](FakeDiagnostics& f) { f.displayDevices.openResult = E_INVALIDARG; },
         S_OK, Version},
        {"DeviceCountFails", [](FakeDiagnostics& f) { f.displayDevices.countResult = E_FAIL; },
         S_OK, Version},
        {"DeviceCountIsZeroButDeviceOpens",
         [](FakeDiagnostics& f) { f.displayDevices.reportedCount = 0; }, S_OK, AllFields},
        {"NoFirstDevice", [](FakeDiagnostics& f) { f.device.openResult = E_INVALIDARG; }, S_OK,
         Version},
        {"NeitherSystemInfoNorDevice",
         [](FakeDiagnostics& f) {
             // E_FAIL comes from the missing system information alone; the row NoFirstDevice shows
             // that a missing device by itself still gives S_OK.
             f.systemInfo.openResult = E_INVALIDARG;
             f.device.openResult = E_INVALIDARG;
         },
         E_FAIL, NoField},
    };
    for (QueryCase& c : DevicePropertyCases()) cases.push_back(std::move(c));
    return cases;
}

// Every acquired object is released, each before the ones acquired ahead of it.
testing::AssertionResult ReleasedInReverseOrder(CallLog const& log) {
    // Plays the log back against a stack. An acquire entry pushes its name and a release entry
    // must match the top: acquire root, acquire 0, release 0, release root passes, while releasing
    // root first fails with 0 named as the last one held. Entries with neither prefix are method
    // calls and are passed over.
    constexpr std::string_view kAcquire = "acquire ";
    constexpr std::string_view kRelease = "release ";
    std::vector<std::string> held;
    for (std::string const& entry : log) {
        if (entry.starts_with(kAcquire)) {
            held.push_back(entry.substr(kAcquire.size()));
        } else if (entry.starts_with(kRelease)) {
            std::string const released = entry.substr(kRelease.size());
            // The test for an empty stack has to come first, since back() on an empty vector is
            // undefined.
            if (held.empty() || held.back() != released) {
                return testing::AssertionFailure()
                       << "released " << released << " while "
                       << (held.empty() ? "nothing" : held.back()) << " was the last one held";
            }
            held.pop_back();
        }
    }
    // Whatever remains after the last entry was acquired and never given back.
    if (!held.empty()) return testing::AssertionFailure() << held.back() << " is never released";
    return testing::AssertionSuccess();
}

// SetUp arranges the row's fake tree and runs the query, so the tests only inspect the result, the
// record and the call log. Each test of each row gets its own run.
class QueryOnFakes : public testing::TestWithParam<QueryCase> {
protected:
    void SetUp() override {
        GetParam().arrange(fake_);
        // Set ahead of the run, so that a version field the query skips is still recognisable by
        // its odd value. The device texts need no such mark because they start out absent.
        info_.directXMajor = kMajorBefore;
        info_.directXMinor = kMinorBefore;
        info_.directXLetter = kLetterBefore;
        run_ = RunQueryWithFakes(fake_, info_, COINIT_APARTMENTTHREADED);
        // GoogleTest skips the test body after a fatal failure in SetUp, so no test inspects a run
        // that never had its apartment.
        ASSERT_EQ(run_.setupResult, S_OK);
    }

    bool Written(Field field) const { return (GetParam().written & field) != 0; }

    // Returns the optional type rather than the string, so that the conditional expressions below
    // have a common type with std::nullopt.
    static OwnedText Served(char16_t const* text) { return std::u16string(text); }

    FakeDiagnostics fake_;
    GraphicsSystemInfo info_;
    QueryRun run_;
};

TEST_P(QueryOnFakes, SucceedsOnlyWhenTheWholeVersionIsRead) {
    EXPECT_EQ(run_.result, GetParam().result);
}

// Covers both directions for each field: the served value where the row says it was read, the
// earlier value where it was not.
TEST_P(QueryOnFakes, WritesTheFieldsThatWereReadAndNoOthers) {
    EXPECT_EQ(info_.directXMajor, Written(Major) ? kServedMajor : kMajorBefore);
    EXPECT_EQ(info_.directXMinor, Written(Minor) ? kServedMinor : kMinorBefore);
    EXPECT_EQ(info_.directXLetter, Written(Letter) ? kServedLetter : kLetterBefore);
    EXPECT_EQ(info_.description, Written(Description) ? Served(kServedDescription) : std::nullopt);
    EXPECT_EQ(info_.driverVersion,
              Written(DriverVersion) ? Served(kServedDriverVersion) : std::nullopt);
    EXPECT_EQ(info_.driverDate, Written(DriverDate) ? Served(kServedDriverDate) : std::nullopt);
    EXPECT_EQ(info_.memoryText, Written(Memory) ? Served(kServedMemory) : std::nullopt);
    // Zero rather than an earlier value, because the query resets the byte count at its start;
    // SetsTheMemoryBytesToZeroFirst checks that with a value of its own.
    EXPECT_EQ(info_.memoryBytes, Written(Memory) ? kServedMemoryBytes : 0u);
    GraphicsSystemInfo const fresh;
    EXPECT_EQ(Direct3DFields(info_), Direct3DFields(fresh));
}

TEST_P(QueryOnFakes, ReleasesEveryObjectOnceInReverseOrder) {
    for (References const* references : fake_.AllReferences()) {
        SCOPED_TRACE(references->name());
        EXPECT_EQ(references->held(), 0);
        // The counts are compared with each other, not with one, so an object that a row never
        // reaches passes with zero of both.
        EXPECT_EQ(references->releases(), references->addRefs());
    }
    EXPECT_TRUE(ReleasedInReverseOrder(fake_.log));
}

TEST_P(QueryOnFakes, UninitializesComOnceAfterTheLastRelease) {
    CallLog const& log = fake_.log;
    // Holds in every row, also when the provider cannot be created: a successful initialization
    // must be balanced on each way out. The fatal check also ensures that the log has entries
    // before front() and back() are used.
    ASSERT_EQ(std::count(log.begin(), log.end(), "CoInitialize"), 1);
    ASSERT_EQ(std::count(log.begin(), log.end(), "CoUninitialize"), 1);
    EXPECT_EQ(log.front(), "CoInitialize");
    // Being last in the log places it after every release. Releasing an interface once COM has
    // been shut down on the thread could call into an unloaded library.
    EXPECT_EQ(log.back(), "CoUninitialize");
}

// A VARIANT that holds a string or an interface owns it. Reading the next property over it without
// VariantClear would leak the old contents, and the wrong-type rows test this most, since their
// values are refused but must be cleared all the same.
TEST_P(QueryOnFakes, ClearsTheVariantAfterEveryRead) {
    EXPECT_EQ(fake_.UncleanVariants(), 0)
        << "a read found the VARIANT still holding the one before";
    EXPECT_EQ(fake_.lent.references.held(), 0) << "an object left in the VARIANT was never cleared";
}

TEST_P(QueryOnFakes, CallsOnlyWhatItNeeds) {
    // The fakes put these words into the log entry for a call that the query has no reason to
    // make.
    for (std::string const& entry : fake_.log)
        EXPECT_EQ(entry.find("not expected"), std::string::npos) << entry;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, QueryOnFakes, testing::ValuesIn(QueryCases()),
                         [](testing::TestParamInfo<QueryCase> const& info) { return info.param.name; });
// clang-format on

// A fake tree that the query has read, for the cases that look at one run.
class QueryRunOnFakes : public testing::Test {
protected:
    // Tests arrange fake_ and info_ first and then call this. The setup check is an EXPECT because
    // a fatal assertion can only be used in a function that returns void.
    QueryRun Run(DWORD coInit = COINIT_APARTMENTTHREADED) {
        QueryRun const run = RunQueryWithFakes(fake_, info_, coInit);
        EXPECT_EQ(run.setupResult, S_OK);
        return run;
    }

    static std::wstring Text(char16_t const* text) {
        return reinterpret_cast<wchar_t const*>(text);
    }

    FakeDiagnostics fake_;
    GraphicsSystemInfo info_;
};

TEST_F(QueryRunOnFakes, MakesItsCallsInOrder) {
    Run();
    // The system information container is released before the display devices are opened, whereas
    // the device, its parent container, the root and the provider are nested and unwind at the
    // end. The logs are compared whole, so one extra, missing or swapped call fails the test.
    CallLog const expected = {
        "CoInitialize",
        "factory.CreateInstance",
        "acquire provider",
        "provider.Initialize",
        "provider.GetRootContainer",
        "acquire root",
        "root.GetChildContainer(DxDiag_SystemInfo)",
        "acquire DxDiag_SystemInfo",
        "DxDiag_SystemInfo.GetProp(dwDirectXVersionMajor)",
        "DxDiag_SystemInfo.GetProp(dwDirectXVersionMinor)",
        "DxDiag_SystemInfo.GetProp(szDirectXVersionLetter)",
        "release DxDiag_SystemInfo",
        "root.GetChildContainer(DxDiag_DisplayDevices)",
        "acquire DxDiag_DisplayDevices",
        "DxDiag_DisplayDevices.GetNumberOfChildContainers",
        "DxDiag_DisplayDevices.GetChildContainer(0)",
        "acquire 0",
        "0.GetProp(szDescription)",
        "0.GetProp(szDriverVersion)",
        "0.GetProp(szDriverDateEnglish)",
        "0.GetProp(szDisplayMemoryEnglish)",
        "release 0",
        "release DxDiag_DisplayDevices",
        "release root",
        "release provider",
        "CoUninitialize",
    };
    EXPECT_EQ(fake_.log, expected);
}

TEST_F(QueryRunOnFakes, AsksCoCreateInstanceForTheProviderInterface) {
    Run();
    // No outer object means that the provider is not aggregated.
    EXPECT_EQ(fake_.factory.outer, nullptr);
    EXPECT_TRUE(IsEqualIID(fake_.factory.iid, IID_IDxDiagProvider));
}

TEST_F(QueryRunOnFakes, InitializesTheProviderWithoutWhqlChecks) {
    Run();
    DXDIAG_INIT_PARAMS const& passed = fake_.provider.initParams;
    EXPECT_EQ(passed.dwSize, sizeof(DXDIAG_INIT_PARAMS));
    // Four members of four bytes make 16 in a 32-bit build. In a 64-bit build the first three take
    // 12 bytes, four bytes of padding align the pointer, and its eight bytes bring the size to 24.
    EXPECT_EQ(passed.dwSize, sizeof(void*) == 4 ? 16u : 24u);
    EXPECT_EQ(passed.dwDxDiagHeaderVersion, 111u);
    EXPECT_EQ(passed.bAllowWHQLChecks, FALSE);
    EXPECT_EQ(passed.pReserved, nullptr);
    // Every other byte, padding too, is zero.
    DXDIAG_INIT_PARAMS expected;
    // Zeroes the padding as well, which the memcmp below includes.
    std::memset(&expected, 0, sizeof expected);
    expected.dwSize = sizeof expected;
    expected.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    EXPECT_EQ(std::memcmp(&passed, &expected, sizeof expected), 0);
}

TEST_F(QueryRunOnFakes, CopiesTextsUpToAnEmbeddedNul) {
    // The length is given because a wide string built from the literal alone would stop at the
    // NUL: four units, the NUL and seven more make 12.
    fake_.device.properties[L"szDescription"] =
        FakeProperty::Text(std::wstring(L"Fake\0Adapter", 12));
    // The unit stands behind the NUL. The copy is therefore just 512, which parses as 512 bytes,
    // while parsing the whole text would bring the MB into play.
    fake_.device.properties[L"szDisplayMemoryEnglish"] =
        FakeProperty::Text(std::wstring(L"512\0 MB", 7));
    EXPECT_EQ(Run().result, S_OK);
    EXPECT_EQ(info_.description, std::u16string(u"Fake"));
    EXPECT_EQ(info_.memoryText, std::u16string(u"512"));
    EXPECT_EQ(info_.memoryBytes, 512u)
        << "the size is parsed from the copy, not from the whole text";
}

// The letter is the text's first code unit, whatever follows it, and even
// when it is a NUL: the text has a length, so the letter was read.
TEST(QueryLetterOnFakes, IsTheFirstCodeUnitOfTheText) {
    struct LetterCase {
        std::wstring text;
        char16_t letter;
    };
    // The last text starts with a NUL and has a length of two, so its letter is a NUL that was
    // really read. It is built with an explicit length, since the literal alone would give an
    // empty string.
    LetterCase const cases[] = {
        {L"b", u'b'}, {L"cd", u'c'}, {L"C", u'C'}, {std::wstring(L"\0c", 2), u'\0'}};
    for (LetterCase const& c : cases) {
        FakeDiagnostics fake;
        fake.systemInfo.properties[L"szDirectXVersionLetter"] = FakeProperty::Text(c.text);
        GraphicsSystemInfo info;
        // A mark that none of the cases serve, so that a NUL written by the query can be told from
        // a letter left alone.
        info.directXLetter = kLetterBefore;
        QueryRun const run = RunQueryWithFakes(fake, info, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(run.result, S_OK) << "letter of " << c.text.size() << " code units";
        EXPECT_EQ(info.directXLetter, c.letter) << "letter of " << c.text.size() << " code units";
    }
}

TEST_F(QueryRunOnFakes, KeepsTextsThatAreAlreadyPresent) {
    // The fake still serves its own description, so the text survives only if the query checks for
    // one before it writes. The driver version, absent at the start, is filled as usual.
    info_.description = u"kept";
    EXPECT_EQ(Run().result, S_OK);
    EXPECT_EQ(info_.description, std::u16string(u"kept"));
    EXPECT_EQ(info_.driverVersion, std::u16string(kServedDriverVersion));
}

TEST_F(QueryRunOnFakes, SetsTheMemoryBytesToZeroFirst) {
    info_.memoryBytes = 0x12345678;
    // With no provider the query never reaches the memory text, so the zero expected below can
    // only come from the reset at the start.
    fake_.factory.createResult = E_FAIL;
    Run();
    EXPECT_EQ(info_.memoryBytes, 0u);
}

// The thread that calls the query may already be in an apartment.
struct ApartmentCase {
    char const* name;
    DWORD coInit;
    // COM answers S_FALSE when the thread is already in an apartment of the kind asked for, and
    // RPC_E_CHANGED_MODE when it is in the other kind.
    HRESULT initializeResult;  // what the query's CoInitialize gets
    // S_FALSE is a success and takes a reference that must be given back, hence 1.
    // RPC_E_CHANGED_MODE takes none, hence 0: a CoUninitialize there would undo the initialization
    // that belongs to the thread.
    int uninitializeCalls;
    bool multithreaded;
};

void PrintTo(ApartmentCase const& c, std::ostream* out) { *out << c.name; }

class QueryInApartment : public testing::TestWithParam<ApartmentCase> {};

TEST_P(QueryInApartment, BalancesOnlyTheInitializationThatSucceeded) {
    ApartmentCase const& c = GetParam();
    FakeDiagnostics fake;
    GraphicsSystemInfo info;
    QueryRun const run = RunQueryWithFakes(fake, info, c.coInit);
    ASSERT_EQ(run.setupResult, S_OK);

    EXPECT_EQ(run.result, S_OK) << "the query reads everything in either apartment";
    // Comparing with a vector of one element also checks that the query initializes COM exactly
    // once.
    EXPECT_EQ(fake.spy.initializeResults, std::vector<HRESULT>{c.initializeResult});
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "CoUninitialize"), c.uninitializeCalls);
    if (c.uninitializeCalls > 0) {
        EXPECT_EQ(fake.log.back(), "CoUninitialize");
    }
    EXPECT_TRUE(ReleasedInReverseOrder(fake.log));
    // The thread's own apartment outlives the query, still usable.
    EXPECT_EQ(run.apartmentAfter, S_OK);
    if (c.multithreaded) {
        EXPECT_EQ(run.apartmentTypeAfter, APTTYPE_MTA);
    } else {
        // The first single-threaded apartment of a process is reported as the main one, so which
        // of the two values appears depends on what ran earlier in the process.
        EXPECT_TRUE(run.apartmentTypeAfter == APTTYPE_STA ||
                    run.apartmentTypeAfter == APTTYPE_MAINSTA)
            << run.apartmentTypeAfter;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Apartments, QueryInApartment,
    testing::Values(ApartmentCase{"SingleThreaded", COINIT_APARTMENTTHREADED, S_FALSE, 1, false},
                    ApartmentCase{"Multithreaded", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, 0, true}),
    [](testing::TestParamInfo<ApartmentCase> const& info) { return std::string(info.param.name); });
// clang-format on

// The DLLs that Wine's provider delay-loads under Wine 10 (its codec
// enumeration loads ir50_32.dll, which delay-loads winegstreamer.dll, which
// delay-loads mf.dll), held from the system directory while the provider
// runs. They run in a process of their own (ctest probes_dxdiag_query_holds),
// and the ctest entry that starts this program with winegstreamer.dll
// disabled stands for Windows, which has mf.dll and no winegstreamer.dll.
bool WinegstreamerDisabledForThisRun() {
    char const* disabled = std::getenv("GRAYLARK_WINEGSTREAMER_DISABLED");
    return disabled != nullptr && std::string(disabled) == "1";
}

// Whether fileName loads from the system directory, the library left as it was.
bool SystemHas(wchar_t const* fileName) {
    // The flag limits the search to the system directory, so a copy beside the program does not
    // count. For a library already loaded this only raises its reference count, which FreeLibrary
    // lowers again.
    HMODULE const module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) FreeLibrary(module);
    return module != nullptr;
}

// Where one library stood while the provider's Initialize ran.
struct HeldState {
    bool loaded = false;
    bool fromSystemDirectory = false;  // the module that the system directory gives
};

// Takes the state without changing it, so that it can be called in the middle of the provider's
// Initialize.
HeldState StateOf(wchar_t const* fileName) {
    HeldState state;
    // Has to come before the LoadLibraryExW below, which would itself load the library and make it
    // look held.
    HMODULE const module = GetModuleHandleW(fileName);
    state.loaded = module != nullptr;
    if (HMODULE const system = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Equal handles mean the same loaded module, so this tells the system directory's library
        // from another one with the same file name.
        state.fromSystemDirectory = state.loaded && system == module;
        FreeLibrary(system);
    }
    return state;
}

struct HeldLibraryCase {
    char const* name;
    wchar_t const* fileName;
    bool needsWinegstreamer;  // the row's platform has winegstreamer.dll
};

class QueryHoldsLibraries : public testing::TestWithParam<HeldLibraryCase> {};

TEST_P(QueryHoldsLibraries, FromTheSystemDirectoryAcrossInitializeOnlyWithWinegstreamer) {
    HeldLibraryCase const& c = GetParam();
    // Decides which rows apply: with winegstreamer.dll present the rows that need it run and
    // mfWithoutWinegstreamer is skipped, and without it the other way round.
    bool const hasWinegstreamer = SystemHas(L"winegstreamer.dll");
    if (WinegstreamerDisabledForThisRun()) {
        // Fails rather than skips, because a run whose override had no effect would otherwise
        // silently test the wrong rows.
        ASSERT_FALSE(hasWinegstreamer) << "the run was to have winegstreamer.dll disabled";
    }
    if (hasWinegstreamer != c.needsWinegstreamer) {
        GTEST_SKIP() << (hasWinegstreamer ? "winegstreamer.dll is present in this run"
                                          : "winegstreamer.dll is missing in this run");
    }
    bool const present = SystemHas(c.fileName);
    if (!present) GTEST_SKIP() << "the system directory has no such library";
    // Once Wine's real provider has run in this process, its codecs keep the
    // library loaded, and a hold can no longer be told apart.
    if (GetModuleHandleW(c.fileName) != nullptr) {
        GTEST_SKIP() << "already loaded in this process; the ctest entry "
                        "probes_dxdiag_query_holds runs these rows alone";
    }

    FakeDiagnostics fake;
    HeldState during;
    // The hold lasts only while the query runs, so the state has to be sampled from inside
    // Initialize; before or after the query the library is not loaded. The lambda writes to a
    // local by reference, which outlives the run.
    fake.provider.duringInitialize = [&] { during = StateOf(c.fileName); };
    GraphicsSystemInfo info;
    QueryRun const run = RunQueryWithFakes(fake, info, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(run.setupResult, S_OK);
    EXPECT_EQ(run.result, S_OK);

    if (c.needsWinegstreamer) {
        EXPECT_TRUE(during.loaded) << "held while the provider initializes";
        EXPECT_TRUE(during.fromSystemDirectory) << "the system directory's copy";
    } else {
        EXPECT_FALSE(during.loaded) << "nothing held without winegstreamer.dll";
    }
    // The query must give back each reference it took, or the library would stay in the process
    // for good.
    EXPECT_EQ(GetModuleHandleW(c.fileName), nullptr) << "released after the query";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Libraries, QueryHoldsLibraries, testing::Values(
    HeldLibraryCase{"winegstreamer", L"winegstreamer.dll", true},
    HeldLibraryCase{"mf", L"mf.dll", true},
    HeldLibraryCase{"mfWithoutWinegstreamer", L"mf.dll", false}),
    [](testing::TestParamInfo<HeldLibraryCase> const& info) { return std::string(info.param.name); });
// clang-format on

// Wine's real provider, under the test session's X server.
TEST(QueryDxDiagInfoOnWine, ReadsDirectX9cAndTheFirstDisplayDevice) {
    GraphicsSystemInfo info;
    // This and apartmentAfter start with values that the checks below reject, so a thread that
    // never set them cannot pass.
    HRESULT result = E_UNEXPECTED;
    HRESULT apartmentAfter = S_OK;
    double milliseconds = 0;
    // On a thread of its own that has no apartment yet, as the program's.
    std::thread([&] {
        auto const start = std::chrono::steady_clock::now();
        result = QueryDxDiagInfo(info);
        milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        // Asked on the same thread, before it ends, because apartments belong to threads. The call
        // requires both output arguments, though only its result matters here.
        apartmentAfter = CoGetApartmentType(&type, &qualifier);
    }).join();
    std::printf("[ measured ] QueryDxDiagInfo took %.1f ms\n", milliseconds);

    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(info.directXMajor, 9u);
    EXPECT_EQ(info.directXLetter, u'c');
    // Fatal, because the lines below dereference all four texts.
    ASSERT_TRUE(info.description && info.driverVersion && info.driverDate && info.memoryText);
    EXPECT_FALSE(info.description->empty());
    EXPECT_FALSE(info.driverVersion->empty());
    EXPECT_FALSE(info.driverDate->empty());
    // The size depends on the machine, so it is checked against the text that came with it, and
    // below only against a floor of 64 MiB, that is 67108864 bytes.
    EXPECT_EQ(info.memoryBytes, ParseMemorySize(*info.memoryText));
    EXPECT_GE(info.memoryBytes, 64u << 20);
    GraphicsSystemInfo const fresh;
    EXPECT_EQ(Direct3DFields(info), Direct3DFields(fresh));
    EXPECT_EQ(apartmentAfter, CO_E_NOTINITIALIZED) << "the query leaves COM as it found it";
}

}  // namespace
}  // namespace graylark
