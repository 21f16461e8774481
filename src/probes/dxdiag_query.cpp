// QueryDxDiagInfo: the DirectX version and the first display device, read from
// the DirectX diagnostics provider.
//
// Error handling, the same for every call: a FAILED() HRESULT returns from the
// function that made the call, and the scoped holders release what had been
// obtained. No failure is fatal; it only leaves fields of the record unread.

// The one translation unit that defines the DxDiag GUIDs: MinGW's import
// libraries do not carry them.
#include <initguid.h>

#include <dxdiag.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <string>

#include "check/memory_size.h"
#include "check/ports.h"
#include "check/wide_text.h"
#include "probes/scoped_com.h"
#include "probes/system_library.h"

namespace graylark {
namespace {

using Microsoft::WRL::ComPtr;

// Reads the properties of one container through one VARIANT, which is cleared
// after every read, whatever the read gave.
class PropertyReader {
public:
    explicit PropertyReader(IDxDiagContainer* container) : container_(container) {
        VariantInit(&value_);
    }
    PropertyReader(PropertyReader const&) = delete;
    PropertyReader& operator=(PropertyReader const&) = delete;

    // The value of a VT_UI4 property.
    std::optional<std::uint32_t> ReadNumber(wchar_t const* name) {
        std::optional<std::uint32_t> number;
        if (SUCCEEDED(container_->GetProp(name, &value_)) && V_VT(&value_) == VT_UI4) {
            number = V_UI4(&value_);
        }
        VariantClear(&value_);
        return number;
    }

    // A copy of a VT_BSTR property of non-zero length, up to its first NUL.
    std::optional<std::u16string> ReadText(wchar_t const* name) {
        std::optional<std::u16string> text;
        if (SUCCEEDED(container_->GetProp(name, &value_)) && V_VT(&value_) == VT_BSTR &&
            SysStringLen(V_BSTR(&value_)) > 0) {
            text.emplace(AsUtf16(V_BSTR(&value_)));
        }
        VariantClear(&value_);
        return text;
    }

private:
    IDxDiagContainer* container_;
    VARIANT value_;
};

// The version from "DxDiag_SystemInfo"; true when major, minor and letter
// were all read. Each part that was read is stored, whatever the others gave.
bool ReadDirectXVersion(IDxDiagContainer* root, GraphicsSystemInfo& info) {
    ComPtr<IDxDiagContainer> systemInfo;
    if (FAILED(root->GetChildContainer(L"DxDiag_SystemInfo", systemInfo.GetAddressOf()))) {
        return false;
    }

    PropertyReader properties(systemInfo.Get());
    std::optional<std::uint32_t> const major = properties.ReadNumber(L"dwDirectXVersionMajor");
    std::optional<std::uint32_t> const minor = properties.ReadNumber(L"dwDirectXVersionMinor");
    std::optional<std::u16string> const letter = properties.ReadText(L"szDirectXVersionLetter");

    if (major) info.directXMajor = *major;
    if (minor) info.directXMinor = *minor;
    // The first code unit; NUL when the text begins with one.
    if (letter) info.directXLetter = (*letter)[0];
    return major && minor && letter;
}

// The four texts of the first display device, container "0" under
// "DxDiag_DisplayDevices", and the display memory in bytes.
void ReadFirstDisplayDevice(IDxDiagContainer* root, GraphicsSystemInfo& info) {
    ComPtr<IDxDiagContainer> displayDevices;
    if (FAILED(root->GetChildContainer(L"DxDiag_DisplayDevices", displayDevices.GetAddressOf()))) {
        return;
    }

    // The call must answer, but its count is not trusted: "0" is asked for
    // even when the count says there is no device.
    DWORD deviceCount = 0;
    if (FAILED(displayDevices->GetNumberOfChildContainers(&deviceCount))) return;

    ComPtr<IDxDiagContainer> device;
    if (FAILED(displayDevices->GetChildContainer(L"0", device.GetAddressOf()))) return;

    PropertyReader properties(device.Get());
    if (auto text = properties.ReadText(L"szDescription")) StoreText(info.description, *text);
    if (auto text = properties.ReadText(L"szDriverVersion")) StoreText(info.driverVersion, *text);
    if (auto text = properties.ReadText(L"szDriverDateEnglish")) StoreText(info.driverDate, *text);
    if (auto text = properties.ReadText(L"szDisplayMemoryEnglish")) {
        StoreText(info.memoryText, *text);
        info.memoryBytes = ParseMemorySize(*text);
    }
}

// Wine's delay loads do not follow the process's restricted DLL search: they
// search the program's folder first (shell/message_box.cpp holds msimg32.dll
// for the same reason). Under Wine 10 the provider's codec enumeration loads
// ir50_32.dll, which delay-loads winegstreamer.dll, which delay-loads mf.dll.
// Held from the system directory for the provider's life, each is found
// loaded and never searched for. Windows has no winegstreamer.dll: there
// nothing is held, and its own mf.dll, which only Wine's winegstreamer.dll
// asks for here, is not loaded.
class ProviderLibraries {
public:
    ProviderLibraries() {
        if (gstreamer_.Held()) mediaFoundation_.emplace(L"mf.dll");
    }

private:
    SystemLibrary gstreamer_{L"winegstreamer.dll"};
    std::optional<SystemLibrary> mediaFoundation_;
};

// Everything that needs the provider; true when the whole version was read.
bool ReadDiagnostics(GraphicsSystemInfo& info) {
    // Declared first, so released after the provider.
    ProviderLibraries const libraries;
    ComPtr<IDxDiagProvider> provider;
    if (FAILED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDxDiagProvider,
                                reinterpret_cast<void**>(provider.GetAddressOf())))) {
        return false;
    }

    DXDIAG_INIT_PARAMS params;
    ZeroMemory(&params, sizeof params);
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    params.bAllowWHQLChecks = FALSE;  // the WHQL checks may go to the network and take long
    params.pReserved = nullptr;
    if (FAILED(provider->Initialize(&params))) return false;

    ComPtr<IDxDiagContainer> root;
    if (FAILED(provider->GetRootContainer(root.GetAddressOf()))) return false;

    bool const versionRead = ReadDirectXVersion(root.Get(), info);
    ReadFirstDisplayDevice(root.Get(), info);
    return versionRead;
}

}  // namespace

HRESULT QueryDxDiagInfo(GraphicsSystemInfo& info) {
    info.memoryBytes = 0;  // stays 0 unless the memory text is read
    ScopedComInitialize com;
    return ReadDiagnostics(info) ? S_OK : E_FAIL;
}

}  // namespace graylark
