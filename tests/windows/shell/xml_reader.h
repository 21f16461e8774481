// A strict reader for the small XML of an application manifest: the
// declaration, comments, elements, attributes and plain character data.
// Anything else (entities, CDATA, processing instructions, doctypes) is
// refused, so that a manifest that reads here holds nothing unexpected.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace graylark::testing {

struct XmlElement {
    std::string name;  // with its prefix, as written
    std::map<std::string, std::string> attributes;
    std::string text;  // the character data directly inside, white space trimmed
    std::vector<XmlElement> children;
};

struct XmlDocument {
    std::vector<std::pair<std::string, std::string>> declaration;  // in written order
    XmlElement root;
};

struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a whole document from UTF-8 text without a byte-order mark; throws
// XmlError, naming the offset, on anything outside the subset.
XmlDocument ReadXml(std::string_view text);

// The element as indented text, attributes sorted, for comparing trees.
std::string Describe(XmlElement const& element);

}  // namespace graylark::testing
