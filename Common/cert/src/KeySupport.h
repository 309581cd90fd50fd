#pragma once
// What the key, request and issuance operations of the store share: the
// store's key, the extensions its settings ask for, and subject names.
#include <memory>
#include <string>

#include "keurvink/cert/clCertificateExtensions.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/Keys.h"

namespace keurvink::detail {

// The key pair of KeyType in the container KeyName of CSP. With an empty
// KeyName a new container, named by a random GUID, gets a new key pair of
// KeyLength bits first, in one transaction, and the store keeps its name.
std::unique_ptr<platform::TKey> AcquireKeyContext(TclCertificateStore& AStore);

// A new exportable key pair of the store's KeyType and KeyLength, not yet
// in a container. A KeyLength that no key can have raises EclCryptError.
std::unique_ptr<platform::TKey> GenerateKey(const TclCertificateStore& AStore);

// The subject text as a DER name; text that is no name raises EclCryptError.
TBytes GetEncodedName(const std::string& ASubject);

// The extensions of the store's settings, in this order: key usage (KeyUsage
// above 0), enhanced key usage (EnhancedKeyUsage has lines), basic
// constraints (CertificateAuthority); null when none applies. borrowed: the
// enhanced key usage refers to the store's list.
std::unique_ptr<TclCertificateExtensions> BuildExtensions(const TclCertificateStore& AStore);

}  // namespace keurvink::detail
