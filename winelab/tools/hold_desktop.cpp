// hold_desktop.exe: keeps Wine's desktop open for a whole test session.
//
// Wine closes its desktop (explorer.exe /desktop) a moment after the last
// process that uses it has ended, and the next program that makes a window
// starts it again. Between two cases that costs a restart, and a desktop
// started by a program under test belongs to that program's job and is
// ended with it. Started once by each Wine session (winelab/session.py),
// this program uses the desktop until the session ends it, so the desktop is
// started once, outside every case.
//
// Once it holds the desktop it creates the file that the environment
// variable HOLD_DESKTOP_READY names: the session waits for that file, and a
// holder that ends without it is an error of the session.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (GetDesktopWindow() == nullptr) return 1;
    wchar_t ready[MAX_PATH];
    DWORD const length = GetEnvironmentVariableW(L"HOLD_DESKTOP_READY", ready, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        HANDLE const file = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(file);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
