// ProbeDirect3D: what Direct3D 9 can do on the default adapter, and whether a
// small windowed device and an occlusion query can really be created on it.
//
// Error handling, the same for every call: a FAILED() HRESULT adds its bit of
// the check code and returns, and the scoped holders release what had been
// obtained, in the reverse order.

#include "probes/direct3d_probe.h"

#include <wrl/client.h>

#include "check/ports.h"
#include "probes/present_parameters.h"
#include "probes/system_library.h"

namespace graylark {
namespace {

using Microsoft::WRL::ComPtr;

// A device type, the bits that record the types tried before it in vain, and
// the behaviour flags its device is created with. The flags follow from the
// type alone, not from what its capabilities report.
struct DeviceTypeTrial {
    D3DDEVTYPE type;
    CheckCode typesMissing;
    DWORD behaviourFlags;
};

constexpr DeviceTypeTrial kDeviceTypeTrials[] = {
    {D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
    {D3DDEVTYPE_REF, NoHalDevice, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_SW, NoHalDevice | NoReferenceDevice, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
};

constexpr CheckCode kNoDeviceType = NoHalDevice | NoReferenceDevice | NoSoftwareDevice;

// The first device type whose capabilities can be read, with them in caps;
// null when none answers.
DeviceTypeTrial const* FindAnsweringDeviceType(IDirect3D9* direct3d, D3DCAPS9& caps) {
    for (DeviceTypeTrial const& trial : kDeviceTypeTrials) {
        if (SUCCEEDED(direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, trial.type, &caps))) {
            return &trial;
        }
    }
    return nullptr;
}

// Records the shader versions, pure device and hardware T&L in info; the bits
// of those that fall short.
CheckCode JudgeCapabilities(D3DCAPS9 const& caps, GraphicsSystemInfo& info) {
    CheckCode bits = 0;

    info.vertexShaderVersion = caps.VertexShaderVersion;
    if (caps.VertexShaderVersion < kVertexShader30) bits |= VertexShaderBelow30;

    info.pixelShaderVersion = caps.PixelShaderVersion;
    if (caps.PixelShaderVersion < kPixelShader30) bits |= PixelShaderBelow30;

    bool const pureDevice = (caps.DevCaps & D3DDEVCAPS_PUREDEVICE) != 0;
    info.pureDevice = pureDevice ? TristateYes : TristateNo;
    if (!pureDevice) bits |= NoPureDevice;

    bool const hardwareTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    info.hardwareTnL = hardwareTnL ? TristateYes : TristateNo;
    if (!hardwareTnL) bits |= NoHardwareTnL;

    return bits;
}

}  // namespace

CheckCode ProbeDirect3DWith(Direct3DCreate9Function create, GraphicsSystemInfo& info,
                            HWND focusWindow) {
    // MinGW's ComPtr::Attach adds a reference of its own; the runtime's one is
    // adopted by writing it into the holder.
    ComPtr<IDirect3D9> direct3d;
    *direct3d.GetAddressOf() = create(D3D_SDK_VERSION);
    if (!direct3d) return NoDirect3D;

    D3DCAPS9 caps;
    DeviceTypeTrial const* const deviceType = FindAnsweringDeviceType(direct3d.Get(), caps);
    if (deviceType == nullptr) return kNoDeviceType;

    CheckCode const bits = deviceType->typesMissing | JudgeCapabilities(caps, info);

    D3DPRESENT_PARAMETERS presentParameters = SmallWindowedPresentParameters();
    ComPtr<IDirect3DDevice9> device;
    if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, deviceType->type, focusWindow,
                                      deviceType->behaviourFlags, &presentParameters,
                                      device.GetAddressOf()))) {
        return bits | DeviceCreateFailed;
    }

    // Created only to show that it can be: never issued, nothing is drawn.
    ComPtr<IDirect3DQuery9> occlusionQuery;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, occlusionQuery.GetAddressOf()))) {
        return bits | NoOcclusionQuery;
    }
    info.occlusionQuery = TristateYes;
    return bits;
}

CheckCode ProbeDirect3D(GraphicsSystemInfo& info, HWND focusWindow) {
    // Loaded at run time rather than imported: a missing runtime is then one
    // more unmet requirement, reported like a runtime that gives no object.
    SystemLibrary d3d9(L"d3d9.dll");
    auto const create = d3d9.Find<Direct3DCreate9Function>("Direct3DCreate9");
    if (create == nullptr) return NoDirect3D;
    return ProbeDirect3DWith(create, info, focusWindow);
}

}  // namespace graylark
