// The program's run: started from its copy, waited for, its exit code read.
#include <windows.h>

#include "check/wide_text.h"
#include "msi_action/action_ports.h"
#include "msi_action/scoped_handle.h"

namespace graylark::msi {

ProgramEnd StartAndAwait(std::u16string const& path, std::u16string commandLine,
                         std::u16string const& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // No handle of the installer's is inherited; the program starts in its folder.
    if (!CreateProcessW(AsWide(path), AsMutableWide(commandLine), nullptr, nullptr, FALSE, 0,
                        nullptr, AsWide(folder), &startup, &started)) {
        return {ProgramEnd::Step::NotStarted, GetLastError(), 0};
    }
    ScopedHandle const process(started.hProcess);
    ScopedHandle const thread(started.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.Get(), &exitCode)) {
        return {ProgramEnd::Step::NotAwaited, GetLastError(), 0};
    }
    return {ProgramEnd::Step::Ended, ERROR_SUCCESS, exitCode};
}

}  // namespace graylark::msi
