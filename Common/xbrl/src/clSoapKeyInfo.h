#pragma once
// The certificate a signature's ds:KeyInfo names: a BinarySecurityToken by
// direct reference, a KeyIdentifier (subject key identifier or SHA-1
// thumbprint), an X509IssuerSerial, an X509SKI or an X509Certificate.
#include <functional>
#include <string>

#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink {

struct TKeyInfoName {
    // A certificate the message carries (token, X509Certificate); owned by
    // the store handed to ReadKeyInfo.
    TclCertificate* Carried = nullptr;
    // For a name that is no certificate: whether a certificate is the one
    // it names.
    std::function<bool(const TclCertificate&)> Names;
    // How the key is named, for messages ("a subject key identifier").
    std::string How;
    // The KeyInfo holds a bare key value and nothing that names a
    // certificate.
    bool KeyValueOnly = false;

    bool IsEmpty() const noexcept { return Carried == nullptr && !Names; }
};

// Reads the KeyInfo of ASignature. Certificates carried in the message are
// decoded into ACarried. Raises EclSoapMessageError: -10 when a token
// reference names no element, -19 when it names several; a carried
// certificate that does not decode raises the certificate's own error.
TKeyInfoName ReadKeyInfo(const platform::TXmlDocument& ADocument, platform::TXmlNode ASignature,
                         const std::string& AIdName, TclCertificateStore& ACarried);

// Whether two certificates are the same encoding.
bool SameCertificate(const TclCertificate& A, const TclCertificate& B);

}  // namespace keurvink
