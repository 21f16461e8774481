#include "run_check.h"

#include "command_line.h"
#include "ports.h"
#include "report.h"
#include "string_table.h"
#include "text.h"

namespace graylark {
namespace {

struct Verdict {
    StringId headline;
    MessageKind kind;
    bool mayAsk;  // a failing verdict asks in prompt mode; success never does
};

Verdict VerdictFor(std::int32_t runValue) {
    if (runValue == DirectXNotDetected) return {IDS_NO_DIRECTX, MessageKind::Error, true};
    if (runValue != 0) return {IDS_MISMATCH, MessageKind::Warning, true};
    return {IDS_MATCH, MessageKind::Information, false};
}

}  // namespace

std::int32_t RunCheck(HINSTANCE instance, std::u16string_view commandLineTail) {
    GraphicsSystemInfo info;
    std::int32_t runValue = DirectXNotDetected;

    HWND const window = CreateHostWindow(instance);
    if (window == nullptr) return runValue;

    HRESULT const queryResult = QueryDxDiagInfo(info);
    if (PassesDirectXGate(queryResult, info)) {
        CheckCode code = MemoryCheckBits(info);
        code |= ProbeDirect3D(info, window);
        runValue = static_cast<std::int32_t>(code);
    }

    if (!AsksForSilence(commandLineTail)) {
        bool const prompt = AsksForPrompt(commandLineTail);
        std::u16string const caption = LoadTableString(IDS_CAPTION, kTableStringCapacity);
        Verdict const verdict = VerdictFor(runValue);
        bool const ask = verdict.mayAsk && prompt;
        std::u16string const report = ComposeReport(verdict.headline, ask, true, info, runValue);
        bool const yes = ShowMessage(window, report, caption, verdict.kind, ask);
        if (ask && yes) runValue = 0;
    }

    DestroyHostWindow(instance, window);
    return runValue;
}

}  // namespace graylark
