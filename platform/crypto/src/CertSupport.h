#pragma once
// What the request and certificate writers share: extension records as
// OpenSSL's extension stack, and names and keys from their DER.
#include <span>

#include "OpenSsl.h"
#include "keurvink/platform/CertExtensions.h"

namespace keurvink::platform {

struct TExtensionsFree {
    void operator()(STACK_OF(X509_EXTENSION) * AStack) const noexcept
    {
        sk_X509_EXTENSION_pop_free(AStack, ::X509_EXTENSION_free);
    }
};
using ExtensionsPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), TExtensionsFree>;
using OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, CFree<&::ASN1_OCTET_STRING_free>>;

// An OpenSSL call that fails only when memory runs out or OpenSSL itself
// breaks: EclCryptError NTE_FAIL with OpenSSL's reason.
[[noreturn]] void RaiseInternal();

// The records as OpenSSL extensions, in order. An OID that is not one
// raises EclCryptError code::InvalidOid.
ExtensionsPtr ExtensionStack(std::span<const TCertExtension> AExtensions);

// A DER name as OpenSSL's object. Bytes that are not exactly one name
// raise EclCryptError code::Asn1Corrupt.
X509NamePtr ParseName(TByteSpan ANameDer);

}  // namespace keurvink::platform
