// launch.exe: starts one program with an exact command line, waits for it
// within a bound, and prints its full 32-bit exit code.
//
//   launch.exe [--app PATH] [--cwd PATH] [--timeout-ms N] [--memory]
//              [--job NAME] [--env NAME=VALUE]... -- COMMAND-LINE
//
// COMMAND-LINE is one argument and becomes the child's command line exactly,
// leading blanks included. --app sets CreateProcessW's application name, so
// that the first token of the command line need not name the program.
// --cwd sets the child's current directory (by default the launcher's).
// --env sets a variable in the launcher's own environment, which the child
// inherits.
// The child and everything it starts run in a job (process_tree.h), named
// NAME with --job so that msgbox.exe --job NAME reads only their windows.
// Whatever of the job still runs when the child ends, or at the bound, is
// ended with it; then the event NAME.ended is set, which tells the helper
// that no box can come any more. Wine's desktop must be up before: the
// session holds it (hold_desktop.cpp), so a child never starts it inside
// its job, where it would be ended with the job.
//
// Output, one "key=value" per line:
//   exit_code=0x%08X          the child's exit code, all 32 bits
//   elapsed_ms=N              from CreateProcessW to the child's end
//   peak_working_set=N        with --memory: the largest peak working set
//                             seen, in bytes, or "unavailable"
//   left_running=N            only when N processes of the job were still
//                             running after the child ended (they are ended)
// On a timeout it prints "timeout=N", the top-level windows of the job's
// processes as "child_window=..." lines, ends them all and exits with 3.
// Usage errors exit with 2, a failed CreateProcessW with 4 (and
// "create_error=N"), a job that cannot hold the child with 4 (and
// "job_error=N").
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process_tree.h"
#include "tool_output.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;
constexpr int kExitCreateFailed = 4;

// The calls of user32 that list the windows of a job which outlived its
// bound, loaded only then: a process that loads user32 and meets Wine's
// desktop costs Wine about twice as much to start, and every run of the
// tests starts a launcher.
struct WindowCalls {
    decltype(&EnumWindows) enumWindows = nullptr;
    decltype(&GetWindowThreadProcessId) processOf = nullptr;
    decltype(&GetClassNameW) className = nullptr;
    decltype(&GetWindowTextW) text = nullptr;
    decltype(&IsWindowVisible) visible = nullptr;

    bool Load() {
        HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (user32 == nullptr) return false;
        enumWindows = Proc<decltype(enumWindows)>(user32, "EnumWindows");
        processOf = Proc<decltype(processOf)>(user32, "GetWindowThreadProcessId");
        className = Proc<decltype(className)>(user32, "GetClassNameW");
        text = Proc<decltype(text)>(user32, "GetWindowTextW");
        visible = Proc<decltype(visible)>(user32, "IsWindowVisible");
        return enumWindows && processOf && className && text && visible;
    }

    template <typename F>
    static F Proc(HMODULE module, const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

struct ChildWindows {
    std::vector<DWORD> processIds;
    const WindowCalls* calls;
    std::wstring lines;
};

BOOL CALLBACK CollectChildWindow(HWND hwnd, LPARAM param) {
    auto* collected = reinterpret_cast<ChildWindows*>(param);
    const WindowCalls& calls = *collected->calls;
    DWORD pid = 0;
    calls.processOf(hwnd, &pid);
    bool inJob = false;
    for (DWORD id : collected->processIds) inJob = inJob || id == pid;
    if (!inJob) return TRUE;
    wchar_t cls[256] = {};
    wchar_t caption[512] = {};
    calls.className(hwnd, cls, 256);
    calls.text(hwnd, caption, 512);
    collected->lines += L"child_window=class:" + std::wstring(cls) + L" visible:" +
                        (calls.visible(hwnd) ? L"yes" : L"no") + L" caption:" +
                        tool::Escaped(caption) + L"\n";
    return TRUE;
}

// The top-level windows of the job's processes, as child_window= lines.
std::wstring JobWindows(HANDLE job) {
    WindowCalls calls;
    if (!calls.Load()) return L"child_window=unknown: user32 could not be loaded\n";
    ChildWindows windows{tool::ProcessesOf(job).ids, &calls, {}};
    calls.enumWindows(CollectChildWindow, reinterpret_cast<LPARAM>(&windows));
    return windows.lines;
}

void Usage() {
    tool::Err(
        L"usage: launch.exe [--app PATH] [--cwd PATH] [--timeout-ms N] [--memory] "
        L"[--job NAME] [--env NAME=VALUE]... -- COMMAND-LINE\n");
}

// Ends every process still in the job and waits, bounded, until they are
// gone; returns how many there were.
DWORD EndJob(HANDLE job) {
    DWORD left = tool::ProcessesOf(job).count;
    if (left == 0) return 0;
    TerminateJobObject(job, tool::kEndedByTool);
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (tool::ProcessesOf(job).count != 0 && GetTickCount64() < deadline) Sleep(10);
    return left;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    tool::UseBinaryStdout();
    std::wstring app;
    std::wstring cwd;
    std::wstring jobName;
    DWORD timeoutMs = 30000;
    bool memory = false;
    const wchar_t* commandLine = nullptr;

    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--" && i + 1 < argc) {
            commandLine = argv[i + 1];
            if (i + 2 != argc) {
                Usage();
                return kExitUsage;
            }
            break;
        }
        if (arg == L"--app" && i + 1 < argc) {
            app = argv[++i];
        } else if (arg == L"--cwd" && i + 1 < argc) {
            cwd = argv[++i];
        } else if (arg == L"--timeout-ms" && i + 1 < argc) {
            timeoutMs = static_cast<DWORD>(wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--job" && i + 1 < argc) {
            jobName = argv[++i];
        } else if (arg == L"--memory") {
            memory = true;
        } else if (arg == L"--env" && i + 1 < argc) {
            std::wstring assignment = argv[++i];
            size_t eq = assignment.find(L'=');
            if (eq == std::wstring::npos || eq == 0) {
                Usage();
                return kExitUsage;
            }
            SetEnvironmentVariableW(assignment.substr(0, eq).c_str(),
                                    assignment.substr(eq + 1).c_str());
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (commandLine == nullptr) {
        Usage();
        return kExitUsage;
    }

    // CreateProcessW may write into the command line: give it a copy.
    std::vector<wchar_t> line(commandLine, commandLine + wcslen(commandLine) + 1);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER frequency, started, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    HANDLE job = tool::CreateCaseJob(jobName);
    HANDLE caseEnded = jobName.empty() ? nullptr : tool::CaseEndedEvent(jobName);
    if (job == nullptr || (!jobName.empty() && caseEnded == nullptr)) {
        tool::Out(L"job_error=" + std::to_wstring(GetLastError()) + L"\n");
        return kExitCreateFailed;
    }
    // Suspended until it is in the job, so that all it starts is in there too.
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup,
                        &process)) {
        tool::Out(L"create_error=" + std::to_wstring(GetLastError()) + L"\n");
        return kExitCreateFailed;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        tool::Out(L"job_error=" + std::to_wstring(GetLastError()) + L"\n");
        TerminateProcess(process.hProcess, tool::kEndedByTool);
        return kExitCreateFailed;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    SIZE_T peak = 0;
    bool peakKnown = false;
    auto samplePeak = [&] {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
            peakKnown = true;
            if (counters.PeakWorkingSetSize > peak) peak = counters.PeakWorkingSetSize;
        }
    };

    // Wait in short slices so that the peak working set can be sampled while
    // the child still lives; the whole wait stays within the bound.
    const DWORD slice = memory ? 10 : timeoutMs;
    DWORD waited = 0;
    DWORD wait = WAIT_TIMEOUT;
    for (;;) {
        DWORD step = timeoutMs - waited < slice ? timeoutMs - waited : slice;
        wait = WaitForSingleObject(process.hProcess, step);
        if (memory) samplePeak();
        if (wait != WAIT_TIMEOUT) break;
        waited += step;
        if (waited >= timeoutMs) break;
    }
    QueryPerformanceCounter(&ended);

    if (wait != WAIT_OBJECT_0) {
        tool::Out(L"timeout=" + std::to_wstring(timeoutMs) + L"\n" + JobWindows(job));
        EndJob(job);
        if (caseEnded != nullptr) SetEvent(caseEnded);
        CloseHandle(process.hProcess);
        return kExitTimeout;
    }

    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    wchar_t hex[32];
    swprintf(hex, 32, L"0x%08lX", static_cast<unsigned long>(code));
    long long elapsedMs = (ended.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart;
    std::wstring report =
        L"exit_code=" + std::wstring(hex) + L"\nelapsed_ms=" + std::to_wstring(elapsedMs) + L"\n";
    if (memory) {
        report += L"peak_working_set=" +
                  (peakKnown ? std::to_wstring(static_cast<unsigned long long>(peak))
                             : std::wstring(L"unavailable")) +
                  L"\n";
    }
    if (DWORD left = EndJob(job)) report += L"left_running=" + std::to_wstring(left) + L"\n";
    if (caseEnded != nullptr) SetEvent(caseEnded);
    tool::Out(report);
    CloseHandle(process.hProcess);
    return kExitOk;
}
