// Signed messages: the signer's private key is taken from its container
// for the one signature and dropped with it.
#include <algorithm>
#include <vector>

#include "CmsSupport.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/CryptMessages.h"

namespace keurvink::platform {

TBytes SignMessage(const TSignMessagePara& APara, bool ADetachedSignature, TByteSpan AContent)
{
    if (!APara.Signer) {
        RaiseCryptError(code::InvalidParameter, "No signer certificate was given");
    }
    const EVP_MD* digest = THash::Create(APara.HashAlgId)->Digest();
    const TCertPrivateKey privateKey = AcquireCertificatePrivateKey(*APara.Signer, AcquireCompareKeyFlag);
    const auto key = privateKey.Provider->GetUserKey(privateKey.KeySpec);

    CmsPtr message(::CMS_sign(nullptr, nullptr, nullptr, nullptr,
                              CMS_BINARY | CMS_PARTIAL | (ADetachedSignature ? CMS_DETACHED : 0u)));
    if (!message) {
        RaiseMessageError(code::MessageError);
    }
    // S/MIME capabilities are left out: the signed attributes are the three
    // that every verifier expects.
    const unsigned signerFlags = CMS_NOCERTS | CMS_NOSMIMECAP | (APara.AuthenticatedAttributes ? 0u : CMS_NOATTR) |
                                 (APara.SignerKeyIdentifier ? CMS_USE_KEYID : 0u);
    if (::CMS_add1_signer(message.get(), APara.Signer->Certificate(), key->Handle(), digest, signerFlags) == nullptr) {
        RaiseMessageError(code::MessageError);
    }
    // OpenSSL refuses a certificate twice; once is all a reader needs.
    std::vector<const X509*> carried;
    for (const auto& certificate : APara.MessageCertificates) {
        if (!certificate) {
            RaiseCryptError(code::InvalidParameter, "A message certificate is missing");
        }
        X509* x509 = certificate->Certificate();
        if (std::any_of(carried.begin(), carried.end(), [&](const X509* c) { return ::X509_cmp(c, x509) == 0; })) {
            continue;
        }
        if (::CMS_add1_cert(message.get(), x509) != 1) {
            RaiseMessageError(code::MessageError);
        }
        carried.push_back(x509);
    }
    TContentChain(*message, nullptr, code::MessageError).WriteAndFinish(AContent);
    return EncodeMessage(*message);
}

}  // namespace keurvink::platform
