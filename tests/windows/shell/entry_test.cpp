// wWinMain, linked here with a recording RunCheck in place of the real run:
// what it hands to the run, and what it makes of the run's end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "check/command_line.h"
#include "check/run_check.h"
#include "check/wide_text.h"

namespace graylark {
namespace {

// A DLL beside this program, where the ordinary search finds it first.
constexpr wchar_t kBesideTheProgram[] = L"damaged_strings.dll";

bool Loadable(wchar_t const* fileName) {
    HMODULE const module = LoadLibraryW(fileName);
    if (module != nullptr) FreeLibrary(module);
    return module != nullptr;
}

// Taken before any wWinMain has restricted the search of this process.
bool const kLoadableBeforeTheEntry = Loadable(kBesideTheProgram);

struct RunRecord {
    int calls = 0;
    bool besideTheProgramLoadable = true;
    HINSTANCE instance = nullptr;
    std::u16string tail;
    std::int32_t result = 0;
    bool throwOutOfMemory = false;
};

RunRecord run;

}  // namespace

std::int32_t RunCheck(HINSTANCE instance, std::u16string_view commandLineTail) {
    ++run.calls;
    run.instance = instance;
    run.tail = commandLineTail;
    run.besideTheProgramLoadable = Loadable(kBesideTheProgram);
    if (run.throwOutOfMemory) throw std::bad_alloc();
    return run.result;
}

namespace {

// A start-up command line that differs from the process's own, so that a
// tail taken from it would show.
wchar_t kStartupTail[] = L"/s -p from the start-up";

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override { run = RunRecord{}; }
    HINSTANCE instance_ = GetModuleHandleW(nullptr);
};

TEST_F(EntryTest, HandsTheInstanceAndTheTailOfGetCommandLineToTheRun) {
    wWinMain(instance_, nullptr, kStartupTail, SW_SHOWNORMAL);

    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(run.instance, instance_);
    std::u16string_view const whole = AsUtf16(GetCommandLineW());
    EXPECT_EQ(run.tail, CommandLineTail(whole));
    // ctest starts this program with an argument, so the tail is not empty
    // and cannot match by being empty on both sides.
    EXPECT_TRUE(run.tail.ends_with(u"graylark-entry-tail")) << "started without its argument?";
    EXPECT_EQ(run.tail.find(u"from the start-up"), std::u16string::npos);
}

TEST_F(EntryTest, RestrictsTheDllSearchBeforeTheRun) {
    ASSERT_TRUE(kLoadableBeforeTheEntry)
        << "the ordinary search must find the DLL beside the program, or this proves nothing";
    wWinMain(instance_, nullptr, kStartupTail, SW_SHOWNORMAL);
    EXPECT_FALSE(run.besideTheProgramLoadable)
        << "the run could still load a DLL from the program's folder";
}

class EntryResults : public EntryTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(EntryResults, ReturnsTheRunValueUnchanged) {
    run.result = GetParam();
    EXPECT_EQ(wWinMain(instance_, nullptr, kStartupTail, SW_HIDE), GetParam());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RunValues, EntryResults,
                         ::testing::Values(0, 0x001, 0x0C1, 0x7FF, -1, INT32_MIN, INT32_MAX));
// clang-format on

TEST_F(EntryTest, OutOfMemoryInTheRunEndsWithMinusOne) {
    run.result = 0;
    run.throwOutOfMemory = true;
    int result = 0;
    EXPECT_NO_THROW(result = wWinMain(instance_, nullptr, kStartupTail, SW_SHOWNORMAL));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(run.calls, 1);
}

}  // namespace
}  // namespace graylark
