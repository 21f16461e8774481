// At the Windows edge, wchar_t is a UTF-16 code unit: the program's texts
// pass to and from the wide API here, and nowhere else, without conversion.
#pragma once

#if defined(_WIN32)

#include <string>
#include <string_view>
#include <cwchar>

namespace graylark {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t is one UTF-16 code unit");

inline wchar_t const* AsWide(std::u16string const& text) {
    return reinterpret_cast<wchar_t const*>(text.c_str());
}

// For the calls that write into the text (a buffer that the API fills) or
// take a writable one (CreateProcessW's command line).
inline wchar_t* AsMutableWide(std::u16string& text) {
    return reinterpret_cast<wchar_t*>(text.data());
}

inline std::u16string_view AsUtf16(wchar_t const* text, std::size_t length) {
    return {reinterpret_cast<char16_t const*>(text), length};
}

inline std::u16string_view AsUtf16(wchar_t const* text) {
    return text == nullptr ? std::u16string_view() : AsUtf16(text, std::wcslen(text));
}

}  // namespace graylark

#endif
