/*
 * Turns a module's resource directory into plain data that tests can compare. The inventory nests
 * three Windows enumerations, type, then name, then language, and all their callbacks share one
 * Walk passed through the LONG_PTR parameter. The outer callbacks store their part of the path
 * before they start the next level, and the innermost one appends the finished line. Byte lookups
 * return a view into the mapped module without copying, so the module must stay loaded while the
 * span is used.
 */
#include "resource_data.h"

#include <cwchar>

namespace graylark::testing {
namespace {

std::string NameText(LPCWSTR name) {
    // An integer name is a small number in the pointer itself, so this test must come before the
    // loop dereferences it; the value 24 gives "#24".
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    std::string text;
    for (wchar_t const* unit = name; *unit != 0; ++unit) {
        text += *unit < 0x80 ? static_cast<char>(*unit) : '?';
    }
    return text;
}

struct Walk {
    std::vector<std::string>* entries;
    std::string type;
    std::string name;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    auto& walk = *reinterpret_cast<Walk*>(param);
    walk.entries->push_back(walk.type + "/" + walk.name + "/" + std::to_string(language));
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto& walk = *reinterpret_cast<Walk*>(param);
    walk.name = NameText(name);
    EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    auto& walk = *reinterpret_cast<Walk*>(param);
    walk.type = NameText(type);
    EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

}  // namespace

std::span<std::uint8_t const> ResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC const found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL const loaded = LoadResource(module, found);
    void const* const data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr) return {};
    return {static_cast<std::uint8_t const*>(data), SizeofResource(module, found)};
}

std::vector<std::string> ResourceInventory(HMODULE module) {
    std::vector<std::string> entries;
    Walk walk{&entries, {}, {}};
    EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&walk));
    return entries;
}

HMODULE TestProgram() { return GetModuleHandleW(nullptr); }

HMODULE ShippedProgram() {
#ifdef GRAYLARK_PROGRAM_FROM_TESTS
    // The static keeps the first result for the whole process, a null one included, and the module
    // is never freed, so spans into it stay valid.
    static HMODULE const module = [] {
        // The program's path relative to this test program's folder.
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A length of MAX_PATH means that the path was cut off.
        if (length == 0 || length >= MAX_PATH) return HMODULE{};
        std::wstring full(path, length);
        full.erase(full.find_last_of(L"\\/") + 1);
        for (char const* c = GRAYLARK_PROGRAM_FROM_TESTS; *c != 0; ++c) {
            full += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
        }
        return LoadLibraryExW(full.c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }();
    return module;
#else
    return nullptr;
#endif
}

}  // namespace graylark::testing
