// The operations through which the custom action reaches Windows: the
// installer session, the private folder and the program's run. Each is
// defined once per platform: by the adapters in the DLL (installer_session,
// private_folder, program_run), by fakes in the native tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The installer's handle to the session that runs the action, declared as
// msi.h declares it (unsigned __LONG32), so that the two agree when both are
// seen.
#if defined(_WIN32)
typedef unsigned long MSIHANDLE;
#else
typedef std::uint32_t MSIHANDLE;
#endif

namespace graylark::msi {

// The Windows error codes that the action gives or tells apart, as winerror.h
// defines them (the DLL checks that they agree).
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;  // no such row
inline constexpr std::uint32_t kErrorInstallFailure = 1603;

// A value read from Windows, or the error code that kept it from being read:
// value holds what was read only when error is kErrorSuccess.
template <typename Value>
struct Outcome {
    std::uint32_t error = kErrorSuccess;
    Value value{};
};

// --- The installer session ---

// The value of a property; empty when it is not set.
Outcome<std::u16string> ReadProperty(MSIHANDLE session, std::u16string const& name);

// The data of the Binary table's row of that name, from the package that is
// being installed; kErrorNoMoreItems when the package has no such row.
Outcome<std::vector<char>> ReadBinaryRow(MSIHANDLE session, std::u16string const& name);

std::uint32_t SetProperty(MSIHANDLE session, std::u16string const& name,
                          std::u16string const& value);

// Writes the line into the installer's log, as it is. Drops it when there is
// no memory for it: it is called while the run unwinds too.
void WriteLogLine(MSIHANDLE session, std::u16string const& line) noexcept;

// --- The private folder ---

// The user's temp folder, with its closing backslash, however long it is.
Outcome<std::u16string> UserTempFolder();

// A folder made new in tempFolder, named by PrivateFolderName, that only the
// user of the action's token can open; its full path.
Outcome<std::u16string> MakePrivateFolder(std::u16string const& tempFolder);

// Writes data whole into a new file at path.
std::uint32_t WriteProgramCopy(std::u16string const& path, std::vector<char> const& data);

// Removes the program's copy (when it is there) and then the folder. A file
// still in use just after its program has ended is tried again for a bounded
// time, never longer.
std::uint32_t RemovePrivateFolder(std::u16string const& folder, std::u16string const& copy);

// --- The program's run ---

struct ProgramEnd {
    enum class Step { Ended, NotStarted, NotAwaited };
    Step step = Step::Ended;
    std::uint32_t error = kErrorSuccess;  // why it did not start or was not waited for
    std::uint32_t exitCode = 0;           // when it ended
};

// Starts the program at path with the command line (CreateProcess may write
// into it: a copy of its own), in folder, inheriting no handle, and waits for
// its end and its exit code.
ProgramEnd StartAndAwait(std::u16string const& path, std::u16string commandLine,
                         std::u16string const& folder);

}  // namespace graylark::msi
