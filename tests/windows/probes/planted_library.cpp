// A library that the loading tests place beside the test program, where the
// ordinary DLL search finds it first and the system-directory search never may.
#include <windows.h>

extern "C" __declspec(dllexport) int GraylarkPlantedMarker() { return 1; }
