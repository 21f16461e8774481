// The private folder of the action's run: a new folder under the user's temp
// folder that only the token's user can open, the program's copy in it, and
// the removal of both.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "check/wide_text.h"
#include "msi_action/action_ports.h"
#include "msi_action/action_rules.h"
#include "msi_action/scoped_handle.h"

namespace graylark::msi {
namespace {

// A file that its program has just let go of can be in use for a moment
// longer: Wine 10 holds the copy of a program that crashed, and its folder,
// while it starts its debugger for it (ERROR_SHARING_VIOLATION); Windows
// holds an image that it still maps (ERROR_ACCESS_DENIED), and a file whose
// deletion is pending keeps its folder (ERROR_DIR_NOT_EMPTY). Tried again
// every 100 ms for 10 s at most.
constexpr int kRemovalAttempts = 100;
constexpr DWORD kRemovalPauseMs = 100;

bool InUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_DIR_NOT_EMPTY;
}

// One attempt at removing the copy, where there is one, and its folder.
DWORD RemoveCopyAndFolder(std::u16string const& folder, std::u16string const& copy) {
    if (!copy.empty() && !DeleteFileW(AsWide(copy)) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return GetLastError();
    }
    return RemoveDirectoryW(AsWide(folder)) ? ERROR_SUCCESS : GetLastError();
}

// The TOKEN_USER of the token that the thread runs with: the one that it
// impersonates, else the process's.
Outcome<std::vector<unsigned char>> ReadTokenUser() {
    Outcome<std::vector<unsigned char>> read;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        read.error = GetLastError();
        if (read.error != ERROR_NO_TOKEN) return read;  // it impersonates, unreadably
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            read.error = GetLastError();
            return read;
        }
    }
    ScopedHandle const held(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    read.error = GetLastError();
    if (read.error != ERROR_INSUFFICIENT_BUFFER) return read;
    read.value.resize(size);
    read.error = GetTokenInformation(token, TokenUser, read.value.data(), size, &size)
                     ? ERROR_SUCCESS
                     : GetLastError();
    return read;
}

}  // namespace

Outcome<std::u16string> UserTempFolder() {
    Outcome<std::u16string> temp;
    DWORD const size = GetTempPathW(0, nullptr);  // with the terminating null
    if (size == 0) {
        temp.error = GetLastError();
        return temp;
    }
    temp.value.assign(size, u'\0');
    DWORD const length = GetTempPathW(size, AsMutableWide(temp.value));
    if (length == 0 || length >= size) {
        temp.error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        temp.value.clear();
        return temp;
    }
    temp.value.resize(length);
    return temp;
}

// Its protected DACL lets the token's user alone in, and passes that on to
// what is made in it.
Outcome<std::u16string> MakePrivateFolder(std::u16string const& tempFolder) {
    Outcome<std::u16string> made;
    Outcome<std::vector<unsigned char>> const tokenUser = ReadTokenUser();
    if (tokenUser.error != ERROR_SUCCESS) {
        made.error = tokenUser.error;
        return made;
    }
    PSID const sid = reinterpret_cast<TOKEN_USER const*>(tokenUser.value.data())->User.Sid;
    DWORD const aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<DWORD> aclBuffer(aclSize / sizeof(DWORD) + 1);
    auto* const acl = reinterpret_cast<ACL*>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        made.error = GetLastError();
        return made;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};

    // A name that no folder has yet: CreateDirectory fails on one that
    // exists, whoever made it, and the next name is tried instead.
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100; ++attempt, seed += 0x9E3779B9) {
        std::u16string path = tempFolder + PrivateFolderName(seed);
        if (CreateDirectoryW(AsWide(path), &attributes)) {
            made.value = std::move(path);
            return made;
        }
        made.error = GetLastError();
        if (made.error != ERROR_ALREADY_EXISTS) return made;
    }
    return made;
}

std::uint32_t WriteProgramCopy(std::u16string const& path, std::vector<char> const& data) {
    ScopedHandle const file(CreateFileW(AsWide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        return GetLastError();
    }
    return written == data.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

std::uint32_t RemovePrivateFolder(std::u16string const& folder, std::u16string const& copy) {
    for (int attempt = 1;; ++attempt) {
        DWORD const error = RemoveCopyAndFolder(folder, copy);
        if (error == ERROR_SUCCESS || !InUse(error) || attempt == kRemovalAttempts) return error;
        Sleep(kRemovalPauseMs);
    }
}

}  // namespace graylark::msi
