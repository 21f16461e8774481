// Fake Direct3D 9 runtime for the probe's tests: an IDirect3D9, the device it
// creates and the occlusion query the device creates. One plain record says
// what the fakes answer and keeps what the probe passed to them and how often
// each object was referenced and released.
#pragma once

#include <d3d9.h>

#ifdef __cplusplus
extern "C" {
#endif

// What GetDeviceCaps answers for one device type.
typedef struct FakeDeviceTypeAnswer {
    HRESULT result;
    DWORD devCaps;
    DWORD vertexShaderVersion;
    DWORD pixelShaderVersion;
} FakeDeviceTypeAnswer;

// References to one fake object. releasedAs is the object's place, from 1,
// among the objects whose last reference went; 0 while it is held.
typedef struct FakeReferences {
    LONG held;
    LONG addRefs;  // including the reference that handed the object out
    LONG releases;
    int releasedAs;
} FakeReferences;

enum { kFakeMaxCalls = 8 };

typedef struct FakeDirect3D9 {
    // What the fakes answer.
    BOOL createGivesNull;
    FakeDeviceTypeAnswer answers[3];  // D3DDEVTYPE_HAL, _REF, _SW
    HRESULT createDeviceResult;
    HRESULT createQueryResult;

    // What the probe passed.
    int createCalls;
    UINT sdkVersion;
    int capsCalls;
    UINT capsAdapters[kFakeMaxCalls];
    D3DDEVTYPE capsTypes[kFakeMaxCalls];
    int createDeviceCalls;
    UINT deviceAdapter;
    D3DDEVTYPE deviceType;
    HWND focusWindow;
    DWORD behaviourFlags;
    D3DPRESENT_PARAMETERS presentParameters;
    int createQueryCalls;
    D3DQUERYTYPE queryType;
    int unexpectedCalls;  // QueryInterface, which the probe has no use for

    FakeReferences direct3d;
    FakeReferences device;
    FakeReferences query;
    int lastReleases;
} FakeDirect3D9;

// Makes fake the record that FakeDirect3DCreate9 and the objects it gives serve.
void FakeDirect3D9Install(FakeDirect3D9* fake);

// Stands in for Direct3DCreate9: the fake IDirect3D9 with one reference, or
// null when the record says so.
IDirect3D9* WINAPI FakeDirect3DCreate9(UINT sdkVersion);

#ifdef __cplusplus
}
#endif
