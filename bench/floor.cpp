// floor.exe: what graylark.exe /s asks of the platform, and nothing else.
//
// It makes the platform calls of the program's run in the same order and
// with the same arguments: the hidden host window, the DirectX diagnostics
// query, the Direct3D 9 probe, and the window's end. It keeps no record,
// copies and parses no text, composes no report and shows no message box.
// Timed beside graylark.exe /s, it tells what the program's own code adds
// to the platform's cost. Its exit code is 0 whatever the platform answers.
#include <windows.h>
#include <initguid.h>
#include <d3d9.h>
#include <dxdiag.h>
#include <oleauto.h>

#include "probes/present_parameters.h"

namespace {

constexpr wchar_t kClassName[] = L"GraylarkFloor";
constexpr wchar_t kWindowTitle[] = L"Norvane Graphics System Diagnostic Tool";

template <class Interface>
void Release(Interface* object) {
    if (object != nullptr) object->Release();
}

// The host window: registered and created as the program's, never shown.
HWND CreateHostWindow(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_GLOBALCLASS;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));  // none here
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                           nullptr);
}

// One GetProp, its VARIANT looked at as the query looks at it, then cleared.
void ReadProperty(IDxDiagContainer* container, wchar_t const* name, VARIANT& value) {
    if (SUCCEEDED(container->GetProp(name, &value)) && V_VT(&value) == VT_BSTR) {
        SysStringLen(V_BSTR(&value));
    }
    VariantClear(&value);
}

void QueryDiagnostics() {
    HRESULT const initialized = CoInitialize(nullptr);
    IDxDiagProvider* provider = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDxDiagProvider, reinterpret_cast<void**>(&provider)))) {
        DXDIAG_INIT_PARAMS params;
        ZeroMemory(&params, sizeof params);
        params.dwSize = sizeof params;
        params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        params.bAllowWHQLChecks = FALSE;
        params.pReserved = nullptr;
        IDxDiagContainer* root = nullptr;
        if (SUCCEEDED(provider->Initialize(&params)) &&
            SUCCEEDED(provider->GetRootContainer(&root))) {
            VARIANT value;
            IDxDiagContainer* systemInfo = nullptr;
            if (SUCCEEDED(root->GetChildContainer(L"DxDiag_SystemInfo", &systemInfo))) {
                VariantInit(&value);
                ReadProperty(systemInfo, L"dwDirectXVersionMajor", value);
                ReadProperty(systemInfo, L"dwDirectXVersionMinor", value);
                ReadProperty(systemInfo, L"szDirectXVersionLetter", value);
                Release(systemInfo);
            }
            IDxDiagContainer* displayDevices = nullptr;
            if (SUCCEEDED(root->GetChildContainer(L"DxDiag_DisplayDevices", &displayDevices))) {
                DWORD count = 0;
                IDxDiagContainer* device = nullptr;
                if (SUCCEEDED(displayDevices->GetNumberOfChildContainers(&count)) &&
                    SUCCEEDED(displayDevices->GetChildContainer(L"0", &device))) {
                    VariantInit(&value);
                    ReadProperty(device, L"szDescription", value);
                    ReadProperty(device, L"szDriverVersion", value);
                    ReadProperty(device, L"szDriverDateEnglish", value);
                    ReadProperty(device, L"szDisplayMemoryEnglish", value);
                    Release(device);
                }
                Release(displayDevices);
            }
            Release(root);
        }
        Release(provider);
    }
    if (SUCCEEDED(initialized)) CoUninitialize();
}

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT sdkVersion);

void ProbeDirect3D(HWND focusWindow) {
    HMODULE const d3d9 = LoadLibraryExW(L"d3d9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (d3d9 == nullptr) return;
    auto const create = reinterpret_cast<Direct3DCreate9Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(d3d9, "Direct3DCreate9")));
    IDirect3D9* const direct3d = create != nullptr ? create(D3D_SDK_VERSION) : nullptr;
    if (direct3d != nullptr) {
        struct Trial {
            D3DDEVTYPE type;
            DWORD behaviourFlags;
        };
        constexpr Trial kTrials[] = {
            {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
            {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
            {D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        };
        D3DCAPS9 caps;
        Trial const* answered = nullptr;
        for (Trial const& trial : kTrials) {
            if (SUCCEEDED(direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, trial.type, &caps))) {
                answered = &trial;
                break;
            }
        }
        if (answered != nullptr) {
            D3DPRESENT_PARAMETERS parameters = graylark::SmallWindowedPresentParameters();
            IDirect3DDevice9* device = nullptr;
            if (SUCCEEDED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, answered->type, focusWindow,
                                                 answered->behaviourFlags, &parameters, &device))) {
                IDirect3DQuery9* query = nullptr;
                if (SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query))) {
                    Release(query);
                }
                Release(device);
            }
        }
        Release(direct3d);
    }
    FreeLibrary(d3d9);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HWND const window = CreateHostWindow(instance);
    if (window == nullptr) return 0;
    QueryDiagnostics();
    ProbeDirect3D(window);
    DestroyWindow(window);
    UnregisterClassW(kClassName, instance);
    return 0;
}
