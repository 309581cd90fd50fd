/*
 * Turns certificate extension values into DER and a DER list of extensions back into records,
 * using OpenSSL's ASN.1 types. The encoders share one pattern: build an OpenSSL object under a
 * smart pointer, fill it, then hand it to EncodeDer with the matching i2d function, so the object
 * is released when a step raises as well. Input that does not parse is reported as Asn1Corrupt,
 * while a failed allocation or setter goes to RaiseInternal. The functions keep no state between
 * calls.
 */
#include "keurvink/platform/CertExtensions.h"

#include <openssl/sha.h>

#include "CertSupport.h"
#include "OpenSsl.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

using BitStringPtr = std::unique_ptr<ASN1_BIT_STRING, CFree<&::ASN1_BIT_STRING_free>>;
using AuthorityKeyIdPtr = std::unique_ptr<AUTHORITY_KEYID, CFree<&::AUTHORITY_KEYID_free>>;
using X509PubkeyPtr = std::unique_ptr<X509_PUBKEY, CFree<&::X509_PUBKEY_free>>;
using BasicConstraintsPtr = std::unique_ptr<BASIC_CONSTRAINTS, CFree<&::BASIC_CONSTRAINTS_free>>;

}  // namespace

TBytes EncodeKeyUsage(std::uint8_t AUsage)
{
    BitStringPtr bits(::ASN1_BIT_STRING_new());
    if (!bits) {
        RaiseInternal();
    }
    // Bit 0 of the string is the byte's most significant bit.
    for (int bit = 0; bit < 8; ++bit) {
        // For AUsage 0x06 the mask matches at bit 5 (0x04) and bit 6 (0x02). OpenSSL leaves out
        // trailing zero bits, as DER asks for named bits, so the result is 03 02 01 06 with one
        // unused bit.
        if ((AUsage & (0x80 >> bit)) != 0 && ::ASN1_BIT_STRING_set_bit(bits.get(), bit, 1) != 1) {
            RaiseInternal();
        }
    }
    return EncodeDer(bits.get(), [](const ASN1_BIT_STRING* b, unsigned char** out) {
        return ::i2d_ASN1_BIT_STRING(b, out);
    });
}

TBytes EncodeBasicConstraints(bool ACertificateAuthority, int APathLength)
{
    BasicConstraintsPtr constraints(::BASIC_CONSTRAINTS_new());
    if (!constraints) {
        RaiseInternal();
    }
    constraints->ca = ACertificateAuthority ? 0xFF : 0;
    // A path length is written only for an authority. A negative APathLength leaves the field out,
    // which means no limit, whereas 0 is written and allows no further authority below this one.
    if (ACertificateAuthority && APathLength >= 0) {
        // The structure owns pathlen from here on and frees it with itself, also when setting the
        // number fails.
        constraints->pathlen = ::ASN1_INTEGER_new();
        if (constraints->pathlen == nullptr || ::ASN1_INTEGER_set(constraints->pathlen, APathLength) != 1) {
            RaiseInternal();
        }
    }
    return EncodeDer(constraints.get(), [](const BASIC_CONSTRAINTS* c, unsigned char** out) {
        return ::i2d_BASIC_CONSTRAINTS(c, out);
    });
}

TBytes EncodeSubjectKeyIdentifier(TByteSpan APublicKeyInfo)
{
    const unsigned char* in = APublicKeyInfo.data();
    X509PubkeyPtr key(::d2i_X509_PUBKEY(nullptr, &in, static_cast<long>(APublicKeyInfo.size())));
    const unsigned char* bits = nullptr;
    int length = 0;
    // The hash covers the key bits alone, without the algorithm identifier around them. The
    // pointer it gets refers into key, so key must live until the digest is made.
    if (!key || ::X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, key.get()) != 1) {
        const std::string reason = OpenSslErrorText();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + (reason.empty() ? "no public key" : reason) + ")");
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    ::SHA1(bits, static_cast<std::size_t>(length), digest);
    OctetStringPtr identifier(::ASN1_OCTET_STRING_new());
    if (!identifier || ::ASN1_OCTET_STRING_set(identifier.get(), digest, sizeof digest) != 1) {
        RaiseInternal();
    }
    return EncodeDer(identifier.get(), [](const ASN1_OCTET_STRING* o, unsigned char** out) {
        return ::i2d_ASN1_OCTET_STRING(o, out);
    });
}

std::optional<TBytes> EncodeAuthorityKeyIdentifier(const TCertContext& AIssuer)
{
    const ASN1_OCTET_STRING* subjectKeyId = ::X509_get0_subject_key_id(AIssuer.Certificate());
    // An issuer without a subject key identifier is an ordinary case: the caller gets nullopt and
    // can leave the extension out.
    if (subjectKeyId == nullptr) {
        ::ERR_clear_error();
        return std::nullopt;
    }
    AuthorityKeyIdPtr authority(::AUTHORITY_KEYID_new());
    // The identifier belongs to the issuer's certificate, while AUTHORITY_KEYID frees its own
    // keyid, so it needs a copy.
    if (!authority || (authority->keyid = ::ASN1_OCTET_STRING_dup(subjectKeyId)) == nullptr) {
        RaiseInternal();
    }
    return EncodeDer(authority.get(), [](const AUTHORITY_KEYID* a, unsigned char** out) {
        return ::i2d_AUTHORITY_KEYID(a, out);
    });
}

TBytes EncodeExtensions(std::span<const TCertExtension> AExtensions)
{
    const ExtensionsPtr extensions = ExtensionStack(AExtensions);
    return EncodeDer(extensions.get(), [](const X509_EXTENSIONS* e, unsigned char** out) {
        return ::i2d_X509_EXTENSIONS(e, out);
    });
}

std::vector<TCertExtension> DecodeExtensions(TByteSpan ADer)
{
    const unsigned char* in = ADer.data();
    ExtensionsPtr extensions(::d2i_X509_EXTENSIONS(nullptr, &in, static_cast<long>(ADer.size())));
    // The decoder stops after one list, so the position is compared with the end to refuse
    // trailing bytes. In that case OpenSSL need not have reported an error, hence the fallback
    // reason.
    if (!extensions || in != ADer.data() + ADer.size()) {
        const std::string reason = OpenSslErrorText();
        RaiseCryptError(code::Asn1Corrupt,
                        ErrorText(code::Asn1Corrupt) + " (" + (reason.empty() ? "not one list of extensions" : reason) +
                            ")");
    }
    std::vector<TCertExtension> records;
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), i);
        const ASN1_OCTET_STRING* value = ::X509_EXTENSION_get_data(extension);
        const unsigned char* data = ::ASN1_STRING_get0_data(value);
        // The value is the content of the OCTET STRING without its header. It is copied because
        // the decoded list is freed on return.
        records.push_back({OidText(::X509_EXTENSION_get_object(extension)), ::X509_EXTENSION_get_critical(extension) != 0,
                           TBytes(data, data + ::ASN1_STRING_length(value))});
    }
    return records;
}

}  // namespace keurvink::platform
