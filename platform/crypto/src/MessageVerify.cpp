// Signed messages checked: one signer against the certificate a callback
// gives, or the one of the message that the signer names.
#include <climits>
#include <optional>

#include "CmsSupport.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/CryptMessages.h"

namespace keurvink::platform {
namespace {

// Releases the references that CMS_get1_certs took on the certificates along with the stack.
struct TX509StackFree {
    void operator()(STACK_OF(X509) * AStack) const noexcept { sk_X509_pop_free(AStack, ::X509_free); }
};

// The content octets of a DER integer, as stores compare serial numbers.
TBytes IntegerContent(const ASN1_INTEGER* AInteger)
{
    const TBytes der = EncodeDer(AInteger, [](const ASN1_INTEGER* i, unsigned char** out) {
        return ::i2d_ASN1_INTEGER(i, out);
    });
    // Too short for a tag and a length; a failed encoding arrives here as empty bytes too.
    if (der.size() < 2) {
        return {};
    }
    // A second byte below 0x80 is the length itself; otherwise its low seven bits count the length
    // bytes that follow. 02 03 01 00 01 has a header of 2 and gives 01 00 01, while 02 81 80 has a
    // header of 2 + 1 = 3. A leading zero that keeps the number positive stays in the result.
    const std::size_t header = der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F);
    return header <= der.size() ? TBytes(der.begin() + static_cast<std::ptrdiff_t>(header), der.end()) : TBytes{};
}

// Copies the identification into plain bytes for the callback. A signer is named by key identifier
// or by issuer and serial number, so the fields of the other form stay empty; if the
// identification cannot be read, all of them do.
TSignerId SignerIdOf(CMS_SignerInfo* ASigner)
{
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    TSignerId id;
    if (::CMS_SignerInfo_get0_signer_id(ASigner, &keyId, &issuer, &serial) != 1) {
        return id;
    }
    if (keyId != nullptr) {
        id.KeyIdentifier.assign(keyId->data, keyId->data + keyId->length);
    }
    if (issuer != nullptr) {
        id.IssuerDer = EncodeDer(issuer, [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
    }
    if (serial != nullptr) {
        id.SerialNumber = IntegerContent(serial);
    }
    return id;
}

// The certificate that the signer's identification (issuer and serial
// number, or subject key identifier) names.
PCertContext NamedCertificate(CMS_SignerInfo* ASigner, const HCertStore& ACertificates)
{
    // The first match wins. Only the identification is compared here; whether the key fits shows
    // when the signature is checked.
    for (const auto& certificate : ACertificates->Enumerate()) {
        if (::CMS_SignerInfo_cert_cmp(ASigner, certificate->Certificate()) == 0) {
            return certificate;
        }
    }
    return nullptr;
}

// Does the work of the three public functions. ADetachedContent without a value means that the
// content must be inside the message, whereas an empty span is detached content of zero bytes.
// Every failure raises, and the results are handed out only after the signature has held.
void VerifySigner(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan AMessage,
                  std::optional<TByteSpan> ADetachedContent, const TContentHandler& AContent,
                  PCertContext* ASignerCertificate)
{
    const CmsPtr message = ParseMessage(AMessage);
    RequireMessageType(*message, {NID_pkcs7_signed});
    STACK_OF(CMS_SignerInfo)* signers = ::CMS_get0_SignerInfos(message.get());
    // Valid indexes run from 0 to the count less one. A missing signer list counts as -1, so index
    // 0 is refused there as well.
    if (ASignerIndex < 0 || ASignerIndex >= sk_CMS_SignerInfo_num(signers)) {
        RaiseCryptError(code::NoSigner);
    }
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, ASignerIndex);

    const std::unique_ptr<STACK_OF(X509), TX509StackFree> carried(::CMS_get1_certs(message.get()));
    // Built even when a callback chooses the certificate, since the callback receives this store
    // to search.
    const HCertStore messageCertificates = MemoryStoreOf(carried.get());
    const PCertContext certificate = APara.GetSignerCertificate
                                         ? APara.GetSignerCertificate(SignerIdOf(signer), messageCertificates)
                                         : NamedCertificate(signer, messageCertificates);
    // Either way of finding the certificate can come back empty.
    if (!certificate) {
        RaiseCryptError(code::SignerNotFound);
    }
    if (!ADetachedContent && ::CMS_is_detached(message.get()) == 1) {
        RaiseCryptError(code::UnexpectedMessageType,
                        ErrorText(code::UnexpectedMessageType) + " (a detached signature: the content is not in it)");
    }
    // Checked against this certificate whatever the signer's identification
    // says, so only a signature made with its key verifies.
    ::CMS_SignerInfo_set1_signer_cert(signer, certificate->Certificate());

    // Declared before the chain that reads from it, so it is destroyed after the chain.
    BioPtr detached;
    if (ADetachedContent) {
        // BIO_new_mem_buf takes an int and reads a negative length as a zero-terminated string, so
        // larger sizes must not reach the cast.
        if (ADetachedContent->size() > static_cast<std::size_t>(INT_MAX)) {
            RaiseCryptError(code::BadLength);
        }
        // An empty span may have a null pointer, which BIO_new_mem_buf refuses; the address of
        // this byte with length 0 stands for empty content.
        static const std::uint8_t nothing = 0;
        detached.reset(::BIO_new_mem_buf(ADetachedContent->empty() ? &nothing : ADetachedContent->data(),
                                         static_cast<int>(ADetachedContent->size())));
        if (!detached) {
            RaiseMessageError(code::MessageError);
        }
    }
    // The digests see the content as it passes; the message keeps it.
    TContentChain chain(*message, detached.get(), code::MessageError);
    // The returned bytes are not needed, but the reading is: it runs the content through the
    // digests that CMS_SignerInfo_verify_content takes from the chain.
    chain.ReadAll(false);
    // With signed attributes the signature covers them and they carry the
    // content's digest; without, it covers the content's digest itself.
    if (::CMS_signed_get_attr_count(signer) >= 0 && ::CMS_SignerInfo_verify(signer) != 1) {
        RaiseMessageError(code::BadSignature);
    }
    // Needed even when the signed attributes have verified: that check does not look at the
    // content, so changed content would pass without this one.
    if (::CMS_SignerInfo_verify_content(signer, chain.Get()) != 1) {
        RaiseMessageError(code::BadSignature);
    }
    // From here on the signature has held; a failure above leaves the caller's certificate
    // untouched and the handler uncalled.
    if (ASignerCertificate != nullptr) {
        *ASignerCertificate = certificate;
    }
    if (AContent) {
        // Detached content is not in the message, so a handler would get an empty span. The bytes
        // belong to message and go away with it on return, so a handler must copy what it keeps.
        const ASN1_OCTET_STRING* const* own = ::CMS_get0_content(message.get());
        AContent(own != nullptr && *own != nullptr
                     ? TByteSpan((*own)->data, static_cast<std::size_t>((*own)->length))
                     : TByteSpan());
    }
}

}  // namespace

void VerifyMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan AMessage,
                            const TContentHandler& AContent, PCertContext* ASignerCertificate)
{
    // With no detached content given, a detached signature ends in UnexpectedMessageType.
    VerifySigner(APara, ASignerIndex, AMessage, std::nullopt, AContent, ASignerCertificate);
}

TBytes VerifyMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan AMessage,
                              PCertContext* ASignerCertificate)
{
    TBytes content;
    // Copies, because the span does not outlast the call.
    const auto keep = [&](TByteSpan AContent) { content.assign(AContent.begin(), AContent.end()); };
    VerifySigner(APara, ASignerIndex, AMessage, std::nullopt, keep, ASignerCertificate);
    return content;
}

void VerifyDetachedMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan ASignature,
                                    TByteSpan AContent, PCertContext* ASignerCertificate)
{
    // The content is passed on even when empty, which still marks it as detached. There is no
    // handler, as the caller has the content already.
    VerifySigner(APara, ASignerIndex, ASignature, AContent, nullptr, ASignerCertificate);
}

}  // namespace keurvink::platform
