/*
 * Defines the window, query, probe, message and string operations over one shared Scenario, from
 * which they take their results and into which they write their records. String loads go to a list
 * of their own and not to the call list, so a test can compare the order of calls without counting
 * text loads.
 */
#include "fake_ports.h"

namespace graylark {
namespace fakes {

// One object for the whole process, built on first use. What a test leaves in it stays until a
// fresh Scenario is assigned.
Scenario& Current() {
    static Scenario scenario;
    return scenario;
}

}  // namespace fakes

using fakes::Current;

HWND CreateHostWindow(HINSTANCE instance) {
    Current().calls.push_back("CreateHostWindow");
    Current().instancesSeen.push_back(instance);
    return Current().windowCreated ? fakes::kHostWindow : nullptr;
}

void DestroyHostWindow(HINSTANCE instance, HWND window) {
    // A wrong handle is recorded under another name, so it shows up when a test compares the call
    // list.
    Current().calls.push_back(window == fakes::kHostWindow ? "DestroyHostWindow"
                                                           : "DestroyHostWindow(wrong window)");
    Current().instancesSeen.push_back(instance);
}

HRESULT QueryDxDiagInfo(GraphicsSystemInfo& info) {
    Current().calls.push_back("QueryDxDiagInfo");
    // Calling an empty std::function throws, so a scenario without a callback leaves the record
    // untouched.
    if (Current().queryWrites) Current().queryWrites(info);
    return Current().queryResult;
}

CheckCode ProbeDirect3D(GraphicsSystemInfo& info, HWND focusWindow) {
    Current().calls.push_back("ProbeDirect3D");
    Current().probeWindows.push_back(focusWindow);
    // Taken before the callback runs, which may change the record.
    Current().memoryBytesSeenByProbe = info.memoryBytes;
    if (Current().probeWrites) Current().probeWrites(info);
    return Current().probeBits;
}

bool ShowMessage(HWND owner, std::u16string const& text, std::u16string const& caption,
                 MessageKind kind, bool askYesNo) {
    Current().calls.push_back("ShowMessage");
    Current().messages.push_back({owner, text, caption, kind, askYesNo});
    // A prepared yes counts only when the message really asked: without the question the result is
    // false.
    return askYesNo && Current().userAnswersYes;
}

std::u16string LoadTableString(StringId id, std::size_t capacity) {
    Current().stringLoads.emplace_back(id, capacity);
    // An override wins even when it is empty, which is how a test plays a text that cannot be
    // loaded.
    auto const overridden = Current().stringOverrides.find(id);
    std::u16string_view const text = overridden != Current().stringOverrides.end()
                                         ? std::u16string_view(overridden->second)
                                         : PortableStringText(id);
    // The capacity includes room for a terminator, so 256 yields at most 255 units. It must be at
    // least 1.
    return std::u16string(text.substr(0, capacity - 1));
}

}  // namespace graylark
