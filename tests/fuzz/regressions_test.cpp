// Faults that fuzzing found, each written out as a plain test: the input
// that the fuzzer reduced it to, made readable, and what the program must do
// with it. The crash files themselves stay in corpus/<harness>/.
#include <gtest/gtest.h>

#include <string>

#include "check/graphics_system_info.h"
#include "check/report.h"

namespace graylark {
namespace {

constexpr std::u16string_view kMismatch =
    u"The Graphics System does not match Norvane requirements.";

// corpus/report/crash-cut-at-line-feed: a long record text pushes the end of
// the report past its 1023 units, and the cut falls right behind a line
// feed. The report must still not end with one: the line feeds at the cut go
// with the rest.
TEST(FuzzRegressions, ReportCutAtTheLineFeedAfterARecordText) {
    // 56 units of headline, 20 up to the description, 946 of description:
    // unit 1023 would be the line feed before "Driver Version".
    GraphicsSystemInfo info;
    std::u16string const description(946, u'D');
    ASSERT_TRUE(StoreText(info.description, description));
    std::u16string const report = ComposeReport(IDS_MISMATCH, false, true, info, 0x1);
    EXPECT_EQ(report, std::u16string(kMismatch) + u"\n\n\nGraphics Device: " + description);
}

TEST(FuzzRegressions, ReportCutAtLineFeedsInsideARecordText) {
    // The cut falls behind two line feeds that the description holds itself.
    GraphicsSystemInfo info;
    std::u16string const front(945, u'D');
    ASSERT_TRUE(StoreText(info.description, front + u"\n\nmore"));
    std::u16string const report = ComposeReport(IDS_MISMATCH, false, true, info, 0x1);
    EXPECT_EQ(report, std::u16string(kMismatch) + u"\n\n\nGraphics Device: " + front);
}

}  // namespace
}  // namespace graylark
