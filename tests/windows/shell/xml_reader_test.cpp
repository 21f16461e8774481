// The manifest check is only as strict as its reader: what it reads, and
// what it refuses.
#include <gtest/gtest.h>

#include "xml_reader.h"

namespace graylark::testing {
namespace {

TEST(XmlReader, ReadsDeclarationNestingPrefixesAttributesAndText) {
    XmlDocument const document = ReadXml(
        "<?xml version=\"1.0\" standalone='yes'?>\n<!-- note -->\n"
        "<a xmlns=\"urn:x\" n='1'>\n  <p:b q=\"2\"/>\n  <c> some text </c><!-- x --></a>\n");
    using Attribute = std::pair<std::string, std::string>;
    EXPECT_EQ(document.declaration,
              (std::vector<Attribute>{{"version", "1.0"}, {"standalone", "yes"}}));
    EXPECT_EQ(Describe(document.root),
              "<a n=\"1\" xmlns=\"urn:x\">\n"
              "  <p:b q=\"2\">\n"
              "  <c> text=\"some text\"\n");
}

class XmlRefusal : public ::testing::TestWithParam<char const*> {};

TEST_P(XmlRefusal, Throws) { EXPECT_THROW(ReadXml(GetParam()), XmlError); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Documents, XmlRefusal, ::testing::Values(
    "<a/>",                                                   // no declaration
    "<?xml version=\"1.0\"?><a></b>",                         // mismatched end tag
    "<?xml version=\"1.0\"?><a>",                             // unterminated element
    "<?xml version=\"1.0\"?><a/><b/>",                        // two roots
    "<?xml version=\"1.0\"?><a x=\"1\" x=\"2\"/>",            // repeated attribute
    "<?xml version=\"1.0\"?><a x=1/>",                        // unquoted value
    "<?xml version=\"1.0\"?><a>&amp;</a>",                    // entity
    "<?xml version=\"1.0\"?><!DOCTYPE a><a/>",                // doctype
    "<?xml version=\"1.0\"?><a><![CDATA[x]]></a>",            // CDATA
    "<?xml version=\"1.0\"?><a><?pi x?></a>",                 // processing instruction
    "<?xml version=\"1.0\"?><a><!-- open </a>"));             // unterminated comment
// clang-format on

}  // namespace
}  // namespace graylark::testing
