// The present parameters of the Direct3D 9 probe's device, in a header of
// their own so that the floor (bench/floor.cpp), which asks the platform what
// the program asks, and the probe's tests use the probe's own.
#pragma once

#include <d3d9.h>

namespace graylark {

// The present parameters of the device that the probe creates: a 256 x 256
// windowed swap chain with a depth-stencil buffer, cleared in full first,
// padding included; the focus window serves as the device window.
inline D3DPRESENT_PARAMETERS SmallWindowedPresentParameters() {
    D3DPRESENT_PARAMETERS parameters;
    ZeroMemory(&parameters, sizeof parameters);
    parameters.BackBufferWidth = 256;
    parameters.BackBufferHeight = 256;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 0;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = nullptr;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

}  // namespace graylark
