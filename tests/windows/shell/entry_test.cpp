// wWinMain, linked here with a recording RunCheck in place of the real run:
// what it hands to the run, and what it makes of the run's end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwctype>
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

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring CurrentDirectory() {
    wchar_t path[MAX_PATH];
    return Lowered(std::wstring(path, GetCurrentDirectoryW(MAX_PATH, path)));
}

std::wstring SystemDirectory() {
    wchar_t path[MAX_PATH];
    return Lowered(std::wstring(path, GetSystemDirectoryW(path, MAX_PATH)));
}

// Where ctest started this program; each case starts there again, since
// wWinMain leaves the process in the system directory.
std::wstring const kStartDirectory = [] {
    wchar_t path[MAX_PATH];
    return std::wstring(path, GetCurrentDirectoryW(MAX_PATH, path));
}();

struct RunRecord {
    int calls = 0;
    bool besideTheProgramLoadable = true;
    std::wstring currentDirectory;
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
    run.currentDirectory = CurrentDirectory();
    if (run.throwOutOfMemory) throw std::bad_alloc();
    return run.result;
}

namespace {

// A start-up command line that differs from the process's own, so that a
// tail taken from it would show.
wchar_t kStartupTail[] = L"/s -p from the start-up";

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        run = RunRecord{};
        ASSERT_TRUE(SetCurrentDirectoryW(kStartDirectory.c_str()));
    }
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

TEST_F(EntryTest, StartsTheRunInTheSystemDirectory) {
    ASSERT_NE(CurrentDirectory(), SystemDirectory())
        << "started in the system directory, this proves nothing";
    wWinMain(instance_, nullptr, kStartupTail, SW_SHOWNORMAL);
    EXPECT_EQ(run.currentDirectory, SystemDirectory())
        << "a file in the directory that the program was started in could still be read";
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
