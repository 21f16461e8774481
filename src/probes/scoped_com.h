// COM on the calling thread, held for a scope. Interface references are held
// by Microsoft::WRL::ComPtr: declared after this holder, they are released
// before it goes, in the reverse order of their declaration.
#pragma once

#include <objbase.h>

namespace graylark {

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
