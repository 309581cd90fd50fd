#pragma once
#include "keurvink/Bytes.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink::platform {

// A new memory store with every certificate that a PKCS#7 message (signed,
// or signed and enveloped; BER or DER; signers named by issuer and serial
// number or by subject key identifier) carries, in the message's order. A
// message of another kind (enveloped, data, ...) carries none and raises
// EclCryptError code::InvalidMessageType naming its kind, rather than
// giving an empty store. Bytes that are no PKCS#7 message raise
// EclCryptError with an ASN.1 code.
HCertStore GetMessageCertificates(TByteSpan AMessage);

}  // namespace keurvink::platform
