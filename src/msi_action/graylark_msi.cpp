// The Windows Installer custom action: runs graylark.exe, carried in the
// package's Binary table, and stores its exit code in GRAYLARK_RESULT, so that
// a package can branch on the verdict. An exe action can only pass or fail.
//
// GRAYLARK_SWITCH chooses /s (when empty) or /p; GRAYLARK_BINARY names the
// Binary row (GraylarkExe when empty). The copy of the program goes into a new
// folder under the user's temp folder that only the token's user can reach,
// and both go once the program has ended. What the action does is written
// into the installer's log, each line after "Graylark: ".
//
// It fails closed: whatever keeps it from reading the program's own exit
// code fails the install with ERROR_INSTALL_FAILURE, and GRAYLARK_RESULT is
// then never set.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check/wide_text.h"
#include "msi_action/action_rules.h"

namespace graylark::msi {
namespace {

constexpr wchar_t kSwitchProperty[] = L"GRAYLARK_SWITCH";
constexpr wchar_t kBinaryProperty[] = L"GRAYLARK_BINARY";
constexpr wchar_t kResultProperty[] = L"GRAYLARK_RESULT";
constexpr char16_t kDefaultBinary[] = u"GraylarkExe";

// A kernel object for the holder's lifetime.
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

// An installer object (database, view, record) for the holder's lifetime.
class ScopedMsiHandle {
public:
    explicit ScopedMsiHandle(MSIHANDLE handle = 0) : handle_(handle) {}
    ~ScopedMsiHandle() {
        if (handle_ != 0) MsiCloseHandle(handle_);
    }
    ScopedMsiHandle(ScopedMsiHandle const&) = delete;
    ScopedMsiHandle& operator=(ScopedMsiHandle const&) = delete;

    MSIHANDLE Get() const { return handle_; }
    // Where a function returns a new handle; the holder must be empty.
    MSIHANDLE* Receive() { return &handle_; }

private:
    MSIHANDLE handle_;
};

wchar_t* AsMutableWide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

// A line in the installer's log. The text is a field of the record, never
// its template, so that brackets in a path are not taken for properties.
// Drops the line when there is no memory for it: it runs in destructors too.
void Log(MSIHANDLE install, std::u16string_view text) noexcept {
    try {
        std::u16string line = u"Graylark: ";
        line += text;
        ScopedMsiHandle record(MsiCreateRecord(1));
        if (record.Get() == 0) return;
        MsiRecordSetStringW(record.Get(), 0, L"[1]");
        MsiRecordSetStringW(record.Get(), 1, AsWide(line));
        MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.Get());
    } catch (std::bad_alloc const&) {
    }
}

// A line saying what failed, with the error code that says why.
void LogFailure(MSIHANDLE install, std::u16string_view what, DWORD error) noexcept {
    try {
        std::u16string line(what);
        line += u" (error ";
        line += UnsignedDecimal(error);
        line += u')';
        Log(install, line);
    } catch (std::bad_alloc const&) {
    }
}

// The value of a property, empty when it is not set.
UINT ReadProperty(MSIHANDLE install, wchar_t const* name, std::u16string& value) {
    wchar_t none[1] = L"";
    DWORD length = 0;
    UINT result = MsiGetPropertyW(install, name, none, &length);
    if (result == ERROR_SUCCESS) {
        value.clear();
        return result;
    }
    if (result != ERROR_MORE_DATA) return result;
    value.assign(length + 1, u'\0');
    length += 1;
    result = MsiGetPropertyW(install, name, AsMutableWide(value), &length);
    value.resize(result == ERROR_SUCCESS ? length : 0);
    return result;
}

// The stream of the Binary table's row of that name, from the package that
// is being installed. ERROR_NO_MORE_ITEMS when it has no such row.
UINT ReadBinary(MSIHANDLE install, std::u16string const& name, std::vector<char>& data) {
    ScopedMsiHandle database(MsiGetActiveDatabase(install));
    if (database.Get() == 0) return ERROR_INVALID_HANDLE;
    ScopedMsiHandle view;
    UINT result = MsiDatabaseOpenViewW(
        database.Get(), L"SELECT `Data` FROM `Binary` WHERE `Name` = ?", view.Receive());
    if (result != ERROR_SUCCESS) return result;
    ScopedMsiHandle parameters(MsiCreateRecord(1));
    if (parameters.Get() == 0) return ERROR_OUTOFMEMORY;
    result = MsiRecordSetStringW(parameters.Get(), 1, AsWide(name));
    if (result != ERROR_SUCCESS) return result;
    result = MsiViewExecute(view.Get(), parameters.Get());
    if (result != ERROR_SUCCESS) return result;
    ScopedMsiHandle row;
    result = MsiViewFetch(view.Get(), row.Receive());
    if (result != ERROR_SUCCESS) return result;
    data.resize(MsiRecordDataSize(row.Get(), 1));
    std::size_t filled = 0;
    while (filled < data.size()) {
        DWORD chunk = static_cast<DWORD>(data.size() - filled);
        result = MsiRecordReadStream(row.Get(), 1, data.data() + filled, &chunk);
        if (result != ERROR_SUCCESS) return result;
        if (chunk == 0) break;
        filled += chunk;
    }
    data.resize(filled);
    return ERROR_SUCCESS;
}

// The user of the token that the thread runs with: the one that it
// impersonates, else the process's. Null when it cannot be read.
PSID TokenUser(std::vector<unsigned char>& buffer) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN) return nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    }
    ScopedHandle const held(token);
    DWORD size = 0;
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return nullptr;
    buffer.resize(size);
    if (!GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size)) return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

// A folder made new under the user's temp folder, whose protected DACL lets
// the token's user alone in, and which passes that on to what is made in it.
// The holder removes the program's copy and the folder.
class PrivateFolder {
public:
    explicit PrivateFolder(MSIHANDLE install) : install_(install) {}
    ~PrivateFolder() {
        if (path_.empty()) return;
        if (!file_.empty() && !DeleteFileW(AsWide(file_))) {
            LogFailure(install_, u"could not remove " + file_, GetLastError());
        }
        if (RemoveDirectoryW(AsWide(path_))) {
            Log(install_, u"removed " + path_);
        } else {
            LogFailure(install_, u"could not remove " + path_, GetLastError());
        }
    }
    PrivateFolder(PrivateFolder const&) = delete;
    PrivateFolder& operator=(PrivateFolder const&) = delete;

    // False, with the error in GetLastError, when no folder was made.
    bool Create() {
        std::vector<unsigned char> user;
        PSID const sid = TokenUser(user);
        if (sid == nullptr) return false;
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
            return false;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};

        std::u16string temp(MAX_PATH + 1, u'\0');
        DWORD const length = GetTempPathW(MAX_PATH + 1, AsMutableWide(temp));
        if (length == 0 || length > MAX_PATH) return false;
        temp.resize(length);
        // A name that no folder has yet: CreateDirectory fails on one that
        // exists, whoever made it, and the next name is tried instead.
        DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
        for (int attempt = 0; attempt < 100; ++attempt, seed += 0x9E3779B9) {
            std::u16string path = temp + u"graylark-" + Hexadecimal(seed).substr(2);
            if (CreateDirectoryW(AsWide(path), &attributes)) {
                path_ = std::move(path);
                return true;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
        return false;
    }

    // Writes the program's copy into the folder under a name that is new;
    // false, with the error in GetLastError, when it cannot be written whole.
    bool Write(std::vector<char> const& data) {
        file_ = path_ + u"\\graylark.exe";
        ScopedHandle const file(CreateFileW(AsWide(file_), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.Get() == INVALID_HANDLE_VALUE) {
            file_.clear();
            return false;
        }
        DWORD written = 0;
        if (!WriteFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &written,
                       nullptr)) {
            return false;
        }
        if (written != data.size()) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        return true;
    }

    std::u16string const& Path() const { return path_; }
    std::u16string const& File() const { return file_; }

private:
    MSIHANDLE install_;
    std::u16string path_;
    std::u16string file_;
};

// Runs the program from a private copy with the switch, waits for its end
// and reads its exit code. The copy and its folder are gone when it returns;
// false after a line saying what failed.
bool RunCopy(MSIHANDLE install, std::vector<char> const& program, std::u16string_view programSwitch,
             DWORD& exitCode) {
    PrivateFolder folder(install);
    if (!folder.Create()) {
        LogFailure(install, u"could not create a folder under the temp folder", GetLastError());
        return false;
    }
    if (!folder.Write(program)) {
        LogFailure(install, u"could not write " + folder.Path() + u"\\graylark.exe",
                   GetLastError());
        return false;
    }
    std::u16string commandLine = CommandLine(folder.File(), programSwitch);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // No handle of the installer's is inherited; the program starts in its folder.
    if (!CreateProcessW(AsWide(folder.File()), AsMutableWide(commandLine), nullptr, nullptr, FALSE,
                        0, nullptr, AsWide(folder.Path()), &startup, &started)) {
        LogFailure(install, u"could not start " + commandLine, GetLastError());
        return false;
    }
    // Declared after the folder: closed before it goes.
    ScopedHandle const process(started.hProcess);
    ScopedHandle const thread(started.hThread);
    Log(install, u"started " + commandLine);
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) {
        LogFailure(install, u"could not wait for the program", GetLastError());
        return false;
    }
    if (!GetExitCodeProcess(process.Get(), &exitCode)) {
        LogFailure(install, u"could not read the program's exit code", GetLastError());
        return false;
    }
    Log(install, u"exit code " + SignedDecimal(exitCode) + u" (" + Hexadecimal(exitCode) + u")");
    return true;
}

// The whole run; ERROR_INSTALL_FAILURE after a line saying what failed.
UINT Run(MSIHANDLE install) {
    std::u16string switchText;
    if (UINT const error = ReadProperty(install, kSwitchProperty, switchText)) {
        LogFailure(install, u"could not read GRAYLARK_SWITCH", error);
        return ERROR_INSTALL_FAILURE;
    }
    std::u16string_view const programSwitch = ChooseSwitch(switchText);
    if (programSwitch.empty()) {
        Log(install, u"GRAYLARK_SWITCH is \"" + switchText + u"\"; only /s or /p runs the program");
        return ERROR_INSTALL_FAILURE;
    }
    std::u16string binary;
    if (UINT const error = ReadProperty(install, kBinaryProperty, binary)) {
        LogFailure(install, u"could not read GRAYLARK_BINARY", error);
        return ERROR_INSTALL_FAILURE;
    }
    if (binary.empty()) binary = kDefaultBinary;

    std::vector<char> program;
    if (UINT const error = ReadBinary(install, binary, program)) {
        if (error == ERROR_NO_MORE_ITEMS) {
            Log(install, u"the package has no Binary row " + binary);
        } else {
            LogFailure(install, u"could not read the Binary row " + binary, error);
        }
        return ERROR_INSTALL_FAILURE;
    }
    if (program.empty()) {
        Log(install, u"the Binary row " + binary + u" is empty");
        return ERROR_INSTALL_FAILURE;
    }

    DWORD exitCode = 0;
    if (!RunCopy(install, program, programSwitch, exitCode)) return ERROR_INSTALL_FAILURE;
    if (EndedAbnormally(exitCode)) {
        Log(install, u"the program ended abnormally; GRAYLARK_RESULT is not set");
        return ERROR_INSTALL_FAILURE;
    }
    if (UINT const error =
            MsiSetPropertyW(install, kResultProperty, AsWide(SignedDecimal(exitCode)))) {
        LogFailure(install, u"could not set GRAYLARK_RESULT", error);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace graylark::msi

extern "C" UINT __stdcall RunGraylark(MSIHANDLE install) {
    try {
        return graylark::msi::Run(install);
    } catch (std::bad_alloc const&) {
        // What the run made is gone with its holders; nothing was read.
        return ERROR_INSTALL_FAILURE;
    }
}
