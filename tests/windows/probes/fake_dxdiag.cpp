/*
 * Serves prepared DirectX diagnostics through COM and runs the query against them.
 * RunQueryWithFakes starts a thread that initialises COM, registers the factory and the spy, calls
 * QueryDxDiagInfo and then undoes the set-up. Calls pass from the factory to the provider, on to
 * the root container and down the children by name, until GetProp fills a VARIANT. The fakes write
 * to one shared log, so the order of its entries is the order of events. They refer to each other
 * without owning, so the FakeDiagnostics must outlive every reference to them.
 */
#include "fake_dxdiag.h"

#include <oleauto.h>

#include <cstring>
#include <thread>

#include "check/ports.h"

namespace graylark {
namespace {

// Cuts each wchar_t to a char, which keeps ASCII names intact; other characters may change in the
// log.
std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

// QueryInterface for a fake that answers to IUnknown and one interface.
template <class Interface>
HRESULT AnswerFor(Interface* self, REFIID own, REFIID asked, void** object) {
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, own)) {
        // The reference belongs to the caller. Each fake derives from a single interface, so its
        // own address serves as the interface pointer.
        self->AddRef();
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

ULONG References::AddRef() {
    ++addRefs_;
    // Only the step from 0 to 1 is logged: counts of 0, 1, 2, 1, 0 give one "acquire" and one
    // "release". A fake taken up again later is logged again.
    if (held_++ == 0) log_.push_back("acquire " + name_);
    return static_cast<ULONG>(held_);
}

ULONG References::Release() {
    ++releases_;
    if (--held_ == 0) log_.push_back("release " + name_);
    return static_cast<ULONG>(held_);
}

HRESULT FakeUnknown::QueryInterface(REFIID iid, void** object) {
    return AnswerFor(this, IID_IUnknown, iid, object);
}

// The name member is declared before references and so is set first. Narrow must read the member,
// as containerName has been moved from by then.
FakeContainer::FakeContainer(std::wstring containerName, CallLog& log, FakeUnknown& lent)
    : name(std::move(containerName)), references(Narrow(name), log), log_(log), lent_(lent) {}

HRESULT FakeContainer::QueryInterface(REFIID iid, void** object) {
    return AnswerFor(this, IID_IDxDiagContainer, iid, object);
}

HRESULT FakeContainer::Unused(char const* method) {
    log_.push_back(Narrow(name) + "." + method + " (not expected)");
    return E_NOTIMPL;
}

HRESULT FakeContainer::GetNumberOfChildContainers(DWORD* count) {
    log_.push_back(Narrow(name) + ".GetNumberOfChildContainers");
    if (FAILED(countResult)) return countResult;
    *count = reportedCount;
    return countResult;
}

HRESULT FakeContainer::GetChildContainer(LPCWSTR childName, IDxDiagContainer** child) {
    log_.push_back(Narrow(name) + ".GetChildContainer(" + Narrow(childName) + ")");
    for (FakeContainer* candidate : children) {
        if (candidate->name != childName) continue;
        // The child's own openResult decides. A failure takes no reference and leaves the out
        // pointer untouched.
        if (FAILED(candidate->openResult)) return candidate->openResult;
        candidate->AddRef();
        *child = candidate;
        return candidate->openResult;
    }
    return E_INVALIDARG;
}

HRESULT FakeContainer::GetProp(LPCWSTR propertyName, VARIANT* value) {
    log_.push_back(Narrow(name) + ".GetProp(" + Narrow(propertyName) + ")");
    // The value is overwritten below without VariantClear, so whatever the VARIANT still owned
    // would leak. The call is counted, not refused.
    if (V_VT(value) != VT_EMPTY) ++uncleanVariants;
    auto const found = properties.find(propertyName);
    if (found == properties.end()) return E_INVALIDARG;

    // The property's result is not looked at until the return, so a failing property still fills
    // the VARIANT.
    FakeProperty const& property = found->second;
    V_VT(value) = property.type;
    switch (property.type) {
        case VT_UI4: V_UI4(value) = property.number; break;
        // The cast restores the sign: SignedNumber(-1) is stored as 0xFFFFFFFF and comes out as
        // -1.
        case VT_I4: V_I4(value) = static_cast<LONG>(property.number); break;
        case VT_BSTR:
            // Passing the length keeps NULs inside the text. The new BSTR belongs to the VARIANT,
            // and VariantClear frees it.
            V_BSTR(value) = property.nullText
                                ? nullptr
                                : SysAllocStringLen(property.text.data(),
                                                    static_cast<UINT>(property.text.size()));
            break;
        case VT_UNKNOWN:
            // This reference belongs to the VARIANT.
            lent_.AddRef();
            V_UNKNOWN(value) = &lent_;
            break;
        default: break;
    }
    return property.result;
}

HRESULT FakeProvider::QueryInterface(REFIID iid, void** object) {
    return AnswerFor(this, IID_IDxDiagProvider, iid, object);
}

HRESULT FakeProvider::Initialize(DXDIAG_INIT_PARAMS* params) {
    log_.push_back("provider.Initialize");
    std::memcpy(&initParams, params, sizeof initParams);
    // Runs on the query's thread, after the parameters are copied and before the result is read,
    // so the hook can inspect the one and still change the other.
    if (duringInitialize) duringInitialize();
    return initializeResult;
}

HRESULT FakeProvider::GetRootContainer(IDxDiagContainer** root) {
    log_.push_back("provider.GetRootContainer");
    if (FAILED(rootResult)) return rootResult;
    root_.AddRef();
    *root = &root_;
    return rootResult;
}

HRESULT FakeProviderFactory::QueryInterface(REFIID asked, void** object) {
    return AnswerFor(this, IID_IClassFactory, asked, object);
}

HRESULT FakeProviderFactory::CreateInstance(IUnknown* outerObject, REFIID requested,
                                            void** object) {
    log_.push_back("factory.CreateInstance");
    outer = outerObject;
    iid = requested;
    *object = nullptr;
    if (FAILED(createResult)) return createResult;
    // Each creation gives the same provider. QueryInterface takes the caller's reference, or
    // refuses an unknown interface with a null pointer.
    return provider_.QueryInterface(requested, object);
}

HRESULT ComInitializeSpy::QueryInterface(REFIID iid, void** object) {
    return AnswerFor(this, IID_IInitializeSpy, iid, object);
}

HRESULT ComInitializeSpy::PostInitialize(HRESULT result, DWORD, DWORD) {
    log_.push_back("CoInitialize");
    initializeResults.push_back(result);
    // COM gives the spy's return value to the caller of CoInitializeEx, so the result must pass
    // through unchanged.
    return result;
}

HRESULT ComInitializeSpy::PreUninitialize(DWORD) {
    log_.push_back("CoUninitialize");
    return S_OK;
}

FakeDiagnostics::FakeDiagnostics() {
    root.children = {&systemInfo, &displayDevices};
    displayDevices.children = {&device};
    displayDevices.reportedCount = 1;
    systemInfo.properties = {
        {L"dwDirectXVersionMajor", FakeProperty::Number(kServedMajor)},
        {L"dwDirectXVersionMinor", FakeProperty::Number(kServedMinor)},
        {L"szDirectXVersionLetter", FakeProperty::Text(std::wstring(1, wchar_t(kServedLetter)))},
    };
    // On Windows wchar_t and char16_t are both 16 bits wide, so the text can be read as it stands.
    auto const text = [](char16_t const* value) {
        return FakeProperty::Text(reinterpret_cast<wchar_t const*>(value));
    };
    device.properties = {
        {L"szDescription", text(kServedDescription)},
        {L"szDriverVersion", text(kServedDriverVersion)},
        {L"szDriverDateEnglish", text(kServedDriverDate)},
        {L"szDisplayMemoryEnglish", text(kServedMemory)},
    };
}

// The factory and the spy are left out because their AddRef and Release return fixed numbers and
// count nothing.
std::vector<References const*> FakeDiagnostics::AllReferences() const {
    return {&provider.references,       &root.references,   &systemInfo.references,
            &displayDevices.references, &device.references, &lent.references};
}

int FakeDiagnostics::UncleanVariants() const {
    return root.uncleanVariants + systemInfo.uncleanVariants + displayDevices.uncleanVariants +
           device.uncleanVariants;
}

namespace {

// Enters the apartment that coInit asks for, registers the fakes, runs the
// query, and undoes it all again.
void RunQueryOnThisThread(FakeDiagnostics& fake, GraphicsSystemInfo& info, DWORD coInit,
                          QueryRun& run) {
    // A failed CoInitializeEx must not be matched by CoUninitialize, hence the early return.
    if (FAILED(run.setupResult = CoInitializeEx(nullptr, coInit))) return;
    DWORD classCookie = 0;
    ULARGE_INTEGER spyCookie{};
    // setupResult keeps the outcome of the last step tried. The spy goes in after this thread's
    // own CoInitializeEx and out before its CoUninitialize, so neither reaches the log.
    if (SUCCEEDED(run.setupResult = CoRegisterClassObject(CLSID_DxDiagProvider, &fake.factory,
                                                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                          &classCookie)) &&
        SUCCEEDED(run.setupResult = CoRegisterInitializeSpy(&fake.spy, &spyCookie))) {
        run.result = QueryDxDiagInfo(info);
        APTTYPEQUALIFIER qualifier;
        // Asked while this thread's own initialisation should still hold, so a query that
        // uninitialises COM once too often can show up here.
        run.apartmentAfter = CoGetApartmentType(&run.apartmentTypeAfter, &qualifier);
        CoRevokeInitializeSpy(spyCookie);
    }
    // Outside the block above, so the class is also revoked when only the spy failed to register.
    if (classCookie != 0) CoRevokeClassObject(classCookie);
    CoUninitialize();
}

}  // namespace

QueryRun RunQueryWithFakes(FakeDiagnostics& fake, GraphicsSystemInfo& info, DWORD coInit) {
    // If the set-up fails, result keeps its initial E_UNEXPECTED, so look at setupResult first.
    QueryRun run;
    // A new thread has not initialised COM, so coInit applies whatever apartment the caller is in.
    // The join keeps the captured references valid and completes run before it is returned.
    std::thread([&] { RunQueryOnThisThread(fake, info, coInit, run); }).join();
    return run;
}

}  // namespace graylark
