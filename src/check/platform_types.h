// The few platform types that the portable core passes through unchanged.
// They are declared exactly as the Windows headers declare them, so the two
// declarations agree when both are seen, and the core still builds without
// any Windows header.
#pragma once

#include <cstdint>

struct HINSTANCE__;
struct HWND__;
typedef HINSTANCE__* HINSTANCE;
typedef HWND__* HWND;

#if defined(_WIN32)
typedef long HRESULT;  // LONG, 32 bits on Windows
#else
typedef std::int32_t HRESULT;
#endif
static_assert(sizeof(HRESULT) == 4, "HRESULT is a signed 32-bit value");
