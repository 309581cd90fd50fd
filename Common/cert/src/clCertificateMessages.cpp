// PKCS#7 messages made and opened with a certificate: signing, verifying,
// encrypting and decrypting, over the platform's message services.
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CryptMessages.h"

namespace keurvink {
namespace {

// The list order is kept, and the contexts are those of the list's own certificates, which Decrypt
// relies on to find the recipient again.
std::vector<platform::PCertContext> ContextsOf(const TclCertificateList& ACertificates)
{
    std::vector<platform::PCertContext> contexts;
    contexts.reserve(static_cast<std::size_t>(ACertificates.Count()));
    for (int i = 0; i < ACertificates.Count(); ++i) {
        contexts.push_back(ACertificates[i]->Context());
    }
    return contexts;
}

platform::TEncryptMessagePara EncryptParaOf(const TclEncryptParameters& AParameters)
{
    platform::TEncryptMessagePara para;
    switch (AParameters.ContentEncryption) {
    case TclContentEncryption::ceAes256Cbc: para.ContentEncryption = platform::TContentEncryption::Aes256Cbc; break;
    case TclContentEncryption::ceAes256Gcm: para.ContentEncryption = platform::TContentEncryption::Aes256Gcm; break;
    case TclContentEncryption::ceTripleDes: para.ContentEncryption = platform::TContentEncryption::TripleDesCbc; break;
    case TclContentEncryption::ceRc2_40: para.ContentEncryption = platform::TContentEncryption::Rc2Cbc40; break;
    }
    // Every value other than ktOaep selects PKCS#1 padding.
    para.KeyTransport = AParameters.KeyTransport == TclKeyTransport::ktOaep ? platform::TKeyTransport::RsaOaep
                                                                             : platform::TKeyTransport::RsaPkcs1;
    return para;
}

// Whatever certificate the signer names, only this one counts.
platform::TVerifyMessagePara VerifyAgainst(const platform::PCertContext& ACertificate)
{
    platform::TVerifyMessagePara para;
    para.GetSignerCertificate = [ACertificate](const platform::TSignerId&, const platform::HCertStore&) {
        return ACertificate;
    };
    return para;
}

// A certificate of the message's own, or null when the platform found none.
std::unique_ptr<TclCertificate> CertificateOf(const platform::PCertContext& AContext)
{
    return AContext ? std::make_unique<TclCertificate>(AContext) : nullptr;
}

}  // namespace

TclCryptData TclCertificate::Sign(TByteSpan AData, bool ADetachedSignature, bool AIncludeCertificate,
                                  const TclCertificateList* ACertificates, const TclSignParameters& AParameters) const
{
    platform::TSignMessagePara para;
    para.Signer = FCertContext;
    para.HashAlgId = AParameters.HashAlgorithm;
    para.AuthenticatedAttributes = AParameters.SignedAttributes;
    para.SignerKeyIdentifier = AParameters.SubjectKeyIdentifier;
    // ACertificates counts only when the signer's own certificate is included: with
    // AIncludeCertificate false, a list of three adds none of them. The signer's certificate goes
    // first. A message without it can be checked only by a receiver who already has that
    // certificate.
    if (AIncludeCertificate) {
        para.MessageCertificates.push_back(FCertContext);
        if (ACertificates != nullptr) {
            const auto others = ContextsOf(*ACertificates);
            para.MessageCertificates.insert(para.MessageCertificates.end(), others.begin(), others.end());
        }
    }
    // With a detached signature the result does not carry the data, so the receiver needs both for
    // VerifyDetached.
    return TclCryptData(platform::SignMessage(para, ADetachedSignature, AData));
}

TclCryptData TclCertificate::Sign(TByteSpan AData, bool ADetachedSignature, bool AIncludeCertificate) const
{
    return Sign(AData, ADetachedSignature, AIncludeCertificate, nullptr);
}

TclCryptData TclCertificate::VerifyEnveloped(TByteSpan AData) const
{
    // The signature is checked against this certificate, so a message signed with another key
    // fails even if it brings its own certificate along.
    return TclCryptData(platform::VerifyMessageSignature(VerifyAgainst(FCertContext), 0, AData));
}

void TclCertificate::VerifyEnveloped(TByteSpan AData, const TclContentHandler& AContent) const
{
    platform::VerifyMessageSignature(VerifyAgainst(FCertContext), 0, AData, AContent);
}

void TclCertificate::VerifyDetached(TByteSpan AData, TByteSpan ASignature) const
{
    // The platform takes the signature before the data, the reverse of this method's order. Both
    // are byte spans, so the compiler would not notice a swap. The method returns nothing, so a
    // failed check can reach the caller only as an exception.
    platform::VerifyDetachedMessageSignature(VerifyAgainst(FCertContext), 0, ASignature, AData);
}

TclCryptData TclCertificate::VerifyEnveloped(TByteSpan AData, std::unique_ptr<TclCertificate>& ASigner)
{
    TclCryptData content;
    // The handler form below does the work; the lambda keeps the content and ASigner passes
    // straight through.
    VerifyEnveloped(AData, [&](TByteSpan AContent) { content = TclCryptData(AContent); }, ASigner);
    return content;
}

void TclCertificate::VerifyEnveloped(TByteSpan AData, const TclContentHandler& AContent,
                                     std::unique_ptr<TclCertificate>& ASigner)
{
    platform::PCertContext signer;
    // The empty parameters fix no signer, so the certificate is found through the message itself.
    // Success therefore says that content and signature belong together, not that the signer is
    // one to accept; the caller must judge ASigner, for instance with the store's Verify.
    platform::VerifyMessageSignature({}, 0, AData,
                                     [&](TByteSpan AView) {
                                         // ASigner is set before the content is handed on, so that
                                         // the handler can already look at who signed. This needs
                                         // the platform to fill signer before it calls the lambda.
                                         ASigner = CertificateOf(signer);
                                         AContent(AView);
                                     },
                                     &signer);
}

void TclCertificate::VerifyDetached(TByteSpan AData, TByteSpan ASignature,
                                    std::unique_ptr<TclCertificate>& ASigner)
{
    platform::PCertContext signer;
    platform::VerifyDetachedMessageSignature({}, 0, ASignature, AData, &signer);
    // Reached only when the check did not throw; after a failure ASigner still holds what the
    // caller passed in.
    ASigner = CertificateOf(signer);
}

TclCryptData TclCertificate::Encrypt(TByteSpan AData, const TclCertificateList& ACertificates,
                                     const TclEncryptParameters& AParameters)
{
    // Each certificate listed is a recipient, and the private key of any one of them opens the
    // message. A sender who wants to read it later must be in the list too.
    return TclCryptData(platform::EncryptMessage(EncryptParaOf(AParameters), ContextsOf(ACertificates), AData));
}

TclCryptData TclCertificate::Encrypt(TByteSpan AData, const TclEncryptParameters& AParameters) const
{
    return TclCryptData(platform::EncryptMessage(EncryptParaOf(AParameters), {FCertContext}, AData));
}

TclCryptData TclCertificate::Decrypt(TByteSpan AData) const
{
    // Only this certificate's private key is tried, so it must be among the message's recipients.
    return TclCryptData(platform::DecryptMessage({FCertContext}, AData));
}

TclCryptData TclCertificate::Decrypt(TByteSpan AData, const TclCertificateList& ACertificates,
                                     TclCertificate** ARecipient)
{
    platform::PCertContext recipient;
    // If decryption throws, ARecipient is not written at all.
    TclCryptData content(platform::DecryptMessage(ContextsOf(ACertificates), AData, &recipient));
    if (ARecipient != nullptr) {
        *ARecipient = nullptr;
        // Contexts are compared by identity, not by content, which works because the platform
        // chose from the very contexts passed in. The first match is returned and still belongs to
        // the list; without a match the result stays null.
        for (int i = 0; i < ACertificates.Count(); ++i) {
            if (ACertificates[i]->Context() == recipient) {
                *ARecipient = ACertificates[i];
                break;
            }
        }
    }
    return content;
}

}  // namespace keurvink
