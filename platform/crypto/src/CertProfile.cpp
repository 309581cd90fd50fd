/*
 * Condenses a parsed certificate into a plain record of its usages, policies, key and signature,
 * and offers a SHA-256 fingerprint and a test for weak signature hashes. ReadCertProfile first has
 * OpenSSL cache the extensions, then lets two helpers decode usages and policies; all of these
 * report into one malformed flag, which the helpers raise but never lower. The hash name it stores
 * is spelled as IsBrokenSignatureHash expects it.
 */
#include "keurvink/platform/CertProfile.h"

#include <openssl/objects.h>
#include <openssl/sha.h>

#include <array>

#include "OpenSsl.h"

namespace keurvink::platform {
namespace {

using PoliciesPtr = std::unique_ptr<CERTIFICATEPOLICIES, CFree<&::CERTIFICATEPOLICIES_free>>;

std::vector<std::string> PolicyOids(X509* ACertificate, bool& AMalformed)
{
    int critical = 0;
    PoliciesPtr policies(
        static_cast<CERTIFICATEPOLICIES*>(::X509_get_ext_d2i(ACertificate, NID_certificate_policies, &critical, nullptr)));
    // -1: absent; anything else without a value: present but not decodable.
    if (!policies && critical != -1) {
        // A repeated extension gives -2 and so counts as malformed too.
        AMalformed = true;
    }
    std::vector<std::string> oids;
    for (int i = 0; policies && i < sk_POLICYINFO_num(policies.get()); ++i) {
        oids.push_back(OidText(sk_POLICYINFO_value(policies.get(), i)->policyid));
    }
    return oids;
}

// Gives no value when the extension is absent, an empty list with AMalformed set when it cannot be
// decoded, and otherwise the OIDs in their order.
std::optional<std::vector<std::string>> ExtendedKeyUsageOids(X509* ACertificate, bool& AMalformed)
{
    int critical = 0;
    ExtKeyUsagePtr usage(
        static_cast<EXTENDED_KEY_USAGE*>(::X509_get_ext_d2i(ACertificate, NID_ext_key_usage, &critical, nullptr)));
    if (!usage) {
        if (critical != -1) {
            AMalformed = true;
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> oids;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i) {
        oids.push_back(OidText(sk_ASN1_OBJECT_value(usage.get(), i)));
    }
    return oids;
}

std::string HashName(int ANid)
{
    if (ANid == NID_undef) {
        return {};
    }
    // "SHA1", "SHA256", "MD5": OpenSSL's short names, which are the digests' own.
    const char* name = ::OBJ_nid2sn(ANid);
    return name != nullptr ? name : std::string{};
}

}  // namespace

TCertProfile ReadCertProfile(const TCertContext& ACertificate)
{
    X509* certificate = ACertificate.Certificate();
    TCertProfile profile;
    // Caches the extensions; sets EXFLAG_INVALID for one that does not decode.
    const std::uint32_t flags = ::X509_get_extension_flags(certificate);
    profile.MalformedExtension = (flags & EXFLAG_INVALID) != 0;
    // OpenSSL reports all bits set when the extension is absent, hence the flag test. The mask
    // keeps the low eight bits, such as 0x80 for digitalSignature and 0x04 for keyCertSign.
    if (flags & EXFLAG_KUSAGE) {
        profile.KeyUsage = ::X509_get_key_usage(certificate) & 0xFFu;
    }
    profile.CertificateAuthority = (flags & EXFLAG_BCONS) != 0 && (flags & EXFLAG_CA) != 0;
    profile.ExtendedKeyUsage = ExtendedKeyUsageOids(certificate, profile.MalformedExtension);
    profile.Policies = PolicyOids(certificate, profile.MalformedExtension);

    // The key is borrowed from the certificate and must not be freed here; when it cannot be read,
    // the key fields keep their defaults.
    if (EVP_PKEY* key = ::X509_get0_pubkey(certificate)) {
        const int type = ::EVP_PKEY_get_base_id(key);
        const char* name = ::EVP_PKEY_get0_type_name(key);
        profile.KeyType = name != nullptr ? name : "";
        profile.RsaKey = type == EVP_PKEY_RSA;
        profile.KeyBits = ::EVP_PKEY_get_bits(key);
    }

    int signatureNid = ::X509_get_signature_nid(certificate);
    if (const char* name = ::OBJ_nid2ln(signatureNid)) {
        profile.SignatureAlgorithm = name;
    }
    int hashNid = NID_undef;
    // Knows RSASSA-PSS and reads its hash from the parameters.
    if (::X509_get_signature_info(certificate, &hashNid, nullptr, nullptr, nullptr) == 1) {
        // A scheme without a separate digest, such as Ed25519, gives NID_undef and so an empty
        // name.
        profile.SignatureHash = HashName(hashNid);
    }
    ::ERR_clear_error();
    return profile;
}

bool IsBrokenSignatureHash(const std::string& AHash)
{
    // An exact, case-sensitive comparison; an empty name gives false.
    return AHash == "SHA1" || AHash == "MD5" || AHash == "MD4" || AHash == "MD2" || AHash == "MD5-SHA1";
}

TBytes Sha256Fingerprint(const TCertContext& ACertificate)
{
    const TBytes& der = ACertificate.Encoded();
    TBytes digest(SHA256_DIGEST_LENGTH);
    ::SHA256(der.data(), der.size(), digest.data());
    return digest;
}

}  // namespace keurvink::platform
