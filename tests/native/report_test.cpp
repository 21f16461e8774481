/*
 * Calls ComposeReport with filled or untouched records and compares the text it returns, often as
 * one exact string. The report is a headline from the string table, an optional question, and an
 * optional block of details that ends with a code line when the code is positive. Table strings
 * come from a shared fake scenario, which also records each load and lets a test replace a text.
 * The later tests use that to check missing and overlong strings, and the capacity at which each
 * piece is cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "check/report.h"
#include "fake_ports.h"

namespace graylark {
namespace {

class Report : public testing::Test {
protected:
    // The scenario outlives a single test, so replaced strings and recorded loads would otherwise
    // carry over into the next one.
    void SetUp() override { fakes::Current() = fakes::Scenario{}; }

    static void FillExampleRecord(GraphicsSystemInfo& info) {
        // StoreText keeps the first text it is given, so a test that wants other texts has to
        // store them in a record that this function has not filled.
        StoreText(info.description, u"Example Graphics Adapter");
        StoreText(info.driverVersion, u"6.14.10.612");
        StoreText(info.driverDate, u"3/27/2009 02:15:00");
        StoreText(info.memoryText, u"32.0 MB");
        // The shown version sits in the low 16 bits, major byte first: 0xFFFE0200 and 0xFFFF0200
        // both read as 2.0.
        info.vertexShaderVersion = 0xFFFE0200;
        info.pixelShaderVersion = 0xFFFF0200;
        info.pureDevice = 1;
        info.occlusionQuery = 1;
        info.hardwareTnL = 1;
    }

    static std::u16string Lines(std::initializer_list<std::u16string_view> lines) {
        std::u16string text;
        bool first = true;
        for (std::u16string_view line : lines) {
            // A flag rather than a test for empty text, as the first line may itself be empty and
            // still needs its line feed. A last empty item leaves the text ending in one.
            if (!first) text += u'\n';
            first = false;
            text += line;
        }
        return text;
    }

    // The details block of the example record, from its first line to its
    // last, with both shader versions shown as shaders.
    static std::u16string ExampleDetails(std::u16string_view shaders) {
        std::u16string const version(shaders);
        // The empty item at the end gives one line feed and the next piece starts with another,
        // which makes the blank line before the shaders.
        return Lines({u"Graphics Device: Example Graphics Adapter", u"Driver Version: 6.14.10.612",
                      u"Driver Date: 3/27/2009 02:15:00", u"", u"Graphics Memory: 32.0 MB",
                      u"Direct3D Acceleration: Enabled", u""}) +
               u"\nVertex Shader: " + version + u"\nPixel Shader: " + version + u"\n" +
               Lines({u"Pure device: Yes", u"Occlusion query: Supported",
                      u"Transform & light: Supported"});
    }
};

TEST_F(Report, MismatchInPromptModeMatchesTheWorkedExampleExactly) {
    GraphicsSystemInfo info;
    FillExampleRecord(info);
    // Two blank lines before the details, one before the code line.
    std::u16string const expected =
        Lines({u"The Graphics System does not match Norvane requirements.", u"",
               u"Do you want to continue?"}) +
        u"\n\n\n" + ExampleDetails(u"2.0") + u"\n\nCode: 0xC1";
    // The acceleration reads "Enabled" because 0xC1 does not contain the bit 0x4.
    EXPECT_EQ(ComposeReport(IDS_MISMATCH, true, true, info, 0xC1), expected);

    // Without the question the headline runs straight into the details.
    std::u16string withoutQuestion = expected;
    // Cuts 26 units: the two line feeds and the 24 of the question. The three line feeds after it
    // stay, so the two blank lines before the details remain.
    withoutQuestion.erase(withoutQuestion.find(u"\n\nDo you"), 26);
    EXPECT_EQ(ComposeReport(IDS_MISMATCH, false, true, info, 0xC1), withoutQuestion);

    // Covers the loads of both reports above. A capacity of 256 leaves room for 255 units and the
    // terminator.
    for (auto const& [id, capacity] : fakes::Current().stringLoads) {
        EXPECT_EQ(capacity, 256u) << "string " << id;
    }
}

TEST_F(Report, MatchHasNoQuestionAndNoCodeLine) {
    GraphicsSystemInfo info;
    FillExampleRecord(info);
    info.vertexShaderVersion = 0xFFFE0300;
    info.pixelShaderVersion = 0xFFFF0300;
    // This store is refused, as the record already has a memory text; the details below still show
    // 32.0 MB.
    StoreText(info.memoryText, u"ignored: the text is stored once");
    EXPECT_EQ(ComposeReport(IDS_MATCH, false, true, info, 0),
              Lines({u"The Graphics System matches Norvane requirements.", u"",
                     u"Please ensure that the latest driver for your video card is installed."}) +
                  u"\n\n\n" + ExampleDetails(u"3.0"));
}

TEST_F(Report, DirectXNotDetectedOnAnUntouchedRecord) {
    // Texts that were never stored show as "(null)", while unknown numbers show the not-available
    // string. The code -1 contains the bit 0x4 but is negative, so acceleration is unavailable and
    // no code line follows.
    GraphicsSystemInfo const info;
    EXPECT_EQ(ComposeReport(IDS_NO_DIRECTX, true, true, info, -1),
              Lines({
                  u"Cannot detect DirectX.",
                  u"",
                  u"Do you want to continue?",
                  u"",
                  u"",
                  u"Graphics Device: (null)",
                  u"Driver Version: (null)",
                  u"Driver Date: (null)",
                  u"",
                  u"Graphics Memory: (null)",
                  u"Direct3D Acceleration: Not available",
                  u"",
                  u"Vertex Shader: Not available",
                  u"Pixel Shader: Not available",
                  u"Pure device: Not available",
                  u"Occlusion query: Not available",
                  u"Transform & light: Not available",
              }));
}

TEST_F(Report, AccelerationAndCodeLineFollowTheCode) {
    struct Case {
        std::int32_t code;
        std::u16string_view acceleration;
        std::u16string_view codeLine;  // empty: no code line
    };
    // clang-format off
    for (Case const& c : {
             // Two separate rules: acceleration depends on the bit 0x4 alone, and the code line on
             // the code being above zero. 0x1D is 16 + 8 + 4 + 1 and contains the bit; 0x7FFFFFFB
             // is every positive bit except it. The negative codes show that the bit still counts
             // when the line is left out.
             Case{0, u"Enabled", u""},
             Case{0x1, u"Enabled", u"Code: 0x1"},
             Case{0x4, u"Not available", u"Code: 0x4"},
             Case{0x1D, u"Not available", u"Code: 0x1D"},
             Case{0x7FFFFFFB, u"Enabled", u"Code: 0x7FFFFFFB"},
             Case{-1, u"Not available", u""},
             Case{static_cast<std::int32_t>(0x80000000), u"Enabled", u""},
             Case{static_cast<std::int32_t>(0x80000004), u"Not available", u""},
         }) {
        // clang-format on
        GraphicsSystemInfo const info;
        std::u16string const report = ComposeReport(IDS_MISMATCH, false, true, info, c.code);
        // The line feeds on both sides make this match the whole line, not just its beginning.
        EXPECT_NE(
            report.find(u"\nDirect3D Acceleration: " + std::u16string(c.acceleration) + u"\n"),
            std::u16string::npos)
            << "code " << c.code;
        std::u16string const lastLine = report.substr(report.rfind(u'\n') + 1);
        if (c.codeLine.empty()) {
            EXPECT_EQ(lastLine, u"Transform & light: Not available") << "code " << c.code;
        } else {
            EXPECT_EQ(lastLine, c.codeLine) << "code " << c.code;
            // Two line feeds before the code line mean one blank line between it and the details.
            EXPECT_EQ(report.substr(report.size() - lastLine.size() - 2, 2), u"\n\n");
        }
    }
}

TEST_F(Report, WithoutDetailsOnlyTheHeadlineAndQuestion) {
    GraphicsSystemInfo info;
    FillExampleRecord(info);
    // Without details the code line goes as well, although 0xC1 would otherwise show one.
    EXPECT_EQ(ComposeReport(IDS_MISMATCH, false, false, info, 0xC1),
              u"The Graphics System does not match Norvane requirements.");
    EXPECT_EQ(ComposeReport(IDS_NO_DIRECTX, true, false, info, 0xC1),
              u"Cannot detect DirectX.\n\nDo you want to continue?");
}

TEST_F(Report, SmallFieldsRenderEveryValue) {
    struct Case {
        std::uint32_t vertexShader;
        std::uint32_t pixelShader;
        // Only exactly 1 counts as a yes, so 7, 2 and -7 are treated like 0. For the pure device,
        // -1 reads "Not available" and other values read "No"; the other two show "Not available"
        // for both.
        Tristate pure;
        Tristate occlusion;
        Tristate tnl;
        std::u16string_view expected;
    };
    // clang-format off
    for (Case const& c : {
             // A version is unknown only when all 32 bits are set. 0xFFFEFFFF is a real 255.255,
             // and 0x12340A05 reads as 10.5 because the upper half is ignored.
             Case{0xFFFFFFFF, 0xFFFFFFFF, -1, -1, -1,
                  u"Vertex Shader: Not available\nPixel Shader: Not available\n"
                  u"Pure device: Not available\nOcclusion query: Not available\n"
                  u"Transform & light: Not available"},
             Case{0xFFFE0300, 0xFFFF0300, 1, 1, 1,
                  u"Vertex Shader: 3.0\nPixel Shader: 3.0\nPure device: Yes\n"
                  u"Occlusion query: Supported\nTransform & light: Supported"},
             Case{0xFFFE0000, 0, 0, 0, 0,
                  u"Vertex Shader: 0.0\nPixel Shader: 0.0\nPure device: No\n"
                  u"Occlusion query: Not available\nTransform & light: Not available"},
             Case{0xFFFEFFFF, 0x12340A05, 7, 2, -7,
                  u"Vertex Shader: 255.255\nPixel Shader: 10.5\nPure device: No\n"
                  u"Occlusion query: Not available\nTransform & light: Not available"},
         }) {
        // clang-format on
        GraphicsSystemInfo info;
        info.vertexShaderVersion = c.vertexShader;
        info.pixelShaderVersion = c.pixelShader;
        info.pureDevice = c.pure;
        info.occlusionQuery = c.occlusion;
        info.hardwareTnL = c.tnl;
        std::u16string const report = ComposeReport(IDS_MATCH, false, true, info, 0);
        // The code is 0, so no code line follows and the rest of the report is just these five
        // lines.
        EXPECT_EQ(report.substr(report.find(u"Vertex Shader:")), c.expected);
    }
}

TEST_F(Report, RecordTextsAreShownAsDataNeverAsFormats) {
    GraphicsSystemInfo info;
    StoreText(info.description, u"Adapter %s%n%d %X %%");
    StoreText(info.driverVersion, u"%s");
    std::u16string const report = ComposeReport(IDS_MATCH, false, true, info, 0);
    // The doubled percent sign matters: one pass of the text through a formatter would turn it
    // into a single one.
    EXPECT_NE(report.find(u"\nGraphics Device: Adapter %s%n%d %X %%\nDriver Version: %s\n"
                          u"Driver Date: (null)\n"),
              std::u16string::npos);
}

TEST_F(Report, TableTextsThatCannotBeLoadedAreEmpty) {
    fakes::Current().stringOverrides = {
        {IDS_MISMATCH, u""}, {IDS_NOT_AVAILABLE, u""}, {IDS_CONTINUE, u""}};
    GraphicsSystemInfo const info;
    std::u16string const report = ComposeReport(IDS_MISMATCH, true, true, info, 0x4);
    // Only the strings vanish, not the separators: two line feeds before the missing question and
    // three after it give the five here.
    std::u16string_view const start = u"\n\n\n\n\nGraphics Device: (null)\nDriver";
    EXPECT_EQ(report.substr(0, start.size()), start);
    EXPECT_NE(report.find(u"\nDirect3D Acceleration: \n\nVertex Shader: \nPixel Shader: \n"
                          u"Pure device: \nOcclusion query: \nTransform & light: \n\nCode: 0x4"),
              std::u16string::npos);
}

TEST_F(Report, EveryPieceIsCutAtItsCapacity) {
    // A not-available text longer than a small field: the capabilities show
    // its first 31 units, the acceleration line (not a small field) all of it.
    std::u16string const longNotAvailable(40, u'n');
    // The three lengths lie past different limits: 40 exceeds a small field of 31 units but not a
    // table string, and 300 exceeds the 255 of a table string.
    fakes::Current().stringOverrides = {{IDS_NOT_AVAILABLE, longNotAvailable},
                                        {IDS_MISMATCH, std::u16string(300, u'h')}};
    GraphicsSystemInfo info;
    std::u16string const report = ComposeReport(IDS_MISMATCH, false, true, info, 0x4);
    EXPECT_EQ(report.find_first_not_of(u'h'), 255u);  // table strings hold 255 units
    EXPECT_NE(report.find(u"Acceleration: " + longNotAvailable + u"\n"), std::u16string::npos);
    // The line feed right after the 31 units proves the cut; without it a longer run would match
    // too.
    EXPECT_NE(report.find(u"Vertex Shader: " + std::u16string(31, u'n') + u"\n"),
              std::u16string::npos);

    // Long record texts: the whole report stops at 1023 units.
    StoreText(info.description, std::u16string(600, u'd'));
    StoreText(info.driverVersion, std::u16string(600, u'v'));
    // The headline is 255 units, the question with its line feeds 29, the first label 17, the
    // description 600 and the next label with its line feed 17. That makes 918, so 105 units of
    // the driver version fit before 1023.
    std::u16string const cut = ComposeReport(IDS_MISMATCH, true, true, info, 0x4);
    EXPECT_EQ(cut.size(), 1023u);
    std::u16string const start = std::u16string(255, u'h') +
                                 u"\n\nDo you want to continue?\n\n\n"
                                 u"Graphics Device: " +
                                 std::u16string(600, u'd') + u"\nDriver Version: ";
    // The subtraction below would wrap around if the start alone filled the report.
    ASSERT_LT(start.size(), 1023u);
    EXPECT_EQ(cut.substr(0, start.size()), start);
    EXPECT_EQ(cut.substr(start.size()), std::u16string(1023 - start.size(), u'v'));
}

TEST_F(Report, HoldsNoCarriageReturnAndNeverEndsWithALineFeed) {
    GraphicsSystemInfo info;
    FillExampleRecord(info);
    // Runs all 48 combinations, so the last line is in turn a headline, a question, a detail or a
    // code line.
    for (StringId headline : {IDS_MATCH, IDS_MISMATCH, IDS_NO_DIRECTX}) {
        for (bool ask : {false, true}) {
            for (bool details : {false, true}) {
                for (std::int32_t code : {0, 1, 0xC1, -1}) {
                    std::u16string const report = ComposeReport(headline, ask, details, info, code);
                    EXPECT_EQ(report.find(u'\r'), std::u16string::npos);
                    // Has to stop the test, as back() may not be called on an empty string.
                    ASSERT_FALSE(report.empty());
                    EXPECT_NE(report.back(), u'\n');
                }
            }
        }
    }
}

}  // namespace
}  // namespace graylark
