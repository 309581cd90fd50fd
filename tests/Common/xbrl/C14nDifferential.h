#pragma once
// Our canonical form against libxml2's exclusive canonicalization of the
// same node set, on documents made from a string of choice bytes: nested
// rebinding, default namespaces and xmlns="", xml: attributes, prefixes that
// differ only in case, CDATA, comments, instructions, non-ASCII text and
// names, references, CR LF and lone CR line ends, InclusiveNamespaces prefix
// lists; the whole document or one element, with or without comments.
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
    // The document node instead of an element.
    bool WholeDocument = false;
    bool WithComments = false;
};

// A well-formed, namespace-well-formed document and a start node, made
// from AChoices (any bytes; each decides one step).
TC14nCase MakeC14nCase(std::span<const std::uint8_t> AChoices);
// One element with everything below it, as a payload to put into an
// envelope; no relative namespace URI.
std::string MakeC14nElement(std::span<const std::uint8_t> AChoices);

// libxml2's octets, or nothing when it refuses (a relative namespace URI)
// or where it parts from other canonicalizers (a namespace name written
// with a reference, which it keeps as "&#38;").
std::optional<std::string> LibxmlExclusiveC14n(const TC14nCase& ACase);
// Ours, on a document loaded with all text kept; nothing when it raises.
std::optional<std::string> OurExclusiveC14n(const TC14nCase& ACase);

struct TC14nComparison {
    std::string Difference;  // a description of a disagreement, or empty when both agree
    bool BothCanonicalised = false;  // an agreement on octets, not on refusing the document
};

TC14nComparison CompareC14n(const TC14nCase& ACase);

}  // namespace keurvink::test
