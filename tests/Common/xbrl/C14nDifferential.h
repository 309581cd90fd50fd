#pragma once
// Our canonical form against libxml2's exclusive canonicalization of the
// same node set, on documents made from a string of choice bytes: nested
// rebinding, default namespaces and xmlns="", xml: attributes, prefixes that
// differ only in case, CDATA, comments, instructions, non-ASCII text and
// names, references, InclusiveNamespaces prefix lists.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace keurvink::test {

struct TC14nCase {
    std::string Xml;
    // The start element: the n-th element in document order, from 0.
    std::size_t Element = 0;
    std::vector<std::string> InclusivePrefixes;
};

// A well-formed, namespace-well-formed document and a start element, made
// from AChoices (any bytes; each decides one step).
TC14nCase MakeC14nCase(std::span<const std::uint8_t> AChoices);

// libxml2's octets, or nothing when it refuses (a relative namespace URI).
std::optional<std::string> LibxmlExclusiveC14n(const TC14nCase& ACase);
// Ours, on a document loaded with all text kept; nothing when it raises.
std::optional<std::string> OurExclusiveC14n(const TC14nCase& ACase);

struct TC14nComparison {
    std::string Difference;  // a description of a disagreement, or empty when both agree
    bool BothCanonicalised = false;  // an agreement on octets, not on refusing the document
};

TC14nComparison CompareC14n(const TC14nCase& ACase);

}  // namespace keurvink::test
