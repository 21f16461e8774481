// The verdict's message box.
#pragma once

#include <windows.h>

#include "check/ports.h"

namespace graylark {

// The MessageBoxW flags for a kind of message: its icon, and Yes and No when
// an answer is asked for, else the single OK button. Nothing else is added.
UINT MessageBoxFlags(MessageKind kind, bool askYesNo);

}  // namespace graylark
