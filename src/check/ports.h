// The operations through which the run reaches the platform. Each is defined
// once per platform: by the Windows adapters in the program, by fakes in the
// tests. LoadTableString is declared with the string table.
#pragma once

#include <string>

#include "graphics_system_info.h"
#include "platform_types.h"

namespace graylark {

enum class MessageKind { Error, Warning, Information };

// The hidden window that owns the message box and is the Direct3D focus
// window; null when it cannot be created.
HWND CreateHostWindow(HINSTANCE instance);

// Destroys the host window and unregisters its class.
void DestroyHostWindow(HINSTANCE instance, HWND window);

// Reads the DirectX version and the first display device into info. A success
// only when the major, minor and letter of the version were all read.
HRESULT QueryDxDiagInfo(GraphicsSystemInfo& info);

// Probes Direct3D 9 with focusWindow; the bits of the unmet Direct3D
// requirements (never LowGraphicsMemory).
CheckCode ProbeDirect3D(GraphicsSystemInfo& info, HWND focusWindow);

// Shows text in a modal message box; true only when askYesNo was set and the
// user chose Yes.
bool ShowMessage(HWND owner, std::u16string const& text, std::u16string const& caption,
                 MessageKind kind, bool askYesNo);

}  // namespace graylark
