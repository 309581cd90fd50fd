#include "keurvink/platform/MessageCertificates.h"

#include <openssl/pkcs7.h>

#include "CmsSupport.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {

HCertStore GetMessageCertificates(TByteSpan AMessage)
{
    const unsigned char* in = AMessage.data();
    std::unique_ptr<PKCS7, CFree<&::PKCS7_free>> message(::d2i_PKCS7(nullptr, &in, static_cast<long>(AMessage.size())));
    if (!message) {
        ::ERR_clear_error();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (not a PKCS #7 message)");
    }
    const STACK_OF(X509)* certificates = nullptr;
    switch (::OBJ_obj2nid(message->type)) {
    case NID_pkcs7_signed:
        certificates = message->d.sign != nullptr ? message->d.sign->cert : nullptr;
        break;
    case NID_pkcs7_signedAndEnveloped:
        certificates = message->d.signed_and_enveloped != nullptr ? message->d.signed_and_enveloped->cert : nullptr;
        break;
    default: break;
    }
    return MemoryStoreOf(certificates);
}

}  // namespace keurvink::platform
