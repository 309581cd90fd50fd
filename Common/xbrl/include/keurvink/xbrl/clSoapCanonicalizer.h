#pragma once
#include <functional>
#include <span>
#include <string>

#include "keurvink/Bytes.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink {

// The canonical form over which the digests and signature values of SOAP
// messages are computed and checked: W3C Exclusive XML Canonicalization 1.0,
// without comments unless asked for, of a node and everything below it,
// byte for byte as the libxml2-based verifiers compute it:
//  - a namespace declaration is written on an element that visibly uses
//    it (its own prefix, or the default namespace for an element without
//    one, or an attribute's prefix) unless the nearest output ancestor
//    already wrote the same binding; xmlns="" undoes a default written
//    above; prefixes of the InclusiveNamespaces prefix list ("#default" for
//    the default namespace) are written wherever in scope and not yet
//    written, as inclusive canonicalization does;
//  - declarations are ordered by prefix, attributes by namespace URI and
//    then local name, both by code point; no locale takes part;
//  - attributes of the xml namespace are not inherited from above;
//  - text escapes & < > and CR; attribute values & < " TAB LF CR;
//  - line ends in CDATA sections are LF, as every parser reads them (CR LF
//    and a lone CR become LF; the parser of pieces keeps them as written);
//  - comments are left out, or written as "<!--text-->" in the form with
//    comments; processing instructions are written as "<?target data?>".
// A document gives its document element with the processing instructions
// (and comments) around it, each of those before it followed by LF and each
// after it preceded by LF; a text or CDATA node gives its escaped text.
//
// Keeps no state between calls.
class TclXmlC14NCanonicalizer {
public:
    // Receives the canonical octets piece by piece, in order.
    using TOctetSink = std::function<void(TByteSpan)>;

    explicit TclXmlC14NCanonicalizer(bool AWithComments = false) noexcept : FWithComments(AWithComments) {}

    // The canonical form of ARootNode and everything below it, as UTF-8
    // octets without byte-order mark. An attribute, an empty handle and, in
    // the form without comments, a comment give no octets. The subtree is only read. Raises
    // what CheckNamespaces raises.
    TBytes Canonicalize(const platform::TXmlNode& ARootNode,
                        std::span<const std::string> AInclusivePrefixes = {}) const;
    // The same octets handed to ASink in pieces, so that a digest never
    // holds them all at once. AExcluded, when given, is left out with
    // everything below it (the enveloped-signature transform).
    void Canonicalize(const platform::TXmlNode& ARootNode, std::span<const std::string> AInclusivePrefixes,
                      const TOctetSink& ASink, const platform::TXmlNode& AExcluded = {}) const;

    // Raises EclSoapMessageError (-20) when the document declares, anywhere,
    // a relative namespace URI (canonical XML is undefined for it) or a
    // namespace name that held a reference ("&amp;"): libxml2 keeps the
    // reference where other canonicalizers write the character, so no
    // signature could satisfy both.
    static void CheckNamespaces(const platform::TXmlDocument& ADocument);

private:
    bool FWithComments;
};

}  // namespace keurvink
