// The installer session's side of the action, through msi.dll: the package's
// properties, its Binary table and the installer's log.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "check/wide_text.h"
#include "msi_action/action_ports.h"

namespace graylark::msi {
namespace {

// An installer object (database, view, record) for the holder's lifetime.
class ScopedMsiHandle {
public:
    explicit ScopedMsiHandle(MSIHANDLE handle) : handle_(handle) {}
    ~ScopedMsiHandle() {
        if (handle_ != 0) MsiCloseHandle(handle_);
    }
    ScopedMsiHandle(ScopedMsiHandle const&) = delete;
    ScopedMsiHandle& operator=(ScopedMsiHandle const&) = delete;

    MSIHANDLE Get() const { return handle_; }

private:
    MSIHANDLE handle_;
};

}  // namespace

Outcome<std::u16string> ReadProperty(MSIHANDLE session, std::u16string const& name) {
    Outcome<std::u16string> read;
    wchar_t none[1] = L"";
    DWORD length = 0;
    read.error = MsiGetPropertyW(session, AsWide(name), none, &length);
    if (read.error != ERROR_MORE_DATA) return read;
    read.value.assign(length + 1, u'\0');
    length += 1;
    read.error = MsiGetPropertyW(session, AsWide(name), AsMutableWide(read.value), &length);
    read.value.resize(read.error == ERROR_SUCCESS ? length : 0);
    return read;
}

Outcome<std::vector<char>> ReadBinaryRow(MSIHANDLE session, std::u16string const& name) {
    Outcome<std::vector<char>> read;
    ScopedMsiHandle const database(MsiGetActiveDatabase(session));
    if (database.Get() == 0) {
        read.error = ERROR_INVALID_HANDLE;
        return read;
    }
    MSIHANDLE opened = 0;
    read.error = MsiDatabaseOpenViewW(database.Get(),
                                      L"SELECT `Data` FROM `Binary` WHERE `Name` = ?", &opened);
    ScopedMsiHandle const view(opened);
    if (read.error != ERROR_SUCCESS) return read;
    ScopedMsiHandle const parameters(MsiCreateRecord(1));
    if (parameters.Get() == 0) {
        read.error = ERROR_OUTOFMEMORY;
        return read;
    }
    read.error = MsiRecordSetStringW(parameters.Get(), 1, AsWide(name));
    if (read.error != ERROR_SUCCESS) return read;
    read.error = MsiViewExecute(view.Get(), parameters.Get());
    if (read.error != ERROR_SUCCESS) return read;
    MSIHANDLE fetched = 0;
    read.error = MsiViewFetch(view.Get(), &fetched);
    ScopedMsiHandle const row(fetched);
    if (read.error != ERROR_SUCCESS) return read;  // ERROR_NO_MORE_ITEMS: no such row

    std::vector<char>& data = read.value;
    data.resize(MsiRecordDataSize(row.Get(), 1));
    std::size_t filled = 0;
    while (filled < data.size()) {
        DWORD chunk = static_cast<DWORD>(data.size() - filled);
        read.error = MsiRecordReadStream(row.Get(), 1, data.data() + filled, &chunk);
        if (read.error != ERROR_SUCCESS) return read;
        if (chunk == 0) break;
        filled += chunk;
    }
    data.resize(filled);
    return read;
}

std::uint32_t SetProperty(MSIHANDLE session, std::u16string const& name,
                          std::u16string const& value) {
    return MsiSetPropertyW(session, AsWide(name), AsWide(value));
}

// The text is a field of the record, never its template, so that brackets in
// a path are not taken for properties.
void WriteLogLine(MSIHANDLE session, std::u16string const& line) noexcept {
    ScopedMsiHandle const record(MsiCreateRecord(1));
    if (record.Get() == 0) return;
    MsiRecordSetStringW(record.Get(), 0, L"[1]");
    MsiRecordSetStringW(record.Get(), 1, AsWide(line));
    MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.Get());
}

}  // namespace graylark::msi
