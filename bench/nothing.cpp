// nothing.exe: returns 0 at once. Timed beside the others, it is what Wine
// and the C runtime cost to start and end a Windows program.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
