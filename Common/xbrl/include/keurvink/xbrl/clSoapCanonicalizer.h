#pragma once
#include <functional>
#include <span>
#include <string>

#include "keurvink/Bytes.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink {

// The canonical form over which the digests and signature values of SOAP
// messages are computed and checked: W3C Exclusive XML Canonicalization 1.0
// without comments, of a node and everything below it, byte for byte as
// the libxml2-based verifiers compute it:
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
//  - comments are left out; processing instructions are written as
//    "<?target data?>".
// A document stands for its document element; a text or CDATA node gives
// its escaped text.
//
// Keeps no state between calls.
class TclXmlC14NCanonicalizer {
public:
    // Receives the canonical octets piece by piece, in order.
    using TOctetSink = std::function<void(TByteSpan)>;

    // The canonical form of ARootNode and everything below it, as UTF-8
    // octets without byte-order mark. Other nodes (comments, attributes) and
    // an empty handle give no octets. The subtree is only read. Raises
    // EclSoapMessageError when the document declares a relative namespace
    // URI anywhere: canonical XML is undefined for such documents.
    TBytes Canonicalize(const platform::TXmlNode& ARootNode,
                        std::span<const std::string> AInclusivePrefixes = {}) const;
    // The same octets handed to ASink in pieces, so that a digest never
    // holds them all at once. AExcluded, when given, is left out with
    // everything below it (the enveloped-signature transform).
    void Canonicalize(const platform::TXmlNode& ARootNode, std::span<const std::string> AInclusivePrefixes,
                      const TOctetSink& ASink, const platform::TXmlNode& AExcluded = {}) const;
};

}  // namespace keurvink
