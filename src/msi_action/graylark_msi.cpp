// The Windows Installer custom action: runs graylark.exe, carried in the
// package's Binary table, and stores its verdict in GRAYLARK_RESULT, so that
// a package can branch on it. An exe action can only pass or fail.
//
// The run (relay_verdict.cpp) is portable and reaches Windows through the
// operations of action_ports.h: the installer session (installer_session.cpp),
// the private folder under the user's temp folder that only the token's user
// can reach (private_folder.cpp), and the program's run (program_run.cpp).
// What the action does is written into the installer's log, each line after
// "Graylark: ".
//
// It fails closed: whatever keeps it from reading one of the program's own
// verdicts fails the install with ERROR_INSTALL_FAILURE, and GRAYLARK_RESULT
// is then never set.
#include <windows.h>
#include <msi.h>

#include <new>

#include "msi_action/action_rules.h"
#include "msi_action/relay_verdict.h"

namespace graylark::msi {

static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorNoMoreItems == ERROR_NO_MORE_ITEMS &&
                  kErrorInstallFailure == ERROR_INSTALL_FAILURE,
              "the portable run's error codes are Windows' own");
static_assert(kLongestApplicationPath == MAX_PATH - 1, "CreateProcess's limit");

}  // namespace graylark::msi

extern "C" UINT __stdcall RunGraylark(MSIHANDLE install) {
    try {
        return graylark::msi::RelayVerdict(install);
    } catch (std::bad_alloc const&) {
        // What the run made is gone with its holders; nothing was read.
        return ERROR_INSTALL_FAILURE;
    }
}
