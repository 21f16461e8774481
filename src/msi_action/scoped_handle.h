// A kernel object (a token, a file, a process, a thread) for the holder's
// lifetime.
#pragma once

#include <windows.h>

namespace graylark::msi {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScopedHandle(ScopedHandle const&) = delete;
    ScopedHandle& operator=(ScopedHandle const&) = delete;

    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace graylark::msi
