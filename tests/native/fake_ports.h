// Fakes of the platform operations for the native tests: each replays what
// the current scenario says and records the call, so a test can check which
// operations ran, in which order and with which arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/graphics_system_info.h"
#include "check/ports.h"
#include "check/string_table.h"

namespace graylark::fakes {

struct ShownMessage {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    MessageKind kind;
    bool askYesNo;
};

struct Scenario {
    // What the platform does.
    bool windowCreated = true;
    HRESULT queryResult = 0;
    std::function<void(GraphicsSystemInfo&)> queryWrites;
    CheckCode probeBits = 0;
    std::function<void(GraphicsSystemInfo&)> probeWrites;
    bool userAnswersYes = false;
    std::map<StringId, std::u16string> stringOverrides;  // else the shipped table

    // What the run did.
    std::vector<std::string> calls;
    std::vector<HINSTANCE> instancesSeen;
    std::vector<HWND> probeWindows;
    std::vector<ShownMessage> messages;
    std::vector<std::pair<StringId, std::size_t>> stringLoads;
    std::uint32_t memoryBytesSeenByProbe = 0;
};

// The scenario that the fakes act on; reset by each test's fixture.
Scenario& Current();

inline HWND const kHostWindow = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
inline HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});

}  // namespace graylark::fakes
