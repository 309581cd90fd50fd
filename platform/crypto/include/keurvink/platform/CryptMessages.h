#pragma once
// PKCS#7 (CMS) messages: signed with the signature enclosed or detached,
// verified, enveloped for recipients and opened again. Private keys are
// taken from the key container that a certificate's key-provider
// information names, and never leave it.
//
// Every failure raises EclCryptError: code::BadSignature when a signature
// or a content digest does not match, code::NoSigner when the message has
// no signer at the index, code::SignerNotFound when no certificate is found
// for the signer, code::NoDecryptCertificate when no candidate certificate
// is a recipient, code::UnknownAlgorithm for a digest or cipher OpenSSL
// does not know, code::UnexpectedMessageType for a message of another kind,
// an ASN.1 code for bytes that are no message, and the key layer's codes
// when a private key cannot be had.
#include <cstdint>
#include <functional>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/Keys.h"

namespace keurvink::platform {

// How a signer names its certificate: by issuer and serial number, or by
// subject key identifier (then the other two are empty).
struct TSignerId {
    TBytes IssuerDer;
    TBytes SerialNumber;  // content octets of the DER integer
    TBytes KeyIdentifier;
};

struct TSignMessagePara {
    // Signs with the private key its key-provider information names; the
    // key must belong to this certificate.
    PCertContext Signer;
    // A hash identifier of Keys.h (CalgSha1, CalgSha256, ...).
    std::uint32_t HashAlgId = CalgSha256;
    // Content type, message digest and signing time are signed along.
    bool AuthenticatedAttributes = true;
    // The signer is named by its subject key identifier instead of issuer
    // and serial number.
    bool SignerKeyIdentifier = false;
    // Carried in the message. DER orders a SET OF by encoding, so a reader
    // meets them in that order, not necessarily in this one.
    std::vector<PCertContext> MessageCertificates;
};

// A signed message (DER) over the content, which it encloses unless
// ADetachedSignature.
TBytes SignMessage(const TSignMessagePara& APara, bool ADetachedSignature, TByteSpan AContent);

// The certificate to check a signer against, given how the signer names
// its certificate and the certificates the message carries; null when
// there is none.
using TGetSignerCertificate =
    std::function<PCertContext(const TSignerId& ASignerId, const HCertStore& AMessageCertificates)>;

struct TVerifyMessagePara {
    // Null: the certificate of the message that the signer's identification
    // names.
    TGetSignerCertificate GetSignerCertificate;
};

// Receives the content of a message whose signature checked out; the view
// is valid during the call only.
using TContentHandler = std::function<void(TByteSpan AContent)>;

// Checks signer ASignerIndex of a signed message that encloses its content
// and hands the content to AContent, as it stands in the message, without
// a copy. ASignerCertificate, when given, receives the certificate the
// signer was checked against before AContent runs; one taken from the
// message belongs to a memory store of all the message's certificates. A
// message without content (a detached signature) raises
// code::UnexpectedMessageType.
void VerifyMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan AMessage,
                            const TContentHandler& AContent, PCertContext* ASignerCertificate = nullptr);
// The same, returning a copy of the content.
TBytes VerifyMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan AMessage,
                              PCertContext* ASignerCertificate = nullptr);

// Checks signer ASignerIndex of a detached signature over the content.
void VerifyDetachedMessageSignature(const TVerifyMessagePara& APara, int ASignerIndex, TByteSpan ASignature,
                                    TByteSpan AContent, PCertContext* ASignerCertificate = nullptr);

enum class TContentEncryption {
    Aes256Cbc,     // enveloped data
    Aes256Gcm,     // authenticated enveloped data
    TripleDesCbc,  // for receivers that know nothing newer
    Rc2Cbc40       // RC2 with a 40-bit key: readable by anyone; only where a receiver demands it
};

enum class TKeyTransport {
    RsaPkcs1,  // PKCS#1 v1.5, which every receiver reads
    RsaOaep    // RSAES-OAEP with SHA-256 and MGF1 with SHA-256
};

struct TEncryptMessagePara {
    TContentEncryption ContentEncryption = TContentEncryption::Aes256Cbc;
    TKeyTransport KeyTransport = TKeyTransport::RsaPkcs1;
};

// An enveloped message (DER) of the content for every recipient, in order.
// No recipient raises code::InvalidParameter.
TBytes EncryptMessage(const TEncryptMessagePara& APara, const std::vector<PCertContext>& ARecipients,
                      TByteSpan AContent);

// The content of an enveloped message, opened with the private key of the
// first candidate that the message names as a recipient and whose key is at
// hand (AES, 3DES and RC2 content, PKCS#1 v1.5 or OAEP key transport,
// authenticated or not). ARecipient, when given, receives that candidate.
// When a candidate is a recipient but no such candidate has its key, the
// key layer's error for the first of them is raised.
TBytes DecryptMessage(const std::vector<PCertContext>& ACandidates, TByteSpan AMessage,
                      PCertContext* ARecipient = nullptr);

}  // namespace keurvink::platform
