// dxdiag_dump.exe: prints what the DirectX diagnostics provider reports, so
// that a test can build the report it expects from the same platform facts.
//
// Output, one "name=value" per line, for each property that the provider
// gives as a number or a non-empty text; a property that it does not give is
// left out. The first line is "provider=ok" or "provider=failed:0x<HRESULT>";
// the last is "end=ok", written when the work is done: Wine may still lose
// the process's status in its teardown after that, so a reader judges the
// output by this line.
#include <windows.h>
#include <initguid.h>
#include <dxdiag.h>
#include <oleauto.h>

#include <string>

#include "tool_output.h"

namespace {

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

std::wstring Hex(HRESULT hr) {
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

void PrintProp(IDxDiagContainer* container, const wchar_t* name, std::wstring& out) {
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(container->GetProp(name, &v))) {
        if (v.vt == VT_UI4) {
            out += std::wstring(name) + L"=" + std::to_wstring(v.ulVal) + L"\n";
        } else if (v.vt == VT_BSTR && SysStringLen(v.bstrVal) > 0) {
            out += std::wstring(name) + L"=" + tool::Escaped(v.bstrVal) + L"\n";
        }
    }
    VariantClear(&v);
}

std::wstring Dump() {
    Released<IDxDiagProvider> provider;
    HRESULT hr = CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDxDiagProvider, reinterpret_cast<void**>(&provider.p));
    if (FAILED(hr)) return L"provider=failed:" + Hex(hr) + L"\n";
    DXDIAG_INIT_PARAMS params = {};
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    params.bAllowWHQLChecks = FALSE;
    if (FAILED(hr = provider.p->Initialize(&params))) return L"provider=failed:" + Hex(hr) + L"\n";
    Released<IDxDiagContainer> root;
    if (FAILED(hr = provider.p->GetRootContainer(&root.p))) {
        return L"provider=failed:" + Hex(hr) + L"\n";
    }
    std::wstring out = L"provider=ok\n";
    {
        Released<IDxDiagContainer> system;
        if (SUCCEEDED(root.p->GetChildContainer(L"DxDiag_SystemInfo", &system.p))) {
            for (const wchar_t* name :
                 {L"dwDirectXVersionMajor", L"dwDirectXVersionMinor", L"szDirectXVersionLetter"}) {
                PrintProp(system.p, name, out);
            }
        }
    }
    Released<IDxDiagContainer> devices;
    Released<IDxDiagContainer> first;
    if (SUCCEEDED(root.p->GetChildContainer(L"DxDiag_DisplayDevices", &devices.p)) &&
        SUCCEEDED(devices.p->GetChildContainer(L"0", &first.p))) {
        for (const wchar_t* name : {L"szDescription", L"szDriverVersion", L"szDriverDateEnglish",
                                    L"szDisplayMemoryEnglish"}) {
            PrintProp(first.p, name, out);
        }
    }
    return out;
}

}  // namespace

int wmain() {
    tool::UseBinaryStdout();
    HRESULT init = CoInitialize(nullptr);
    tool::Out(Dump());
    if (SUCCEEDED(init)) CoUninitialize();
    tool::Out(std::wstring(L"end=ok\n"));
    fflush(stdout);
    // Ends without the DLLs' detach: under load, the 32-bit DXVK's detach can
    // get the process killed after its work is done, and its status is lost.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
