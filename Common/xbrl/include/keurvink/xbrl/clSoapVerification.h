#pragma once
// What a verification of a signed SOAP message established, for callers
// that report it: who signed, what the signature covers, with which
// algorithms, and the message's timestamp.
#include <string>
#include <vector>

namespace keurvink {

class TclCertificate;

// How Verify decides that the signer is the one to trust.
enum class TclSignerTrust {
    // The certificate from OnGetCertificate, else one that chains to a
    // trusted root of the current user's ROOT store.
    stChain,
    // Any certificate the message names: the caller decides from
    // Certificates and the result what to trust.
    stAny,
};

struct TclVerifiedReference {
    std::string Id;
    std::string ElementName;  // the qualified name as written
    std::string NamespaceURI;
};

struct TclSoapVerification {
    // borrowed: the certificate the caller handed in, or one of the
    // message's Certificates
    const TclCertificate* Signer = nullptr;
    int KeyBits = 0;
    std::string CanonicalizationMethod;
    std::string SignatureMethod;
    std::vector<std::string> DigestMethods;
    std::vector<TclVerifiedReference> References;
    std::string TimestampCreated;
    std::string TimestampExpires;
    // What was accepted with a reservation (a short key in the lenient form).
    std::vector<std::string> Warnings;
};

}  // namespace keurvink
