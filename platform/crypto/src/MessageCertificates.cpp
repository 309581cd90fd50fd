/*
 * Reads an encoded message and returns the certificates it carries as a memory store. The message
 * is parsed as CMS first, and its content type picks the path: a signed message hands over its
 * certificates directly, a signed-and-enveloped one is parsed again as PKCS #7, and other types
 * raise an error that names their kind. Both successful paths end in the same store builder.
 */
#include "keurvink/platform/MessageCertificates.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

#include "CmsSupport.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, CFree<&::CMS_ContentInfo_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, CFree<&::PKCS7_free>>;

// CMS_get1_certs takes a reference on each certificate, so freeing the stack alone would leak
// them.
struct TX509StackFree {
    void operator()(STACK_OF(X509) * AStack) const noexcept { sk_X509_pop_free(AStack, ::X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), TX509StackFree>;

HCertStore StoreOf(const STACK_OF(X509) * ACertificates)
{
    return MemoryStoreOf(ACertificates);
}

// Does not return, which lets the switch in GetMessageCertificates go without break and without a
// value after it.
[[noreturn]] void RaiseNoCertificates(const char* AKind)
{
    RaiseCryptError(code::InvalidMessageType, ErrorText(code::InvalidMessageType) + " (" + AKind +
                                                  " carries no certificates)");
}

// Signed-and-enveloped messages exist only in PKCS #7, not in CMS.
HCertStore SignedAndEnvelopedCertificates(TByteSpan AMessage)
{
    const unsigned char* in = AMessage.data();
    Pkcs7Ptr message(::d2i_PKCS7(nullptr, &in, static_cast<long>(AMessage.size())));
    ::ERR_clear_error();
    // The type is compared before d is read: d is a union, and signed_and_enveloped means
    // something only for that type.
    if (!message || ::OBJ_obj2nid(message->type) != NID_pkcs7_signedAndEnveloped ||
        message->d.signed_and_enveloped == nullptr) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (not a PKCS #7 message)");
    }
    // The stack still belongs to message, which lives until the store has been built from it.
    return StoreOf(message->d.signed_and_enveloped->cert);
}

}  // namespace

HCertStore GetMessageCertificates(TByteSpan AMessage)
{
    // CMS reads every signed message, whether its signers are named by
    // issuer and serial number or by subject key identifier.
    const unsigned char* in = AMessage.data();
    CmsPtr message(::d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(AMessage.size())));
    if (!message) {
        ::ERR_clear_error();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (not a PKCS #7 message)");
    }
    switch (::OBJ_obj2nid(::CMS_get0_type(message.get()))) {
    case NID_pkcs7_signed: {
        // The stack may be null when the message carries no certificates.
        const X509StackPtr certificates(::CMS_get1_certs(message.get()));
        ::ERR_clear_error();
        return StoreOf(certificates.get());
    }
    // Passes the raw bytes on, not the parsed message, because CMS has no structure for this type.
    case NID_pkcs7_signedAndEnveloped: return SignedAndEnvelopedCertificates(AMessage);
    case NID_pkcs7_enveloped: RaiseNoCertificates("an encrypted (enveloped) message");
    case NID_pkcs7_data: RaiseNoCertificates("a data message");
    case NID_pkcs7_digest: RaiseNoCertificates("a digested message");
    case NID_pkcs7_encrypted: RaiseNoCertificates("an encrypted-data message");
    default: RaiseNoCertificates("a message of this kind");
    }
}

}  // namespace keurvink::platform
