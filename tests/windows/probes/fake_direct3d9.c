// Written in C, whose form of the Direct3D interfaces is a table of function
// pointers: each fake fills in only the methods that the probe calls. The
// others stay null, and a call to one ends the test program at once.
#define CONST_VTABLE
#include "fake_direct3d9.h"

// The record that the methods below answer from and write to. It is null until
// FakeDirect3D9Install sets it and is used without a check, so the install has to come before
// FakeDirect3DCreate9.
static FakeDirect3D9* fake;

static ULONG AddReference(FakeReferences* references) {
    ++references->addRefs;
    return (ULONG)++references->held;
}

static ULONG ReleaseReference(FakeReferences* references) {
    ++references->releases;
    // The three objects share lastReleases, so their places show the order of release: query,
    // device, then runtime gives 1, 2, 3. One release too many takes held to -1 and gives no new
    // place.
    if (--references->held == 0) references->releasedAs = ++fake->lastReleases;
    return (ULONG)references->held;
}

// The shared end of the three QueryInterface methods. COM wants the out pointer null when the
// interface is refused.
static HRESULT Unexpected(void** object) {
    ++fake->unexpectedCalls;
    *object = NULL;
    return E_NOINTERFACE;
}

// The occlusion query.

static HRESULT WINAPI QueryQueryInterface(IDirect3DQuery9* self, REFIID iid, void** object) {
    (void)self;
    (void)iid;
    return Unexpected(object);
}
static ULONG WINAPI QueryAddRef(IDirect3DQuery9* self) {
    (void)self;
    return AddReference(&fake->query);
}
static ULONG WINAPI QueryRelease(IDirect3DQuery9* self) {
    (void)self;
    return ReleaseReference(&fake->query);
}

// CONST_VTABLE makes the object's table pointer a pointer to const, which lets this table be
// const.
static IDirect3DQuery9Vtbl const queryMethods = {
    .QueryInterface = QueryQueryInterface,
    .AddRef = QueryAddRef,
    .Release = QueryRelease,
};
// The only query there is: a second CreateQuery hands out the same object, and its references add
// up in the same counters.
static IDirect3DQuery9 queryObject = {&queryMethods};

// The device.

static HRESULT WINAPI DeviceQueryInterface(IDirect3DDevice9* self, REFIID iid, void** object) {
    (void)self;
    (void)iid;
    return Unexpected(object);
}
static ULONG WINAPI DeviceAddRef(IDirect3DDevice9* self) {
    (void)self;
    return AddReference(&fake->device);
}
static ULONG WINAPI DeviceRelease(IDirect3DDevice9* self) {
    (void)self;
    return ReleaseReference(&fake->device);
}
static HRESULT WINAPI DeviceCreateQuery(IDirect3DDevice9* self, D3DQUERYTYPE type,
                                        IDirect3DQuery9** query) {
    (void)self;
    // Recorded before the result is looked at, so a call that is told to fail still leaves its
    // trace.
    ++fake->createQueryCalls;
    fake->queryType = type;
    *query = NULL;
    if (FAILED(fake->createQueryResult)) return fake->createQueryResult;
    // Taken through the fake's own AddRef, so one Release by the caller brings held back to 0.
    QueryAddRef(&queryObject);
    *query = &queryObject;
    // Not a plain S_OK: a test can also choose another success code, such as S_FALSE.
    return fake->createQueryResult;
}

static IDirect3DDevice9Vtbl const deviceMethods = {
    .QueryInterface = DeviceQueryInterface,
    .AddRef = DeviceAddRef,
    .Release = DeviceRelease,
    .CreateQuery = DeviceCreateQuery,
};
static IDirect3DDevice9 deviceObject = {&deviceMethods};

// The runtime object.

static HRESULT WINAPI Direct3DQueryInterface(IDirect3D9* self, REFIID iid, void** object) {
    (void)self;
    (void)iid;
    return Unexpected(object);
}
static ULONG WINAPI Direct3DAddRef(IDirect3D9* self) {
    (void)self;
    return AddReference(&fake->direct3d);
}
static ULONG WINAPI Direct3DRelease(IDirect3D9* self) {
    (void)self;
    return ReleaseReference(&fake->direct3d);
}
static HRESULT WINAPI Direct3DGetDeviceCaps(IDirect3D9* self, UINT adapter, D3DDEVTYPE type,
                                            D3DCAPS9* caps) {
    (void)self;
    // The arrays keep the first kFakeMaxCalls calls, but the count goes on: a ninth call makes
    // capsCalls 9 and stores nothing, so don't use capsCalls alone as the bound when reading them.
    if (fake->capsCalls < kFakeMaxCalls) {
        fake->capsAdapters[fake->capsCalls] = adapter;
        fake->capsTypes[fake->capsCalls] = type;
    }
    ++fake->capsCalls;
    // Keeps the index below within answers: HAL, REF and SW are 1 to 3 and give 0 to 2, while
    // D3DDEVTYPE_NULLREF, 4, is turned away here.
    if (type < D3DDEVTYPE_HAL || type > D3DDEVTYPE_SW) return D3DERR_INVALIDCALL;

    FakeDeviceTypeAnswer const* answer = &fake->answers[type - D3DDEVTYPE_HAL];
    // On failure caps stays as the caller left it.
    if (FAILED(answer->result)) return answer->result;
    // Fields that the record has no answer for read as 0, not as what the caller's memory held.
    ZeroMemory(caps, sizeof *caps);
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->DevCaps = answer->devCaps;
    caps->VertexShaderVersion = answer->vertexShaderVersion;
    caps->PixelShaderVersion = answer->pixelShaderVersion;
    return answer->result;
}
static HRESULT WINAPI Direct3DCreateDevice(IDirect3D9* self, UINT adapter, D3DDEVTYPE type,
                                           HWND focusWindow, DWORD behaviourFlags,
                                           D3DPRESENT_PARAMETERS* presentParameters,
                                           IDirect3DDevice9** device) {
    (void)self;
    ++fake->createDeviceCalls;
    fake->deviceAdapter = adapter;
    fake->deviceType = type;
    fake->focusWindow = focusWindow;
    fake->behaviourFlags = behaviourFlags;
    CopyMemory(&fake->presentParameters, presentParameters,
               sizeof *presentParameters);  // padding too
    *device = NULL;
    if (FAILED(fake->createDeviceResult)) return fake->createDeviceResult;
    // The device takes no reference to the IDirect3D9 that made it, so the two counts stay
    // independent.
    DeviceAddRef(&deviceObject);
    *device = &deviceObject;
    return fake->createDeviceResult;
}

static IDirect3D9Vtbl const direct3dMethods = {
    .QueryInterface = Direct3DQueryInterface,
    .AddRef = Direct3DAddRef,
    .Release = Direct3DRelease,
    .GetDeviceCaps = Direct3DGetDeviceCaps,
    .CreateDevice = Direct3DCreateDevice,
};
static IDirect3D9 direct3dObject = {&direct3dMethods};

// Keeps the pointer and resets nothing: the record must outlive the fakes' use and start with its
// counters at 0. In a zeroed record the results are S_OK.
void FakeDirect3D9Install(FakeDirect3D9* record) { fake = record; }

IDirect3D9* WINAPI FakeDirect3DCreate9(UINT sdkVersion) {
    ++fake->createCalls;
    fake->sdkVersion = sdkVersion;
    if (fake->createGivesNull) return NULL;
    Direct3DAddRef(&direct3dObject);
    return &direct3dObject;
}
