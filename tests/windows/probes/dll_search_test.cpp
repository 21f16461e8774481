// The process's DLL search, restricted as the program restricts it first
// thing. The restriction holds for the rest of the process, so it has a test
// program of its own. Its fallback, an empty SetDllDirectoryW, cannot be seen
// at work under Wine, which reads an empty DLL directory as none at all.

#include <windows.h>

#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "probes/system_library.h"

namespace graylark {
namespace {

// Built beside this program, where the ordinary search finds it first.
constexpr wchar_t kBesideTheProgram[] = L"graylark_planted.dll";
// A copy of it that exists only in the current directory.
constexpr wchar_t kInTheCurrentDirectory[] = L"graylark_planted_here.dll";

bool Loadable(wchar_t const* fileName) {
    HMODULE const module = LoadLibraryW(fileName);
    if (module != nullptr) FreeLibrary(module);
    return module != nullptr;
}

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring const file(path, length);
    return file.substr(0, file.find_last_of(L'\\'));
}

// A fresh folder that holds the copy and is the current directory while the
// case runs.
class DllSearch : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        DWORD const length = GetTempPathW(MAX_PATH, temp);
        ASSERT_GT(length, 0u);
        folder_ = std::wstring(temp, length) + L"graylark-dll-search-" +
                  std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        std::wstring const source = FolderOf(nullptr) + L'\\' + kBesideTheProgram;
        copy_ = folder_ + L'\\' + kInTheCurrentDirectory;
        ASSERT_TRUE(CopyFileW(source.c_str(), copy_.c_str(), TRUE));

        wchar_t current[MAX_PATH];
        previous_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));

        ASSERT_TRUE(Loadable(kInTheCurrentDirectory))
            << "the ordinary search must find the copy in the current directory, or this "
               "proves nothing";
        ASSERT_TRUE(Loadable(kBesideTheProgram))
            << "the ordinary search must find the DLL beside the program, or this proves "
               "nothing";
    }

    void TearDown() override {
        SetCurrentDirectoryW(previous_.c_str());
        DeleteFileW(copy_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

private:
    std::wstring folder_;
    std::wstring copy_;
    std::wstring previous_;
};

TEST_F(DllSearch, RestrictedLeavesOnlyTheSystemDirectory) {
    ASSERT_TRUE(RestrictDllSearch());
    EXPECT_FALSE(Loadable(kInTheCurrentDirectory));
    EXPECT_FALSE(Loadable(kBesideTheProgram));

    // The platform's own DLLs still load by name, from the system directory.
    HMODULE const d3d9 = LoadLibraryW(L"d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    std::wstring const folder = FolderOf(d3d9);
    FreeLibrary(d3d9);
    wchar_t system[MAX_PATH];
    EXPECT_EQ(Lowered(folder),
              Lowered(std::wstring(system, GetSystemDirectoryW(system, MAX_PATH))));
}

}  // namespace
}  // namespace graylark
