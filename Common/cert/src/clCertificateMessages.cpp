// PKCS#7 messages made and opened with a certificate: signing, verifying,
// encrypting and decrypting, over the platform's message services.
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CryptMessages.h"

namespace keurvink {
namespace {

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
    para.KeyTransport = AParameters.KeyTransport == TclKeyTransport::ktOaep ? platform::TKeyTransport::RsaOaep
                                                                             : platform::TKeyTransport::RsaPkcs1;
    return para;
}

// A certificate of the message's own, or null when the platform found none.
std::unique_ptr<TclCertificate> CertificateOf(const platform::PCertContext& AContext)
{
    return AContext ? std::make_unique<TclCertificate>(AContext) : nullptr;
}

}  // namespace

TclCryptData TclCertificate::Sign(const TclCryptData& AData, bool ADetachedSignature, bool AIncludeCertificate,
                                  const TclCertificateList* ACertificates, const TclSignParameters& AParameters) const
{
    platform::TSignMessagePara para;
    para.Signer = FCertContext;
    para.HashAlgId = AParameters.HashAlgorithm;
    para.AuthenticatedAttributes = AParameters.SignedAttributes;
    para.SignerKeyIdentifier = AParameters.SubjectKeyIdentifier;
    if (AIncludeCertificate) {
        para.MessageCertificates.push_back(FCertContext);
        if (ACertificates != nullptr) {
            const auto others = ContextsOf(*ACertificates);
            para.MessageCertificates.insert(para.MessageCertificates.end(), others.begin(), others.end());
        }
    }
    return TclCryptData(platform::SignMessage(para, ADetachedSignature, AData.Bytes()));
}

TclCryptData TclCertificate::Sign(const TclCryptData& AData, bool ADetachedSignature, bool AIncludeCertificate) const
{
    return Sign(AData, ADetachedSignature, AIncludeCertificate, nullptr);
}

TclCryptData TclCertificate::VerifyEnveloped(const TclCryptData& AData) const
{
    platform::TVerifyMessagePara para;
    para.GetSignerCertificate = [this](const platform::TSignerId&, const platform::HCertStore&) {
        return FCertContext;
    };
    return TclCryptData(platform::VerifyMessageSignature(para, 0, AData.Bytes()));
}

void TclCertificate::VerifyDetached(const TclCryptData& AData, const TclCryptData& ASignature) const
{
    platform::TVerifyMessagePara para;
    para.GetSignerCertificate = [this](const platform::TSignerId&, const platform::HCertStore&) {
        return FCertContext;
    };
    platform::VerifyDetachedMessageSignature(para, 0, ASignature.Bytes(), AData.Bytes());
}

TclCryptData TclCertificate::VerifyEnveloped(const TclCryptData& AData, std::unique_ptr<TclCertificate>& ASigner)
{
    platform::PCertContext signer;
    TclCryptData content(platform::VerifyMessageSignature({}, 0, AData.Bytes(), &signer));
    ASigner = CertificateOf(signer);
    return content;
}

void TclCertificate::VerifyDetached(const TclCryptData& AData, const TclCryptData& ASignature,
                                    std::unique_ptr<TclCertificate>& ASigner)
{
    platform::PCertContext signer;
    platform::VerifyDetachedMessageSignature({}, 0, ASignature.Bytes(), AData.Bytes(), &signer);
    ASigner = CertificateOf(signer);
}

TclCryptData TclCertificate::Encrypt(const TclCryptData& AData, const TclCertificateList& ACertificates,
                                     const TclEncryptParameters& AParameters)
{
    return TclCryptData(platform::EncryptMessage(EncryptParaOf(AParameters), ContextsOf(ACertificates), AData.Bytes()));
}

TclCryptData TclCertificate::Encrypt(const TclCryptData& AData, const TclEncryptParameters& AParameters) const
{
    return TclCryptData(platform::EncryptMessage(EncryptParaOf(AParameters), {FCertContext}, AData.Bytes()));
}

TclCryptData TclCertificate::Decrypt(const TclCryptData& AData) const
{
    return TclCryptData(platform::DecryptMessage({FCertContext}, AData.Bytes()));
}

TclCryptData TclCertificate::Decrypt(const TclCryptData& AData, const TclCertificateList& ACertificates,
                                     TclCertificate** ARecipient)
{
    platform::PCertContext recipient;
    TclCryptData content(platform::DecryptMessage(ContextsOf(ACertificates), AData.Bytes(), &recipient));
    if (ARecipient != nullptr) {
        *ARecipient = nullptr;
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
