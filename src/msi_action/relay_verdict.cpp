#include "msi_action/relay_verdict.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msi_action/action_rules.h"

namespace graylark::msi {
namespace {

constexpr char16_t kSwitchProperty[] = u"GRAYLARK_SWITCH";
constexpr char16_t kBinaryProperty[] = u"GRAYLARK_BINARY";
constexpr char16_t kResultProperty[] = u"GRAYLARK_RESULT";
constexpr char16_t kDefaultBinary[] = u"GraylarkExe";

// Every line of the action's begins so in the installer's log.
void Log(MSIHANDLE session, std::u16string_view text) {
    std::u16string line = u"Graylark: ";
    line += text;
    WriteLogLine(session, line);
}

// A length in a log line.
std::u16string Count(std::size_t length) {
    return UnsignedDecimal(static_cast<std::uint32_t>(length));
}

// The action's failure, after a line saying why.
std::uint32_t Refuse(MSIHANDLE session, std::u16string_view why) {
    Log(session, why);
    return kErrorInstallFailure;
}

// The action's failure, after a line saying what failed and the error code.
std::uint32_t Fail(MSIHANDLE session, std::u16string_view what, std::uint32_t error) {
    return Refuse(session, std::u16string(what) + u" (error " + UnsignedDecimal(error) + u')');
}

// The private folder for the scope of the run: it goes, with the program's
// copy in it, however the run leaves the scope, and a line says how that went.
class HeldFolder {
public:
    HeldFolder(MSIHANDLE session, std::u16string&& path) noexcept
        : session_(session), path_(std::move(path)) {}
    ~HeldFolder() {
        std::uint32_t const error = RemovePrivateFolder(path_, copy_);
        try {
            if (error == kErrorSuccess) {
                Log(session_, u"removed " + path_);
            } else {
                Fail(session_, u"could not remove " + path_, error);
            }
        } catch (std::bad_alloc const&) {  // NOLINT(bugprone-empty-catch)
            // No memory for the line: the folder is gone (or not) unlogged, as a
            // destructor throws nothing.
        }
    }
    HeldFolder(HeldFolder const&) = delete;
    HeldFolder& operator=(HeldFolder const&) = delete;

    std::u16string const& Path() const { return path_; }
    // The copy's path, named before the copy is written so that it goes too.
    std::u16string const& NameCopy() {
        copy_ = CopyPath(path_);
        return copy_;
    }

private:
    MSIHANDLE session_;
    std::u16string path_;
    std::u16string copy_;
};

// Writes the program into a private folder under tempFolder, runs it there
// with the switch and reads its exit code; the copy and its folder are gone
// when it returns. Nothing after a line saying what failed.
std::optional<std::uint32_t> ExitCodeFromPrivateCopy(MSIHANDLE session,
                                                     std::u16string const& tempFolder,
                                                     std::vector<char> const& program,
                                                     std::u16string_view programSwitch) {
    Outcome<std::u16string> made = MakePrivateFolder(tempFolder);
    if (made.error != kErrorSuccess) {
        Fail(session, u"could not create a folder in " + tempFolder, made.error);
        return std::nullopt;
    }
    HeldFolder folder(session, std::move(made.value));
    std::u16string const& copy = folder.NameCopy();
    if (std::uint32_t const error = WriteProgramCopy(copy, program)) {
        Fail(session, u"could not write " + copy, error);
        return std::nullopt;
    }
    std::u16string const commandLine = CommandLine(copy, programSwitch);
    ProgramEnd const end = StartAndAwait(copy, commandLine, folder.Path());
    if (end.step == ProgramEnd::Step::NotStarted) {
        Fail(session, u"could not start " + commandLine, end.error);
        return std::nullopt;
    }
    Log(session, u"started " + commandLine);
    if (end.step == ProgramEnd::Step::NotAwaited) {
        Fail(session, u"could not wait for the program", end.error);
        return std::nullopt;
    }
    Log(session,
        u"exit code " + SignedDecimal(end.exitCode) + u" (" + Hexadecimal(end.exitCode) + u')');
    return end.exitCode;
}

}  // namespace

std::uint32_t RelayVerdict(MSIHANDLE session) {
    Outcome<std::u16string> const switchText = ReadProperty(session, kSwitchProperty);
    if (switchText.error != kErrorSuccess) {
        return Fail(session, u"could not read GRAYLARK_SWITCH", switchText.error);
    }
    std::u16string_view const programSwitch = ChooseSwitch(switchText.value);
    if (programSwitch.empty()) {
        return Refuse(session, u"GRAYLARK_SWITCH is \"" + switchText.value +
                                   u"\"; only /s or /p runs the program");
    }
    Outcome<std::u16string> binary = ReadProperty(session, kBinaryProperty);
    if (binary.error != kErrorSuccess) {
        return Fail(session, u"could not read GRAYLARK_BINARY", binary.error);
    }
    if (binary.value.empty()) binary.value = kDefaultBinary;

    Outcome<std::vector<char>> const program = ReadBinaryRow(session, binary.value);
    if (program.error == kErrorNoMoreItems) {
        return Refuse(session, u"the package has no Binary row " + binary.value);
    }
    if (program.error != kErrorSuccess) {
        return Fail(session, u"could not read the Binary row " + binary.value, program.error);
    }
    if (program.value.empty()) {
        return Refuse(session, u"the Binary row " + binary.value + u" is empty");
    }

    // Checked before anything is made: CreateProcess could not start the copy.
    Outcome<std::u16string> const temp = UserTempFolder();
    if (temp.error != kErrorSuccess) {
        return Fail(session, u"could not read the temp folder", temp.error);
    }
    if (!CopyPathFits(temp.value)) {
        return Refuse(session, u"the temp folder " + temp.value + u" is " +
                                   Count(temp.value.size()) +
                                   u" characters long: the program's copy in it would be " +
                                   Count(CopyPathLength(temp.value)) + u", more than the " +
                                   Count(kLongestApplicationPath) + u" that CreateProcess starts");
    }

    std::optional<std::uint32_t> const exitCode =
        ExitCodeFromPrivateCopy(session, temp.value, program.value, programSwitch);
    if (!exitCode) return kErrorInstallFailure;
    if (!IsVerdict(*exitCode)) {
        return Refuse(session, u"the program did not end with a verdict (exit code " +
                                   Hexadecimal(*exitCode) + u"); GRAYLARK_RESULT is not set");
    }
    if (std::uint32_t const error =
            SetProperty(session, kResultProperty, SignedDecimal(*exitCode))) {
        return Fail(session, u"could not set GRAYLARK_RESULT", error);
    }
    return kErrorSuccess;
}

}  // namespace graylark::msi
