/*
 * Builds, signs, reads and verifies PKCS #10 certificate requests, and issues X.509 certificates.
 * Both signing functions fill an OpenSSL object, sign it and encode it to DER, in that order,
 * because the signature covers only what is set before it. DecodeRequest and
 * VerifyRequestSignature each parse the raw bytes through ParseRequest and do not call each other,
 * so decoding alone does not prove that the requester holds the key.
 */
#include "keurvink/platform/CertRequest.h"

#include <openssl/bn.h>
#include <openssl/rand.h>

#include "CertSupport.h"
#include "OpenSsl.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink::platform {
namespace {

using X509ReqPtr = std::unique_ptr<X509_REQ, CFree<&::X509_REQ_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, CFree<&::X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, CFree<&::BN_free>>;

[[noreturn]] void RaiseCorrupt(const std::string& AWhat)
{
    const std::string reason = OpenSslErrorText();
    RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + (reason.empty() ? AWhat : reason) + ")");
}

Asn1ObjectPtr ObjectOfOid(const std::string& AOid)
{
    Asn1ObjectPtr object(::OBJ_txt2obj(AOid.c_str(), 1));
    if (!object) {
        ::ERR_clear_error();
        RaiseCryptError(code::InvalidOid, ErrorText(code::InvalidOid) + ": \"" + AOid + "\"");
    }
    return object;
}

X509ReqPtr ParseRequest(TByteSpan ADer)
{
    const unsigned char* in = ADer.data();
    X509ReqPtr request(::d2i_X509_REQ(nullptr, &in, static_cast<long>(ADer.size())));
    if (!request) {
        // Peeked at, not fetched, so the reason is still queued for RaiseCorrupt when the tag is
        // not the trouble.
        const int reason = ERR_GET_REASON(::ERR_peek_error());
        if (reason == ASN1_R_WRONG_TAG) {
            ::ERR_clear_error();
            RaiseCryptError(code::Asn1BadTag, ErrorText(code::Asn1BadTag) + " (no certificate request)");
        }
        RaiseCorrupt("no certificate request");
    }
    // The decoder moves the pointer past what it parsed. With a request of 600 bytes and one line
    // feed after it, the pointer stops at 600 of 601 and the input is refused.
    if (in != ADer.data() + ADer.size()) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (bytes after the certificate request)");
    }
    return request;
}

// The request's public key; a key of a kind OpenSSL cannot read fails here.
EVP_PKEY* RequestKey(X509_REQ* ARequest)
{
    EVP_PKEY* key = ::X509_REQ_get0_pubkey(ARequest);
    if (key == nullptr) {
        RaiseCorrupt("the public key cannot be read");
    }
    return key;
}

}  // namespace

void RaiseInternal()
{
    RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
}

// Gives an empty stack, not null, when there are no extensions. Each value goes into its OCTET
// STRING as it stands; nothing here checks that it suits its OID.
ExtensionsPtr ExtensionStack(std::span<const TCertExtension> AExtensions)
{
    ExtensionsPtr stack(sk_X509_EXTENSION_new_null());
    if (!stack) {
        RaiseInternal();
    }
    for (const auto& record : AExtensions) {
        const Asn1ObjectPtr object = ObjectOfOid(record.Oid);
        OctetStringPtr value(::ASN1_OCTET_STRING_new());
        if (!value || ::ASN1_OCTET_STRING_set(value.get(), record.Value.data(), static_cast<int>(record.Value.size())) != 1) {
            RaiseInternal();
        }
        X509ExtensionPtr extension(
            ::X509_EXTENSION_create_by_OBJ(nullptr, object.get(), record.Critical ? 1 : 0, value.get()));
        // A push returns the new count, so 0 or less is a failure. Until it succeeds, the smart
        // pointer still owns the extension and frees it when RaiseInternal throws.
        if (!extension || sk_X509_EXTENSION_push(stack.get(), extension.get()) <= 0) {
            RaiseInternal();
        }
        extension.release();  // the stack owns it now
    }
    return stack;
}

TBytes SignAndEncodeRequest(const TRequestToBeSigned& AInfo, const TKey& AKey, std::uint32_t AHashAlgId)
{
    const EVP_MD* digest = THash::Create(AHashAlgId)->Digest();
    X509ReqPtr request(::X509_REQ_new());
    if (!request || ::X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) != 1) {
        RaiseInternal();
    }
    const X509NamePtr subject = ParseName(AInfo.Subject);
    if (::X509_REQ_set_subject_name(request.get(), subject.get()) != 1 ||
        ::X509_REQ_set_pubkey(request.get(), AKey.Handle()) != 1) {
        RaiseInternal();
    }
    // With no extensions the attribute is left out altogether rather than added empty.
    if (!AInfo.Extensions.empty()) {
        const int attribute = ::OBJ_obj2nid(ObjectOfOid(AInfo.ExtensionAttribute).get());
        const ExtensionsPtr extensions = ExtensionStack(AInfo.Extensions);
        // OpenSSL takes the attribute by its internal number, so a well-formed OID that has no
        // such number is refused too.
        if (attribute == NID_undef || ::X509_REQ_add_extensions_nid(request.get(), extensions.get(), attribute) != 1) {
            RaiseInternal();
        }
    }
    if (::X509_REQ_sign(request.get(), AKey.Handle(), digest) <= 0) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    return EncodeDer(request.get(), [](const X509_REQ* r, unsigned char** out) { return ::i2d_X509_REQ(r, out); });
}

TDecodedRequest DecodeRequest(TByteSpan ADer)
{
    const X509ReqPtr request = ParseRequest(ADer);
    TDecodedRequest decoded;
    decoded.Subject = EncodeDer(::X509_REQ_get_subject_name(request.get()),
                                [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
    decoded.PublicKeyInfo = EncodeDer(RequestKey(request.get()),
                                      [](const EVP_PKEY* k, unsigned char** out) { return ::i2d_PUBKEY(k, out); });
    for (int i = 0; i < ::X509_REQ_get_attr_count(request.get()); ++i) {
        const X509_ATTRIBUTE* attribute = ::X509_REQ_get_attr(request.get(), i);
        TRequestAttribute record;
        record.Oid = OidText(::X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)));
        // An attribute holds a set of values; each is kept with its own tag and length, so it can
        // be decoded later without the request.
        for (int j = 0; j < ::X509_ATTRIBUTE_count(attribute); ++j) {
            const ASN1_TYPE* value = ::X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), j);
            record.Values.push_back(
                EncodeDer(value, [](const ASN1_TYPE* v, unsigned char** out) { return ::i2d_ASN1_TYPE(v, out); }));
        }
        decoded.Attributes.push_back(std::move(record));
    }
    return decoded;
}

void VerifyRequestSignature(TByteSpan ADer)
{
    const X509ReqPtr request = ParseRequest(ADer);
    const int verified = ::X509_REQ_verify(request.get(), RequestKey(request.get()));
    const std::string reason = OpenSslErrorText();
    // 0 is a signature that does not match, a negative result a check that could not be made; both
    // end as BadSignature.
    if (verified != 1) {
        RaiseCryptError(code::BadSignature,
                        ErrorText(code::BadSignature) + (reason.empty() ? "" : " (" + reason + ")"));
    }
}

TBytes NewSerialNumber()
{
    TBytes serial(16);
    if (::RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) {
        RaiseInternal();
    }
    // Clearing bit 7 keeps the number positive as a DER INTEGER, and setting bit 6 keeps the first
    // byte from being zero, so the content is 16 bytes long each time. 0xFF becomes 0x7F and 0x00
    // becomes 0x40; 126 random bits remain.
    serial[0] = static_cast<std::uint8_t>((serial[0] & 0x3F) | 0x40);
    return serial;
}

TBytes SignAndEncodeCertificate(const TCertToBeSigned& AInfo, const TKey& ASigner, std::uint32_t AHashAlgId)
{
    const EVP_MD* digest = THash::Create(AHashAlgId)->Digest();
    X509Ptr certificate(::X509_new());
    if (!certificate || ::X509_set_version(certificate.get(), X509_VERSION_3) != 1) {
        RaiseInternal();
    }
    // Read as an unsigned big-endian number: a first byte of 0x80 still gives a positive serial,
    // which is encoded with a zero byte in front.
    BignumPtr serial(::BN_bin2bn(AInfo.SerialNumber.data(), static_cast<int>(AInfo.SerialNumber.size()), nullptr));
    if (!serial || ::BN_to_ASN1_INTEGER(serial.get(), ::X509_get_serialNumber(certificate.get())) == nullptr) {
        RaiseInternal();
    }
    const X509NamePtr issuer = ParseName(AInfo.Issuer);
    const X509NamePtr subject = ParseName(AInfo.Subject);
    const auto publicKey = ImportPublicKeyInfo(AInfo.PublicKeyInfo);
    // Rounds down to whole seconds also before 1970, where the division alone rounds towards zero:
    // 1500 gives 1, -1500 gives -1 - 1 = -2, and -2000 stays -2.
    const auto seconds = [](std::int64_t AUnixMs) {
        return static_cast<time_t>(AUnixMs / 1000 - (AUnixMs % 1000 < 0 ? 1 : 0));
    };
    if (::X509_set_issuer_name(certificate.get(), issuer.get()) != 1 ||
        ::X509_set_subject_name(certificate.get(), subject.get()) != 1 ||
        ::ASN1_TIME_set(::X509_getm_notBefore(certificate.get()), seconds(AInfo.NotBeforeUnixMs)) == nullptr ||
        ::ASN1_TIME_set(::X509_getm_notAfter(certificate.get()), seconds(AInfo.NotAfterUnixMs)) == nullptr ||
        ::X509_set_pubkey(certificate.get(), publicKey->Handle()) != 1) {
        RaiseInternal();
    }
    const ExtensionsPtr extensions = ExtensionStack(AInfo.Extensions);
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        // The -1 appends, so the order of AInfo.Extensions is kept. The certificate takes a copy,
        // and the stack still frees its own.
        if (::X509_add_ext(certificate.get(), sk_X509_EXTENSION_value(extensions.get(), i), -1) != 1) {
            RaiseInternal();
        }
    }
    if (::X509_sign(certificate.get(), ASigner.Handle(), digest) <= 0) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    return EncodeDer(certificate.get(), [](const X509* c, unsigned char** out) { return ::i2d_X509(c, out); });
}

}  // namespace keurvink::platform
