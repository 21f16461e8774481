// The hidden host window: it owns the message box and is the Direct3D focus
// window. It is never shown and has no window procedure of its own.
#include <windows.h>

#include "check/ports.h"
#include "check/string_ids.h"

namespace graylark {
namespace {

constexpr wchar_t kClassName[] = L"Graylark";
constexpr wchar_t kWindowTitle[] = L"Norvane Graphics System Diagnostic Tool";

}  // namespace

HWND CreateHostWindow(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_GLOBALCLASS;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;

    // Not examined: when registration fails, so does the creation below.
    RegisterClassW(&windowClass);

    // When creation fails the class stays registered; it goes with the process.
    return CreateWindowExW(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                           nullptr);
}

void DestroyHostWindow(HINSTANCE instance, HWND window) {
    // Neither result changes anything for the run.
    DestroyWindow(window);
    UnregisterClassW(kClassName, instance);
}

}  // namespace graylark
