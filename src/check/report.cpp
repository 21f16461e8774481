#include "report.h"

#include <array>
#include <initializer_list>

#include "text.h"

namespace graylark {
namespace {

constexpr std::u16string_view kDetailsFormat =
    u"\n\n\nGraphics Device: %s\nDriver Version: %s\nDriver Date: %s\n\n"
    u"Graphics Memory: %s\nDirect3D Acceleration: %s\n\n"
    u"Vertex Shader: %s\nPixel Shader: %s\nPure device: %s\nOcclusion query: %s\n"
    u"Transform & light: %s";

// Fills each "%s" of format with the next argument, as plain text; the
// arguments themselves are never read as formats.
std::u16string FillPlaceholders(std::u16string_view format,
                                std::initializer_list<std::u16string_view> arguments,
                                std::size_t capacity) {
    std::u16string text;
    auto argument = arguments.begin();
    std::size_t start = 0;
    for (std::size_t at = format.find(u"%s"); at != std::u16string_view::npos;
         at = format.find(u"%s", start)) {
        AppendBounded(text, format.substr(start, at - start), capacity);
        if (argument != arguments.end()) AppendBounded(text, *argument++, capacity);
        start = at + 2;
    }
    AppendBounded(text, format.substr(start), capacity);
    return text;
}

std::u16string Decimal(std::uint32_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::u16string UpperHex(std::uint32_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), u"0123456789ABCDEF"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

std::u16string SmallField(std::u16string_view text) {
    return std::u16string(CutToCapacity(text, kSmallFieldCapacity));
}

std::u16string ShaderField(std::uint32_t version, std::u16string_view notAvailable) {
    if (version == kUnknownVersion) return SmallField(notAvailable);
    return SmallField(Decimal((version >> 8) & 0xFF) + u"." + Decimal(version & 0xFF));
}

std::u16string PureDeviceField(Tristate value, std::u16string_view notAvailable) {
    if (value == TristateUnknown) return SmallField(notAvailable);
    return SmallField(value == TristateYes ? u"Yes" : u"No");
}

std::u16string SupportedField(Tristate value, std::u16string_view notAvailable) {
    return SmallField(value == TristateYes ? u"Supported" : notAvailable);
}

std::u16string_view ShownText(OwnedText const& text) {
    return text ? std::u16string_view(*text) : std::u16string_view(u"(null)");
}

}  // namespace

std::u16string ComposeReport(StringId headlineId, bool askToContinue, bool withDetails,
                             GraphicsSystemInfo const& info, std::int32_t code) {
    std::u16string report = LoadTableString(headlineId, kTableStringCapacity);

    if (askToContinue) {
        std::u16string question = u"\n\n";
        AppendBounded(question, LoadTableString(IDS_CONTINUE, kTableStringCapacity),
                      kReportCapacity);
        AppendBounded(report, question, kReportCapacity);
    }

    if (withDetails) {
        std::u16string const notAvailable =
            LoadTableString(IDS_NOT_AVAILABLE, kTableStringCapacity);
        auto const codeBits = static_cast<std::uint32_t>(code);
        std::u16string_view const acceleration =
            (codeBits & NoHalDevice) ? std::u16string_view(notAvailable) : u"Enabled";
        std::u16string const details =
            FillPlaceholders(kDetailsFormat,
                             {ShownText(info.description), ShownText(info.driverVersion),
                              ShownText(info.driverDate), ShownText(info.memoryText), acceleration,
                              ShaderField(info.vertexShaderVersion, notAvailable),
                              ShaderField(info.pixelShaderVersion, notAvailable),
                              PureDeviceField(info.pureDevice, notAvailable),
                              SupportedField(info.occlusionQuery, notAvailable),
                              SupportedField(info.hardwareTnL, notAvailable)},
                             kReportCapacity);
        AppendBounded(report, details, kReportCapacity);

        if (code > 0) AppendBounded(report, u"\n\nCode: 0x" + UpperHex(codeBits), kReportCapacity);
    }
    // A cut may fall right behind line feeds; the report never ends with one.
    while (!report.empty() && report.back() == u'\n') report.pop_back();
    return report;
}

}  // namespace graylark
