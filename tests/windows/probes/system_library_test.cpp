// Loading platform DLLs from the system directory only.

#include <windows.h>

#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "probes/direct3d_probe.h"
#include "probes/system_library.h"

// Exported by the test program itself: GetProcAddress with a null module
// finds it, which is what SystemLibrary must never fall into.
extern "C" __declspec(dllexport) int GraylarkTestProgramMarker() { return 2; }

namespace graylark {
namespace {

constexpr wchar_t kPlanted[] = L"graylark_planted.dll";
constexpr wchar_t kMissing[] = L"graylark_no_such_library.dll";

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring SystemDirectory() {
    wchar_t path[MAX_PATH];
    UINT const length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring const file(path, length);
    return file.substr(0, file.find_last_of(L'\\'));
}

struct Loader {
    char const* name;
    HMODULE (*load)(wchar_t const* fileName);
};

void PrintTo(Loader const& loader, std::ostream* out) { *out << loader.name; }

class SystemDirectoryLoading : public testing::TestWithParam<Loader> {};

TEST_P(SystemDirectoryLoading, LoadsFromTheSystemDirectory) {
    HMODULE const d3d9 = GetParam().load(L"d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    std::wstring const folder = FolderOf(d3d9);
    FreeLibrary(d3d9);
    EXPECT_EQ(Lowered(folder), Lowered(SystemDirectory()));
}

TEST_P(SystemDirectoryLoading, IgnoresALibraryBesideTheProgram) {
    HMODULE const planted = LoadLibraryW(kPlanted);
    ASSERT_NE(planted, nullptr)
        << "the ordinary search must find the planted library, or this proves nothing";
    FreeLibrary(planted);

    HMODULE const loaded = GetParam().load(kPlanted);
    EXPECT_EQ(loaded, nullptr);
    if (loaded != nullptr) FreeLibrary(loaded);
}

TEST_P(SystemDirectoryLoading, GivesNullForAMissingLibrary) {
    EXPECT_EQ(GetParam().load(kMissing), nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Loaders, SystemDirectoryLoading,
                         testing::Values(Loader{"SearchFlag", LoadFromSystemDirectory},
                                         Loader{"FullPath", LoadBySystemPath}),
                         [](testing::TestParamInfo<Loader> const& info) { return std::string(info.param.name); });
// clang-format on

using Marker = int (*)();

TEST(SystemLibrary, FindsOnlyFunctionsTheLibraryExports) {
    SystemLibrary d3d9(L"d3d9.dll");
    EXPECT_NE(d3d9.Find<Direct3DCreate9Function>("Direct3DCreate9"), nullptr);
    EXPECT_EQ(d3d9.Find<Direct3DCreate9Function>("Direct3DCreate9Missing"), nullptr);
}

TEST(SystemLibrary, MissingLibraryNeverFindsTheProgramsOwnExports) {
    ASSERT_NE(GetProcAddress(nullptr, "GraylarkTestProgramMarker"), nullptr)
        << "a null module must reach the program's exports, or this proves nothing";
    SystemLibrary missing(kPlanted);
    EXPECT_EQ(missing.Find<Marker>("GraylarkTestProgramMarker"), nullptr);
}

TEST(SystemLibrary, FreesTheLibraryWhenItGoes) {
    ASSERT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr) << "nothing else may hold d3d9.dll here";
    {
        SystemLibrary d3d9(L"d3d9.dll");
        EXPECT_NE(GetModuleHandleW(L"d3d9.dll"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr);
}

}  // namespace
}  // namespace graylark
