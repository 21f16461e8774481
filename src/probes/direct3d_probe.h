// The Direct3D 9 probe, taking the runtime's entry point as an argument: the
// port ProbeDirect3D gives it Direct3DCreate9 from the system's d3d9.dll, and
// tests give it fakes.
#pragma once

#include <d3d9.h>

#include "check/graphics_system_info.h"

namespace graylark {

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT sdkVersion);

// Creates the runtime object with create, finds the first device type that
// answers, records its capabilities in info, creates a small windowed device
// with focusWindow and an occlusion query on it, and releases them all.
// Returns the bits of the unmet Direct3D requirements.
CheckCode ProbeDirect3DWith(Direct3DCreate9Function create, GraphicsSystemInfo& info,
                            HWND focusWindow);

}  // namespace graylark
