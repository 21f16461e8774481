// DLLs of the platform, loaded from the system directory only: never from the
// program's folder, the current directory or the PATH, so that a planted copy
// can neither run inside the program nor stop it from starting. The same
// holds for the DLLs that the platform loads by name on the program's behalf
// once the process's search is restricted.
#pragma once

#include <windows.h>

namespace graylark {

// Restricts the DLL search of the whole process to the system directory, for
// every later load by name: the program's, and those that the diagnostics
// provider, Direct3D and the window system make for it. Where the system has
// no SetDefaultDllDirectories (Vista, and 7 without its loader update), takes
// only the current directory out of the search. False when neither took; the
// search then stays as it was.
bool RestrictDllSearch();

// Makes the system directory the process's current directory, so that no
// file that the platform reads from the current directory (DXVK's dxvk.conf)
// is taken from wherever the program was started. The program itself reads
// no files and takes no paths. False when the directory stays as it was.
bool EnterSystemDirectory();

// Loads fileName from the system directory with LOAD_LIBRARY_SEARCH_SYSTEM32;
// where the system does not know that flag, from the full path instead.
// Null when the library is missing.
HMODULE LoadFromSystemDirectory(wchar_t const* fileName);

// Loads fileName by its full path in the system directory; null when missing.
HMODULE LoadBySystemPath(wchar_t const* fileName);

// A system DLL for the holder's lifetime.
class SystemLibrary {
public:
    explicit SystemLibrary(wchar_t const* fileName) : module_(LoadFromSystemDirectory(fileName)) {}
    ~SystemLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    SystemLibrary(SystemLibrary const&) = delete;
    SystemLibrary& operator=(SystemLibrary const&) = delete;

    // True when the library was found and is held.
    bool Held() const { return module_ != nullptr; }

    // The exported function name as a pointer of type Function; null when
    // the library or the function is missing.
    template <class Function>
    Function Find(char const* name) const {
        // GetProcAddress with a null module would search the program itself.
        if (module_ == nullptr) return nullptr;
        // By way of void (*)(), the one function type that converts to any other.
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

}  // namespace graylark
