// Scoped holders for COM: one interface reference, and the COM initialisation
// of the calling thread. Declared in the order of acquisition, they release
// in the reverse order, each exactly once, on every way out of a function.
#pragma once

#include <objbase.h>

namespace graylark {

// Owns one reference to a COM interface and releases it when it goes.
template <class Interface>
class ScopedComPtr {
public:
    ScopedComPtr() = default;
    explicit ScopedComPtr(Interface* adopted) : pointer_(adopted) {}
    ~ScopedComPtr() { Reset(); }
    ScopedComPtr(ScopedComPtr const&) = delete;
    ScopedComPtr& operator=(ScopedComPtr const&) = delete;

    // The place where a call puts a new reference; any held one goes first.
    Interface** Put() {
        Reset();
        return &pointer_;
    }

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    void Reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

    Interface* pointer_ = nullptr;
};

// COM on the calling thread for the holder's lifetime. Only a successful
// CoInitialize (S_OK or S_FALSE) is balanced by CoUninitialize: a thread that
// is already in the multithreaded apartment keeps it untouched.
class ScopedComInitialize {
public:
    ScopedComInitialize() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ScopedComInitialize() {
        if (initialized_) CoUninitialize();
    }
    ScopedComInitialize(ScopedComInitialize const&) = delete;
    ScopedComInitialize& operator=(ScopedComInitialize const&) = delete;

private:
    bool initialized_;
};

}  // namespace graylark
