// The custom action's whole run, over the operations of action_ports.h.
#pragma once

#include <cstdint>

#include "msi_action/action_ports.h"

namespace graylark::msi {

// Runs graylark.exe from the package's Binary table (GRAYLARK_BINARY, else
// GraylarkExe) with GRAYLARK_SWITCH (/s or /p) and stores its verdict, a
// signed decimal, in GRAYLARK_RESULT: kErrorSuccess. Whatever keeps it from
// reading a verdict gives kErrorInstallFailure after a log line saying what
// it was, and GRAYLARK_RESULT is then never set.
std::uint32_t RelayVerdict(MSIHANDLE session);

}  // namespace graylark::msi
