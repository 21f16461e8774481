// The program's entry point: one run of the check, whose value becomes the
// process exit code.
#include <windows.h>

#include <new>

#include "check/command_line.h"
#include "check/graphics_system_info.h"
#include "check/run_check.h"
#include "check/wide_text.h"
#include "probes/system_library.h"

// The start-up's command line is not used: the tail is taken from
// GetCommandLineW by the program's own rules. The previous instance and the
// show command are ignored, since the host window is never shown.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything can load a DLL by name: the program's folder may be an
    // installer's or a Download folder, and the current directory anyone's.
    // Where the search cannot be restricted, the run goes on as before.
    graylark::RestrictDllSearch();
    // The current directory is anyone's too, and DXVK reads its dxvk.conf
    // from there; the program itself opens no file by a relative path.
    graylark::EnterSystemDirectory();
    try {
        std::u16string_view const tail =
            graylark::CommandLineTail(graylark::AsUtf16(GetCommandLineW()));
        return graylark::RunCheck(instance, tail);
    } catch (std::bad_alloc const&) {
        // Out of memory before a verdict: the run never reached the judgement.
        return graylark::DirectXNotDetected;
    }
}
