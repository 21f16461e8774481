// Fuzzes the message text over arbitrary records, codes, flags and headline
// identifiers, with the program's built-in string table. The report must be
// what an independent composition gives, cut to its capacity, and it must
// keep its shape whatever the record texts hold: they are data, never
// formats.
#include <cstdint>
#include <string>
#include <string_view>

#include "check/graphics_system_info.h"
#include "check/report.h"
#include "check/string_table.h"
#include "fuzz_support.h"

namespace graylark::fuzz {
namespace {

constexpr std::size_t kMostUnits = 1023;

// Everything of a record that the fuzz bytes choose.
struct Facts {
    StringId headline = 0;
    bool ask = false;
    bool details = false;
    std::int32_t code = 0;
    std::uint32_t vertexShader = 0;
    std::uint32_t pixelShader = 0;
    Tristate pureDevice = 0;
    Tristate occlusionQuery = 0;
    Tristate hardwareTnL = 0;
    // Facts that the report never shows.
    std::uint32_t directXMajor = 0;
    std::uint32_t directXMinor = 0;
    char16_t directXLetter = 0;
    std::uint32_t memoryBytes = 0;
    // description, driver version, driver date, memory text
    std::u16string texts[4];
};

// Mostly one of the three values that a probe writes, sometimes any other.
Tristate TakeTristate(FuzzInput& input) {
    std::uint8_t const choice = input.Byte();
    if (choice % 4 == 3) return input.Integer<std::int32_t>();
    return static_cast<Tristate>(choice % 4) - 1;
}

Facts TakeFacts(FuzzInput& input) {
    Facts facts;
    facts.headline = input.Integer<std::uint16_t>();
    std::uint8_t const flags = input.Byte();
    facts.ask = (flags & 1) != 0;
    facts.details = (flags & 2) != 0;
    facts.code = input.Integer<std::int32_t>();
    facts.vertexShader = input.Integer<std::uint32_t>();
    facts.pixelShader = input.Integer<std::uint32_t>();
    facts.pureDevice = TakeTristate(input);
    facts.occlusionQuery = TakeTristate(input);
    facts.hardwareTnL = TakeTristate(input);
    facts.directXMajor = input.Integer<std::uint32_t>();
    facts.directXMinor = input.Integer<std::uint32_t>();
    facts.directXLetter = input.Integer<char16_t>();
    facts.memoryBytes = input.Integer<std::uint32_t>();
    for (std::u16string& text : facts.texts) text = input.Text();
    return facts;
}

void Fill(GraphicsSystemInfo& info, Facts const& facts) {
    info.directXMajor = facts.directXMajor;
    info.directXMinor = facts.directXMinor;
    info.directXLetter = facts.directXLetter;
    info.memoryBytes = facts.memoryBytes;
    OwnedText* const fields[4] = {&info.description, &info.driverVersion, &info.driverDate,
                                  &info.memoryText};
    for (int i = 0; i < 4; ++i) {
        // A text is stored only when it holds something, and only once.
        bool const stored = StoreText(*fields[i], facts.texts[i]);
        FUZZ_CHECK(stored == !facts.texts[i].empty());
        FUZZ_CHECK(fields[i]->has_value() == stored);
        if (stored) {
            FUZZ_CHECK(!StoreText(*fields[i], u"later"));
            FUZZ_CHECK(**fields[i] == facts.texts[i]);
        }
    }
    info.vertexShaderVersion = facts.vertexShader;
    info.pixelShaderVersion = facts.pixelShader;
    info.pureDevice = facts.pureDevice;
    info.occlusionQuery = facts.occlusionQuery;
    info.hardwareTnL = facts.hardwareTnL;
}

std::u16string Compose(Facts const& facts) {
    GraphicsSystemInfo info;
    Fill(info, facts);
    return ComposeReport(facts.headline, facts.ask, facts.details, info, facts.code);
}

std::u16string Table(StringId id) { return LoadTableString(id, 256); }

std::u16string Number(std::uint32_t value, unsigned base) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), u"0123456789ABCDEF"[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

// The whole report by the rules, before any cut, written apart from the
// program: headline, question, the ten labelled lines and the code line.
std::u16string Reference(Facts const& facts) {
    std::u16string report = Table(facts.headline);
    if (facts.ask) report += u"\n\n" + Table(IDS_CONTINUE);
    if (!facts.details) return report;

    std::u16string const notAvailable = Table(IDS_NOT_AVAILABLE);
    auto shown = [](std::u16string const& text) {
        return text.empty() ? std::u16string(u"(null)") : text;
    };
    auto shader = [&](std::uint32_t version) {
        if (version == 0xFFFFFFFF) return notAvailable;
        return Number((version >> 8) & 0xFF, 10) + u"." + Number(version & 0xFF, 10);
    };
    auto pure = [&](Tristate value) -> std::u16string {
        if (value == -1) return notAvailable;
        return value == 1 ? u"Yes" : u"No";
    };
    auto supported = [&](Tristate value) -> std::u16string {
        return value == 1 ? u"Supported" : notAvailable;
    };
    bool const hal = (static_cast<std::uint32_t>(facts.code) & 0x004) == 0;
    report += u"\n\n\nGraphics Device: " + shown(facts.texts[0]);
    report += u"\nDriver Version: " + shown(facts.texts[1]);
    report += u"\nDriver Date: " + shown(facts.texts[2]);
    report += u"\n\nGraphics Memory: " + shown(facts.texts[3]);
    report += u"\nDirect3D Acceleration: " + (hal ? std::u16string(u"Enabled") : notAvailable);
    report += u"\n\nVertex Shader: " + shader(facts.vertexShader);
    report += u"\nPixel Shader: " + shader(facts.pixelShader);
    report += u"\nPure device: " + pure(facts.pureDevice);
    report += u"\nOcclusion query: " + supported(facts.occlusionQuery);
    report += u"\nTransform & light: " + supported(facts.hardwareTnL);
    if (facts.code > 0)
        report += u"\n\nCode: 0x" + Number(static_cast<std::uint32_t>(facts.code), 16);
    return report;
}

// The reference itself, on the worked example of a mismatch in prompt mode.
bool ReferenceAgreesWithTheExample() {
    Facts facts;
    facts.headline = IDS_MISMATCH;
    facts.ask = true;
    facts.details = true;
    facts.code = 0xC1;
    facts.texts[0] = u"Example Graphics Adapter";
    facts.texts[1] = u"6.14.10.612";
    facts.texts[2] = u"3/27/2009 02:15:00";
    facts.texts[3] = u"32.0 MB";
    facts.vertexShader = 0xFFFE0200;
    facts.pixelShader = 0xFFFF0200;
    facts.pureDevice = 1;
    facts.occlusionQuery = 1;
    facts.hardwareTnL = 1;
    return Reference(facts) ==
           u"The Graphics System does not match Norvane requirements.\n\n"
           u"Do you want to continue?\n\n\n"
           u"Graphics Device: Example Graphics Adapter\nDriver Version: 6.14.10.612\n"
           u"Driver Date: 3/27/2009 02:15:00\n\nGraphics Memory: 32.0 MB\n"
           u"Direct3D Acceleration: Enabled\n\nVertex Shader: 2.0\nPixel Shader: 2.0\n"
           u"Pure device: Yes\nOcclusion query: Supported\nTransform & light: Supported\n\n"
           u"Code: 0xC1";
}

std::u16string Replaced(std::u16string_view text, char16_t from, char16_t to) {
    std::u16string replaced(text);
    for (char16_t& unit : replaced) {
        if (unit == from) unit = to;
    }
    return replaced;
}

}  // namespace
}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace graylark::fuzz;
    static bool const referenceChecked = ReferenceAgreesWithTheExample();
    FUZZ_CHECK(referenceChecked);

    FuzzInput input(data, size);
    Facts const facts = TakeFacts(input);
    std::u16string const report = Compose(facts);
    std::u16string const full = Reference(facts);

    // Within its capacity, and the same for the same record.
    FUZZ_CHECK(report.size() <= kMostUnits);
    FUZZ_CHECK(Compose(facts) == report);

    // Exactly the composition when it fits. When it does not, the front of
    // it, cut at the capacity; only line feeds may go besides.
    if (full.size() <= kMostUnits) {
        FUZZ_CHECK(report == full);
    } else {
        FUZZ_CHECK(std::u16string_view(full).starts_with(report));
        std::u16string_view const dropped =
            std::u16string_view(full).substr(report.size(), kMostUnits - report.size());
        FUZZ_CHECK(dropped.find_first_not_of(u'\n') == std::u16string_view::npos);
    }

    // It starts with the headline, whole, and the question follows it.
    std::u16string const headline = Table(facts.headline);
    FUZZ_CHECK(report.starts_with(headline));
    if (facts.ask)
        FUZZ_CHECK(report.substr(headline.size()).starts_with(u"\n\n" + Table(IDS_CONTINUE)));

    // Only record texts can bring a carriage return or a "Code: 0x" of
    // their own; the code line is there only with details and a code above 0.
    std::size_t returns = 0;
    std::size_t codeLabels = 0;
    if (facts.details) {
        for (std::u16string const& text : facts.texts) {
            returns += Count(text, u"\r");
            codeLabels += Count(text, u"Code: 0x");
        }
    }
    FUZZ_CHECK(Count(report, u"\r") <= returns);
    bool const codeLine = facts.details && facts.code > 0;
    FUZZ_CHECK(Count(report, u"Code: 0x") <= codeLabels + (codeLine ? 1 : 0));
    if (codeLine && full.size() <= kMostUnits) {
        FUZZ_CHECK(
            report.ends_with(u"\n\nCode: 0x" + Number(static_cast<std::uint32_t>(facts.code), 16)));
    }

    // A non-empty report never ends with a line feed, not even where the
    // cut falls.
    FUZZ_CHECK(report.empty() || report.back() != u'\n');

    // Record texts are data: a "%" in them, as in "%s" or "%d", is copied
    // like any other unit and fills no placeholder, so the report with "#"
    // in its place differs in exactly those units.
    Facts hashes = facts;
    for (std::u16string& text : hashes.texts) text = Replaced(text, u'%', u'#');
    FUZZ_CHECK(Compose(hashes) == Replaced(report, u'%', u'#'));

    // The report reads only what it shows: the DirectX version and the byte
    // count never matter, and without details nothing of the record does.
    Facts other = facts;
    other.directXMajor = ~facts.directXMajor;
    other.directXMinor = facts.directXMinor + 1;
    other.directXLetter = static_cast<char16_t>(facts.directXLetter ^ 0x20);
    other.memoryBytes = ~facts.memoryBytes;
    if (!facts.details) {
        other.vertexShader = ~facts.vertexShader;
        other.pixelShader = ~facts.pixelShader;
        other.pureDevice = ~facts.pureDevice;
        other.occlusionQuery = facts.occlusionQuery ^ 1;
        other.hardwareTnL = ~facts.hardwareTnL;
        for (std::u16string& text : other.texts) text += u"%s\n";
        other.code = ~facts.code;
    }
    FUZZ_CHECK(Compose(other) == report);
    return 0;
}
