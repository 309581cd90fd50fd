// Enveloped messages: content encrypted with a fresh key, that key
// encrypted for each recipient's RSA key.
#include <openssl/rsa.h>

#include <optional>

#include "CmsSupport.h"
#include "LegacyProvider.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/CryptMessages.h"

namespace keurvink::platform {
namespace {

// The ciphers returned are constants that OpenSSL owns, so the caller does not free them.
const EVP_CIPHER* CipherOf(TContentEncryption AAlgorithm)
{
    switch (AAlgorithm) {
    case TContentEncryption::Aes256Cbc: return ::EVP_aes_256_cbc();
    case TContentEncryption::Aes256Gcm: return ::EVP_aes_256_gcm();
    case TContentEncryption::TripleDesCbc: return ::EVP_des_ede3_cbc();
    // RC2 lives in the legacy provider, which has to be loaded before the cipher is put to use.
    case TContentEncryption::Rc2Cbc40: EnsureLegacyAlgorithms(); return ::EVP_rc2_40_cbc();
    }
    // Reached by a value that matches no case, such as a number cast to the enumeration.
    RaiseCryptError(code::UnknownAlgorithm);
}

// Changes one recipient's key encryption to RSA-OAEP with SHA-256, both as its digest and in its
// mask generation. The recipient must have been added with CMS_KEY_PARAM; otherwise it has no key
// context and the call ends in BadKey. OAEP with SHA-256 takes 2 * 32 + 2 = 66 bytes, so a
// 2048-bit key (256 bytes) leaves 190 for the content key.
void UseOaep(CMS_RecipientInfo& ARecipient)
{
    EVP_PKEY_CTX* context = ::CMS_RecipientInfo_get0_pkey_ctx(&ARecipient);
    if (context == nullptr || ::EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) <= 0 ||
        ::EVP_PKEY_CTX_set_rsa_oaep_md(context, ::EVP_sha256()) <= 0 ||
        ::EVP_PKEY_CTX_set_rsa_mgf1_md(context, ::EVP_sha256()) <= 0) {
        RaiseMessageError(code::BadKey);
    }
}

// Compares the certificate with the identification in each key-transport entry; no private key is
// needed, so DecryptMessage can ask this before it opens a key.
bool IsRecipient(CMS_ContentInfo& AMessage, X509* ACertificate)
{
    STACK_OF(CMS_RecipientInfo)* recipients = ::CMS_get0_RecipientInfos(&AMessage);
    for (int i = 0; i < sk_CMS_RecipientInfo_num(recipients); ++i) {
        CMS_RecipientInfo* recipient = sk_CMS_RecipientInfo_value(recipients, i);
        // The type is tested first because the comparison is defined only for key-transport
        // entries; its result 0 means a match.
        if (::CMS_RecipientInfo_type(recipient) == CMS_RECIPINFO_TRANS &&
            ::CMS_RecipientInfo_ktri_cert_cmp(recipient, ACertificate) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

TBytes EncryptMessage(const TEncryptMessagePara& APara, const std::vector<PCertContext>& ARecipients,
                      TByteSpan AContent)
{
    // Without a recipient the content key would be stored for nobody, and the content could not be
    // decrypted again.
    if (ARecipients.empty()) {
        RaiseCryptError(code::InvalidParameter, "No recipient was given");
    }
    const EVP_CIPHER* cipher = CipherOf(APara.ContentEncryption);
    // GCM yields an authentication tag, which only the authenticated-enveloped type has a place
    // for; the CBC ciphers use the plain enveloped type.
    CmsPtr message(APara.ContentEncryption == TContentEncryption::Aes256Gcm ? ::CMS_AuthEnvelopedData_create(cipher)
                                                                            : ::CMS_EnvelopedData_create(cipher));
    if (!message) {
        RaiseMessageError(code::MessageError);
    }
    const bool oaep = APara.KeyTransport == TKeyTransport::RsaOaep;
    for (const auto& recipient : ARecipients) {
        if (!recipient) {
            RaiseCryptError(code::InvalidParameter, "A recipient certificate is missing");
        }
        // The entry returned belongs to the message and is not freed here. CMS_KEY_PARAM prepares
        // the key context that UseOaep changes; OpenSSL encrypts the content key later, when the
        // content is processed, so the padding can still be set now.
        CMS_RecipientInfo* info =
            ::CMS_add1_recipient_cert(message.get(), recipient->Certificate(), oaep ? CMS_KEY_PARAM : 0u);
        if (info == nullptr) {
            RaiseMessageError(code::BadPublicKey);
        }
        if (oaep) {
            UseOaep(*info);
        }
    }
    // Makes the place for the encrypted content that the chain fills.
    if (::CMS_set_detached(message.get(), 0) != 1) {
        RaiseMessageError(code::MessageError);
    }
    // The chain is a temporary, so it is gone before the message is encoded.
    TContentChain(*message, nullptr, code::MessageError).WriteAndFinish(AContent);
    return EncodeMessage(*message);
}

// Tries the candidates in order and decrypts with the first that is a recipient and whose private
// key can be acquired. A key that cannot be acquired moves the search on, but once a key is there,
// a failed decryption ends the call.
TBytes DecryptMessage(const std::vector<PCertContext>& ACandidates, TByteSpan AMessage, PCertContext* ARecipient)
{
    const CmsPtr message = ParseMessage(AMessage);
    RequireMessageType(*message, {NID_pkcs7_enveloped, NID_id_smime_ct_authEnvelopedData});
    // Old messages come with RC2 content.
    EnsureLegacyAlgorithms();
    // Holds the first key failure only. If A is no recipient and the keys of B and C both fail,
    // B's error is raised at the end; if none is a recipient, it stays empty and
    // NoDecryptCertificate is raised.
    std::optional<EclCryptError> keyError;
    for (const auto& candidate : ACandidates) {
        if (!candidate || !IsRecipient(*message, candidate->Certificate())) {
            continue;
        }
        std::unique_ptr<TKey> key;
        try {
            const TCertPrivateKey privateKey = AcquireCertificatePrivateKey(*candidate, AcquireCompareKeyFlag);
            key = privateKey.Provider->GetUserKey(privateKey.KeySpec);
        } catch (const EclCryptError& error) {
            // Another candidate may have its key at hand.
            if (!keyError) {
                keyError = error;
            }
            continue;
        }
        // Giving the certificate makes OpenSSL try only the recipient entry that matches it.
        if (::CMS_decrypt_set1_pkey_and_peer(message.get(), key->Handle(), candidate->Certificate(), nullptr) != 1) {
            RaiseMessageError(code::BadData);
        }
        TContentChain chain(*message, nullptr, code::BadData);
        TBytes content = chain.ReadAll(true);
        // Written after the content has been read, so a failure before this leaves the caller's
        // variable as it was.
        if (ARecipient != nullptr) {
            *ARecipient = candidate;
        }
        return content;
    }
    if (keyError) {
        RaiseCryptError(keyError->ErrorCode(), keyError->Message());
    }
    RaiseCryptError(code::NoDecryptCertificate);
}

}  // namespace keurvink::platform
