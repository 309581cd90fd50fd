#pragma once
#include "keurvink/Bytes.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink {

// The canonical form over which the digests and signature values of SOAP
// messages are computed and checked: exclusive XML canonicalization
// without comments, in this system's own rendering. For the subtrees the
// signer builds (ds:SignedInfo, a body with wsu:Id) it equals the published
// algorithm; where the rules differ, signatures made and checked here
// depend on exactly this output:
//  - the start element writes all of its own namespace declarations, used
//    or not;
//  - an element below it writes its own declarations except those equal to
//    one in scope above it;
//  - a prefix the subtree uses on an element that does not declare it is
//    declared on the start element, from the declarations in scope there;
//  - a default namespace is never taken over from above;
//  - declarations, and attributes, are ordered by their whole rendered text
//    in the user's locale with letter case ignored, and two that compare
//    equal are written once;
//  - CR LF in text becomes LF before escaping;
//  - no InclusiveNamespaces prefix list; the input is always a whole subtree.
// Comments are left out; processing instructions are written as
// "<?target data?>".
//
// Keeps no state between calls.
class TclXmlC14NCanonicalizer {
public:
    // The canonical form of ARootNode and everything below it, as UTF-8
    // octets without byte-order mark; a character outside the Basic
    // Multilingual Plane is one 4-byte sequence. ARootNode is an element or
    // character data (text or CDATA), whose canonical form is its escaped
    // text; a document stands for its document element; other nodes and
    // an empty handle give no octets. The subtree is only read.
    TBytes Canonicalize(const platform::TXmlNode& ARootNode) const;
};

}  // namespace keurvink
