// A fake DirectX diagnostics provider for the query's tests: the provider, a
// tree of four containers whose every answer a test can change, and a class
// factory registered for CLSID_DxDiagProvider, so that the real
// CoCreateInstance hands the fake to the query. Every call that reaches a
// fake, every first and last reference to one, and the query's own COM
// initialisation are written, in order, into one log.
#pragma once

#include <windows.h>

#include <dxdiag.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/graphics_system_info.h"

namespace graylark {

using CallLog = std::vector<std::string>;

// The references that one fake hands out and takes back. The first and the
// last are logged as "acquire <name>" and "release <name>".
class References {
public:
    References(std::string name, CallLog& log) : name_(std::move(name)), log_(log) {}

    ULONG AddRef();
    ULONG Release();

    LONG held() const { return held_; }
    LONG addRefs() const { return addRefs_; }
    LONG releases() const { return releases_; }
    std::string const& name() const { return name_; }

private:
    std::string name_;
    CallLog& log_;
    LONG held_ = 0;
    LONG addRefs_ = 0;
    LONG releases_ = 0;
};

// An object that a property can carry as VT_UNKNOWN: only VariantClear
// releases it, so its references show whether the VARIANT was cleared.
class FakeUnknown final : public IUnknown {
public:
    explicit FakeUnknown(CallLog& log) : references("lent object", log) {}
    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
    ULONG WINAPI AddRef() override { return references.AddRef(); }
    ULONG WINAPI Release() override { return references.Release(); }
    References references;
};

// What GetProp answers for one property.
struct FakeProperty {
    HRESULT result = S_OK;
    VARTYPE type = VT_EMPTY;
    std::uint32_t number = 0;  // VT_UI4 and VT_I4
    std::wstring text{};       // VT_BSTR; may hold NULs
    bool nullText = false;     // VT_BSTR with a null BSTR

    static FakeProperty Number(std::uint32_t value) { return {.type = VT_UI4, .number = value}; }
    static FakeProperty SignedNumber(std::int32_t value) {
        return {.type = VT_I4, .number = static_cast<std::uint32_t>(value)};
    }
    static FakeProperty Text(std::wstring value) {
        return {.type = VT_BSTR, .text = std::move(value)};
    }
    static FakeProperty NullText() { return {.type = VT_BSTR, .nullText = true}; }
    // The lent object, VT_UNKNOWN.
    static FakeProperty Object() { return {.type = VT_UNKNOWN}; }
    // A failed call that still leaves the lent object in the VARIANT.
    static FakeProperty Failing() { return {.result = E_FAIL, .type = VT_UNKNOWN}; }
};

class FakeContainer final : public IDxDiagContainer {
public:
    FakeContainer(std::wstring name, CallLog& log, FakeUnknown& lent);

    std::wstring const name;
    HRESULT openResult = S_OK;  // what the parent answers when asked for this container
    HRESULT countResult = S_OK;
    DWORD reportedCount = 0;
    std::vector<FakeContainer*> children;
    std::map<std::wstring, FakeProperty> properties;
    References references;
    int uncleanVariants = 0;  // GetProp calls that found the VARIANT not empty

    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
    ULONG WINAPI AddRef() override { return references.AddRef(); }
    ULONG WINAPI Release() override { return references.Release(); }
    HRESULT WINAPI GetNumberOfChildContainers(DWORD* count) override;
    HRESULT WINAPI EnumChildContainerNames(DWORD, LPWSTR, DWORD) override {
        return Unused("EnumChildContainerNames");
    }
    HRESULT WINAPI GetChildContainer(LPCWSTR childName, IDxDiagContainer** child) override;
    HRESULT WINAPI GetNumberOfProps(DWORD*) override { return Unused("GetNumberOfProps"); }
    HRESULT WINAPI EnumPropNames(DWORD, LPWSTR, DWORD) override { return Unused("EnumPropNames"); }
    HRESULT WINAPI GetProp(LPCWSTR propertyName, VARIANT* value) override;

private:
    HRESULT Unused(char const* method);
    CallLog& log_;
    FakeUnknown& lent_;
};

class FakeProvider final : public IDxDiagProvider {
public:
    FakeProvider(CallLog& log, FakeContainer& root)
        : references("provider", log), log_(log), root_(root) {}

    HRESULT initializeResult = S_OK;
    HRESULT rootResult = S_OK;
    DXDIAG_INIT_PARAMS initParams{};         // a byte copy of what Initialize was given
    std::function<void()> duringInitialize;  // called inside Initialize, when set
    References references;

    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
    ULONG WINAPI AddRef() override { return references.AddRef(); }
    ULONG WINAPI Release() override { return references.Release(); }
    HRESULT WINAPI Initialize(DXDIAG_INIT_PARAMS* params) override;
    HRESULT WINAPI GetRootContainer(IDxDiagContainer** root) override;

private:
    CallLog& log_;
    FakeContainer& root_;
};

// The class object that COM asks for a new provider.
class FakeProviderFactory final : public IClassFactory {
public:
    FakeProviderFactory(CallLog& log, FakeProvider& provider) : log_(log), provider_(provider) {}

    HRESULT createResult = S_OK;
    IUnknown* outer = nullptr;
    IID iid{};

    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
    ULONG WINAPI AddRef() override {
        return 2;
    }  // lives as long as the test; COM's references don't count
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateInstance(IUnknown* outerObject, REFIID requested, void** object) override;
    HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

private:
    CallLog& log_;
    FakeProvider& provider_;
};

// Logs the COM initialisation of the thread it is registered on.
class ComInitializeSpy final : public IInitializeSpy {
public:
    explicit ComInitializeSpy(CallLog& log) : log_(log) {}

    std::vector<HRESULT> initializeResults;

    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI PreInitialize(DWORD, DWORD) override { return S_OK; }
    HRESULT WINAPI PostInitialize(HRESULT result, DWORD, DWORD) override;
    HRESULT WINAPI PreUninitialize(DWORD) override;
    HRESULT WINAPI PostUninitialize(DWORD) override { return S_OK; }

private:
    CallLog& log_;
};

// The values that the complete fake tree serves.
inline constexpr std::uint32_t kServedMajor = 9;
inline constexpr std::uint32_t kServedMinor = 0;
inline constexpr char16_t kServedLetter = u'c';
inline constexpr char16_t kServedDescription[] = u"Graylark Fake Adapter";
inline constexpr char16_t kServedDriverVersion[] = u"31.0.15.3623";
inline constexpr char16_t kServedDriverDate[] = u"4/14/2023 02:00:00";
inline constexpr char16_t kServedMemory[] = u"256.0 MB";
inline constexpr std::uint32_t kServedMemoryBytes = 268435456;

// A machine with DirectX 9.0c and one display device, every answer a success
// until a test changes it.
struct FakeDiagnostics {
    FakeDiagnostics();
    FakeDiagnostics(FakeDiagnostics const&) = delete;
    FakeDiagnostics& operator=(FakeDiagnostics const&) = delete;

    // Every object with counted references.
    std::vector<References const*> AllReferences() const;
    int UncleanVariants() const;

    CallLog log;
    FakeUnknown lent{log};
    FakeContainer root{L"root", log, lent};
    FakeContainer systemInfo{L"DxDiag_SystemInfo", log, lent};
    FakeContainer displayDevices{L"DxDiag_DisplayDevices", log, lent};
    FakeContainer device{L"0", log, lent};
    FakeProvider provider{log, root};
    FakeProviderFactory factory{log, provider};
    ComInitializeSpy spy{log};
};

// What became of a query that ran on a thread of its own.
struct QueryRun {
    HRESULT result = E_UNEXPECTED;
    HRESULT setupResult = E_UNEXPECTED;     // initialising COM and registering the fakes
    HRESULT apartmentAfter = E_UNEXPECTED;  // CoGetApartmentType on the thread after the query
    APTTYPE apartmentTypeAfter = APTTYPE_CURRENT;
};

// Runs QueryDxDiagInfo(info) on a new thread that is in the apartment given
// by coInit, with the fake provider registered in it and the spy watching.
QueryRun RunQueryWithFakes(FakeDiagnostics& fake, GraphicsSystemInfo& info, DWORD coInit);

}  // namespace graylark
