/*
 * Replaces the action's operations with ones that touch no property, file or process. Each answers
 * from the one shared Scenario and leaves its traces there, and all but WriteLogLine also add
 * their name to calls, which thus holds the order of the run.
 */
#include "fake_action_ports.h"

#include "msi_action/action_rules.h"
#include "shared_values.h"

namespace graylark::msi {
namespace fakes {

// The scenario lives until the program ends, so settings and records carry over into the next test
// unless it is reset. Nothing guards it against use from two threads.
Scenario& Current() {
    static Scenario scenario;
    return scenario;
}

}  // namespace fakes

namespace {

// Operations without a session leave the default and so cannot set otherSession. Once set, the
// flag stays, and the call is recorded either way.
fakes::Scenario& Called(std::string call, MSIHANDLE session = fakes::kSession) {
    fakes::Scenario& s = fakes::Current();
    s.calls.push_back(std::move(call));
    if (session != fakes::kSession) s.otherSession = true;
    return s;
}

}  // namespace

Outcome<std::u16string> ReadProperty(MSIHANDLE session, std::u16string const& name) {
    fakes::Scenario& s = Called("ReadProperty " + Narrow(name), session);
    // An error wins over a value stored under the same name.
    if (auto const error = s.propertyErrors.find(name); error != s.propertyErrors.end()) {
        return {error->second, {}};
    }
    auto const value = s.properties.find(name);
    return {kErrorSuccess, value == s.properties.end() ? std::u16string() : value->second};
}

Outcome<std::vector<char>> ReadBinaryRow(MSIHANDLE session, std::u16string const& name) {
    fakes::Scenario& s = Called("ReadBinaryRow " + Narrow(name), session);
    auto const row = s.binaryRows.find(name);
    // The missing row is tested first, so binaryError shows only for a row that exists.
    if (row == s.binaryRows.end()) return {kErrorNoMoreItems, {}};
    if (s.binaryError != kErrorSuccess) return {s.binaryError, {}};
    return {kErrorSuccess, row->second};
}

std::uint32_t SetProperty(MSIHANDLE session, std::u16string const& name,
                          std::u16string const& value) {
    fakes::Scenario& s = Called("SetProperty " + Narrow(name), session);
    // A failed call leaves its name in calls but no value in set.
    if (s.setError == kErrorSuccess) s.set[name] = value;
    return s.setError;
}

void WriteLogLine(MSIHANDLE session, std::u16string const& line) noexcept {
    if (session != fakes::kSession) fakes::Current().otherSession = true;
    // Logging bypasses Called, so added log lines do not disturb a check of calls.
    fakes::Current().log.push_back(line);
}

Outcome<std::u16string> UserTempFolder() { return Called("UserTempFolder").tempFolder; }

Outcome<std::u16string> MakePrivateFolder(std::u16string const& tempFolder) {
    fakes::Scenario& s = Called("MakePrivateFolder");
    if (s.makeFolderError != kErrorSuccess) return {s.makeFolderError, {}};
    // No separator is put between the two parts, so tempFolder must end with its own backslash, as
    // kTempFolder does. Only a folder that was made is recorded.
    s.foldersMade.push_back(tempFolder + PrivateFolderName(fakes::kFolderSeed));
    return {kErrorSuccess, s.foldersMade.back()};
}

std::uint32_t WriteProgramCopy(std::u16string const& path, std::vector<char> const& data) {
    fakes::Scenario& s = Called("WriteProgramCopy");
    // Recorded before the result is given, so a failed write still shows its path and data;
    // RemovePrivateFolder does likewise.
    s.written.emplace_back(path, data);
    return s.writeError;
}

std::uint32_t RemovePrivateFolder(std::u16string const& folder, std::u16string const& copy) {
    fakes::Scenario& s = Called("RemovePrivateFolder");
    s.removed.emplace_back(folder, copy);
    return s.removeError;
}

ProgramEnd StartAndAwait(std::u16string const& path, std::u16string commandLine,
                         std::u16string const& folder) {
    fakes::Scenario& s = Called("StartAndAwait");
    s.started.push_back({path, std::move(commandLine), folder});
    return s.programEnd;
}

}  // namespace graylark::msi
