// Console output of the harness's tools: UTF-8, byte for byte, no CR/LF
// translation, so that a driver script can compare it with diff.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace tool {

inline void UseBinaryStdout() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// A text made safe for one output line: every control character other than
// the line feed is shown as an escape, so that a stray CR or tab is visible.
inline std::wstring Escaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\') {
            out += L"\\\\";
        } else if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\t') {
            out += L"\\t";
        } else if (c < 32 && c != L'\n') {
            wchar_t buf[8];
            swprintf(buf, 8, L"\\x%02X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

inline void Out(const std::string& bytes) {
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

inline void Out(const std::wstring& text) { Out(Utf8(text)); }

inline void Err(const std::wstring& text) {
    std::string bytes = Utf8(text);
    fwrite(bytes.data(), 1, bytes.size(), stderr);
    fflush(stderr);
}

}  // namespace tool
