// The process tree of one test case, held in a job object: every process
// that the program under test starts, and every process that those start,
// belongs to the job. The launcher puts its child into the job; the
// message-box helper reads only the windows of the job's processes; and
// when the last handle to the job closes, whatever still runs in it is
// ended, so that nothing a case started outlives it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tool {

// The exit code of a process that a tool ended because its case was over.
constexpr UINT kEndedByTool = 0xDEADDEAD;

// Creates the job, or opens it when the other tool of the case came first
// (the launcher and the helper start side by side, in either order). An
// empty name makes a job of the caller's own.
inline HANDLE CreateCaseJob(const std::wstring& name) {
    HANDLE job = CreateJobObjectW(nullptr, name.empty() ? nullptr : name.c_str());
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Set by the launcher once its child has ended and nothing of the job runs:
// from then on no box of the case can come. Manual-reset, so that a helper
// that starts late still sees it.
inline HANDLE CaseEndedEvent(const std::wstring& jobName) {
    return CreateEventW(nullptr, TRUE, FALSE, (jobName + L".ended").c_str());
}

struct JobProcesses {
    DWORD count = 0;         // processes in the job now
    std::vector<DWORD> ids;  // their ids
};

inline JobProcesses ProcessesOf(HANDLE job) {
    JobProcesses out;
    // Room for far more processes than a case starts.
    std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                      255 * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size()), nullptr)) {
        return out;
    }
    out.count = list->NumberOfAssignedProcesses;
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        out.ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
    }
    return out;
}

inline DWORD ProcessOfWindow(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

}  // namespace tool
