#include "probes/system_library.h"

#include <string>

namespace graylark {

bool RestrictDllSearch() {
    // Looked up, not imported: an import would keep the program from starting
    // where the function is missing. kernel32 is in every process.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    auto const setDefault =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    // An empty DLL directory takes the current directory out (since XP SP1).
    return SetDllDirectoryW(L"") != FALSE;
}

bool EnterSystemDirectory() {
    wchar_t path[MAX_PATH];
    UINT const length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    return SetCurrentDirectoryW(path) != FALSE;
}

HMODULE LoadFromSystemDirectory(wchar_t const* fileName) {
    if (HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return module;
    }
    // Windows before 8, without its loader update, rejects the flag itself.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    return LoadBySystemPath(fileName);
}

HMODULE LoadBySystemPath(wchar_t const* fileName) {
    std::wstring path(MAX_PATH, L'\0');
    UINT const length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) return nullptr;
    path.resize(length);
    path += L'\\';
    path += fileName;
    // The library's own folder, the system directory, is searched for its imports.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace graylark
