// Fakes of the custom action's operations for the native tests: each replays
// what the current scenario says and records the call, so that a test can
// check what the action read, made, ran, logged, set and removed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "msi_action/action_ports.h"

namespace graylark::msi::fakes {

inline constexpr MSIHANDLE kSession = 42;
inline constexpr char16_t kTempFolder[] = u"C:\\Users\\Ann\\AppData\\Local\\Temp\\";
// The private folder's seed in the fakes: graylark-0000ABCD.
inline constexpr std::uint32_t kFolderSeed = 0xABCD;

struct Started {
    std::u16string path;
    std::u16string commandLine;
    std::u16string folder;
};

struct Scenario {
    // What Windows does. A property that is not in properties reads empty.
    std::map<std::u16string, std::u16string> properties;
    std::map<std::u16string, std::uint32_t> propertyErrors;
    std::map<std::u16string, std::vector<char>> binaryRows{{u"GraylarkExe", {'M', 'Z', '1'}}};
    std::uint32_t binaryError = kErrorSuccess;  // reading a row that is there
    Outcome<std::u16string> tempFolder{kErrorSuccess, kTempFolder};
    std::uint32_t makeFolderError = kErrorSuccess;
    std::uint32_t writeError = kErrorSuccess;
    ProgramEnd programEnd;
    std::uint32_t setError = kErrorSuccess;
    std::uint32_t removeError = kErrorSuccess;

    // What the action did.
    std::vector<std::string> calls;
    std::vector<std::u16string> log;
    std::map<std::u16string, std::u16string> set;
    std::vector<std::u16string> foldersMade;
    std::vector<std::pair<std::u16string, std::vector<char>>> written;
    std::vector<Started> started;
    std::vector<std::pair<std::u16string, std::u16string>> removed;  // folder, copy
    bool otherSession = false;  // an operation was given another session
};

// The scenario that the fakes act on; reset by each test.
Scenario& Current();

}  // namespace graylark::msi::fakes
