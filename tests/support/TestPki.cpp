/*
 * Builds a small certificate authority in memory with OpenSSL and puts its certificates and keys
 * into the program's own stores. MakeCertificate turns a specification into a signed certificate
 * with its key; the root, intermediate and end-entity makers are presets of it, the last two
 * taking an issuer. The results leave as DER, PEM or PKCS#8, or go through AddToStoreWithKey into
 * a store, linked to a key container. Keys come from a shared pool, and one counter serves both
 * the choice of a key and the names of containers.
 */
#include "TestPki.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <stdexcept>

#include "keurvink/platform/CertInfo.h"

namespace keurvink::test {
namespace {

[[noreturn]] void Fail(const std::string& AWhat)
{
    char buffer[256] = "";
    ::ERR_error_string_n(::ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error("test PKI: " + AWhat + ": " + buffer);
}

// The context names both certificates because some values are computed from them: hash reads the
// public key of ACertificate, and keyid reads the key identifier of AIssuer. Both must be in place
// before the call.
void AddExtension(X509* ACertificate, X509* AIssuer, int ANid, const char* AValue)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, AIssuer, ACertificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = ::X509V3_EXT_conf_nid(nullptr, &context, ANid, AValue);
    // X509_add_ext appends a copy, so the extension made here still has to be freed.
    if (extension == nullptr || ::X509_add_ext(ACertificate, extension, -1) != 1) {
        Fail(std::string("extension ") + AValue);
    }
    ::X509_EXTENSION_free(extension);
}

int Counter = 0;

}  // namespace

TTestCertificate::TTestCertificate(std::shared_ptr<x509_st> ACertificate, std::shared_ptr<evp_pkey_st> AKey)
    : FCertificate(std::move(ACertificate)), FKey(std::move(AKey))
{
}

// OpenSSL's i2d functions are called twice: with null they only return the length, then they write
// and move the pointer they are given past the end. That is why out is a variable of its own. A
// second length that differs from the first counts as an error.
TBytes DerOf(const std::function<int(unsigned char**)>& AEncode)
{
    const int length = AEncode(nullptr);
    if (length <= 0) {
        Fail("DER encoding");
    }
    TBytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (AEncode(&out) != length) {
        Fail("DER encoding");
    }
    return der;
}

TBytes Pkcs8Der(EVP_PKEY* AKey)
{
    PKCS8_PRIV_KEY_INFO* info = ::EVP_PKEY2PKCS8(AKey);
    if (info == nullptr) {
        Fail("PKCS#8 of a key");
    }
    const TBytes der = DerOf([info](unsigned char** AOut) { return ::i2d_PKCS8_PRIV_KEY_INFO(info, AOut); });
    ::PKCS8_PRIV_KEY_INFO_free(info);
    return der;
}

TBytes TTestCertificate::Der() const
{
    return DerOf([this](unsigned char** AOut) { return ::i2d_X509(FCertificate.get(), AOut); });
}

std::string TTestCertificate::Pem() const
{
    BIO* bio = ::BIO_new(::BIO_s_mem());
    ::PEM_write_bio_X509(bio, FCertificate.get());
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    ::BIO_free(bio);
    return pem;
}

TBytes TTestCertificate::KeyPkcs8() const
{
    return Pkcs8Der(FKey.get());
}

std::string TTestCertificate::KeyPem() const
{
    BIO* bio = ::BIO_new(::BIO_s_mem());
    ::PEM_write_bio_PrivateKey(bio, FKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    ::BIO_free(bio);
    return pem;
}

TBytes MakeCrl(const TTestCertificate& AIssuer, const std::vector<const TTestCertificate*>& ARevoked)
{
    // The version field counts from zero, so the 1 set below means a version 2 list.
    X509_CRL* crl = ::X509_CRL_new();
    ::X509_CRL_set_version(crl, 1);
    ::X509_CRL_set_issuer_name(crl, ::X509_get_subject_name(AIssuer.Certificate()));
    const std::time_t now = std::time(nullptr);
    // Issued an hour ago and good for a week, so the list is in force now. The same hour-old time
    // serves as the revocation date of each entry.
    ASN1_TIME* lastUpdate = ::ASN1_TIME_set(nullptr, now - 3600);
    ASN1_TIME* nextUpdate = ::ASN1_TIME_set(nullptr, now + 7 * 86400);
    ::X509_CRL_set1_lastUpdate(crl, lastUpdate);
    ::X509_CRL_set1_nextUpdate(crl, nextUpdate);
    for (const TTestCertificate* revoked : ARevoked) {
        // The list takes the entry over when it is added, so it is not freed here; the serial
        // number and the date are copied into it.
        X509_REVOKED* entry = ::X509_REVOKED_new();
        ::X509_REVOKED_set_serialNumber(entry, ::X509_get_serialNumber(revoked->Certificate()));
        ::X509_REVOKED_set_revocationDate(entry, lastUpdate);
        ::X509_CRL_add0_revoked(crl, entry);
    }
    ::X509_CRL_sort(crl);
    // Signing comes after the entries are in and sorted, since the signature covers them as
    // encoded.
    if (::X509_CRL_sign(crl, AIssuer.Key(), ::EVP_sha256()) <= 0) {
        Fail("CRL signing");
    }
    const TBytes der = DerOf([crl](unsigned char** AOut) { return ::i2d_X509_CRL(crl, AOut); });
    ::ASN1_TIME_free(lastUpdate);
    ::ASN1_TIME_free(nextUpdate);
    ::X509_CRL_free(crl);
    return der;
}

std::shared_ptr<evp_pkey_st> PooledKey(int ABits, int AIndex)
{
    // Lives until the process ends, so a key pair of a given size and index is generated once and
    // then shared. The lookup inserts an empty entry when there is none; if generation throws, it
    // stays empty and the next call tries again.
    static std::map<std::pair<int, int>, std::shared_ptr<evp_pkey_st>> pool;
    auto& key = pool[{ABits, AIndex}];
    if (!key) {
        EVP_PKEY* generated = ::EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(ABits));
        if (generated == nullptr) {
            Fail("key generation");
        }
        key = std::shared_ptr<evp_pkey_st>(generated, ::EVP_PKEY_free);
    }
    return key;
}

// The order of steps matters: the public key goes in before the extensions computed from it, and
// the signature comes last because it covers all the rest. Without AIssuer the certificate names
// itself as issuer and is signed with its own key.
TTestCertificate MakeCertificate(const TCertSpec& ASpec, const TTestCertificate* AIssuer)
{
    std::shared_ptr<X509> certificate(::X509_new(), ::X509_free);
    X509* cert = certificate.get();
    ::X509_set_version(cert, 2);

    // The serial as encoded: build the DER integer from the given octets.
    TBytes serial = ASpec.Serial;
    // Eight random octets, the first one changed to be non-zero and below 0x80, so that the number
    // is positive and has no superfluous leading zero: 0xC5 becomes (0xC5 & 0x3F) | 0x10 = 0x15.
    if (serial.empty()) {
        serial.resize(8);
        ::RAND_bytes(serial.data(), static_cast<int>(serial.size()));
        serial[0] = static_cast<std::uint8_t>((serial[0] & 0x3F) | 0x10);
    }
    // Tag, length, octets: 00 8F gives 02 02 00 8F, the number 143, while 8F alone would read as
    // negative, because the top bit is the sign. The length is a single byte, which holds for at
    // most 127 octets.
    TBytes integerDer = {0x02, static_cast<std::uint8_t>(serial.size())};
    integerDer.insert(integerDer.end(), serial.begin(), serial.end());
    const unsigned char* in = integerDer.data();
    ASN1_INTEGER* serialNumber = ::d2i_ASN1_INTEGER(nullptr, &in, static_cast<long>(integerDer.size()));
    if (serialNumber == nullptr) {
        Fail("serial number");
    }
    ::X509_set_serialNumber(cert, serialNumber);
    ::ASN1_INTEGER_free(serialNumber);

    X509_NAME* subject = ::X509_NAME_new();
    for (std::size_t i = 0; i < ASpec.Subject.size(); ++i) {
        const auto& [key, value] = ASpec.Subject[i];
        // MultiValuedAt lists positions in Subject. An attribute at such a position joins the name
        // part before it (-1), another begins a new part (0): with C, O, CN and position 2 the
        // name has two parts, C and O+CN.
        const bool sameRdn = std::find(ASpec.MultiValuedAt.begin(), ASpec.MultiValuedAt.end(), i) != ASpec.MultiValuedAt.end();
        ASN1_OBJECT* object = ::OBJ_txt2obj(key.c_str(), 0);
        if (object == nullptr) {
            Fail("subject key " + key);
        }
        const int type = ::OBJ_obj2nid(object) == NID_pkcs9_emailAddress ? V_ASN1_IA5STRING : MBSTRING_UTF8;
        if (::X509_NAME_add_entry_by_OBJ(subject, object, type, reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, sameRdn ? -1 : 0) != 1) {
            Fail("subject " + key);
        }
        ::ASN1_OBJECT_free(object);
    }
    ::X509_set_subject_name(cert, subject);
    ::X509_set_issuer_name(cert, AIssuer != nullptr ? ::X509_get_subject_name(AIssuer->Certificate()) : subject);
    ::X509_NAME_free(subject);

    const std::time_t now = std::time(nullptr);
    // A fixed time wins over an offset from now, separately for each end, so one end may be fixed
    // and the other relative.
    const std::time_t notBefore = ASpec.NotBeforeUnix ? static_cast<std::time_t>(*ASpec.NotBeforeUnix) : now + ASpec.NotBeforeOffset;
    const std::time_t notAfter = ASpec.NotAfterUnix ? static_cast<std::time_t>(*ASpec.NotAfterUnix) : now + ASpec.NotAfterOffset;
    ::ASN1_TIME_set(::X509_getm_notBefore(cert), notBefore);
    ::ASN1_TIME_set(::X509_getm_notAfter(cert), notAfter);

    // Picks pool index 0 to 5. Certificates of the same key size made with the counter at 1 and at
    // 7 have the same key, so different certificates do not imply different keys.
    // AddToStoreWithKey moves the counter on too when it makes up a container name.
    auto key = PooledKey(ASpec.KeyBits, ++Counter % 6);
    ::X509_set_pubkey(cert, key.get());
    X509* issuerCert = AIssuer != nullptr ? AIssuer->Certificate() : cert;

    if (ASpec.IsCa) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    }
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (AIssuer != nullptr) {
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    }
    if (!ASpec.Policies.empty()) {
        // Built by hand: OpenSSL's text form of policies wants a config database.
        CERTIFICATEPOLICIES* policies = ::CERTIFICATEPOLICIES_new();
        for (const auto& oid : ASpec.Policies) {
            POLICYINFO* policy = ::POLICYINFO_new();
            // The 1 allows dotted numbers only, unlike the subject keys above, where names such as
            // CN are looked up too. Once pushed, the policy belongs to the list and is freed with
            // it.
            policy->policyid = ::OBJ_txt2obj(oid.c_str(), 1);
            if (policy->policyid == nullptr) {
                Fail("policy " + oid);
            }
            sk_POLICYINFO_push(policies, policy);
        }
        if (::X509_add1_ext_i2d(cert, NID_certificate_policies, policies, 0, X509V3_ADD_DEFAULT) != 1) {
            Fail("certificate policies");
        }
        ::CERTIFICATEPOLICIES_free(policies);
    }
    if (!ASpec.AltEmails.empty()) {
        // Joins the entries into the one text that OpenSSL parses: a and b become email:a,email:b.
        // A comma within an entry would split it.
        std::string value;
        for (const auto& email : ASpec.AltEmails) {
            value += (value.empty() ? "email:" : ",email:") + email;
        }
        AddExtension(cert, issuerCert, NID_subject_alt_name, value.c_str());
    }
    // Raw bytes win over the list of usages and go in unparsed, so a test can make an extension
    // that does not decode. It is marked non-critical.
    if (ASpec.RawExtendedKeyUsage) {
        ASN1_OCTET_STRING* data = ::ASN1_OCTET_STRING_new();
        ::ASN1_OCTET_STRING_set(data, ASpec.RawExtendedKeyUsage->data(), static_cast<int>(ASpec.RawExtendedKeyUsage->size()));
        X509_EXTENSION* extension = ::X509_EXTENSION_create_by_NID(nullptr, NID_ext_key_usage, 0, data);
        ::X509_add_ext(cert, extension, -1);
        ::X509_EXTENSION_free(extension);
        ::ASN1_OCTET_STRING_free(data);
    } else if (!ASpec.ExtendedKeyUsages.empty()) {
        std::string value;
        for (const auto& oid : ASpec.ExtendedKeyUsages) {
            value += (value.empty() ? "" : ",") + oid;
        }
        AddExtension(cert, issuerCert, NID_ext_key_usage, value.c_str());
    }

    EVP_PKEY* signingKey = AIssuer != nullptr ? AIssuer->Key() : key.get();
    const EVP_MD* digest = ::EVP_get_digestbyname(ASpec.Digest.c_str());
    if (::X509_sign(cert, signingKey, digest) <= 0) {
        Fail("signing");
    }
    return TTestCertificate(certificate, key);
}

TTestCertificate MakeRoot(const std::string& ACommonName)
{
    // The validity, from thirty days back to ten years ahead, encloses that of an intermediate,
    // which runs from twenty days back to five years ahead.
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Keurvink Test"}, {"CN", ACommonName}};
    spec.IsCa = true;
    spec.NotBeforeOffset = -30 * 86400;
    spec.NotAfterOffset = 10 * 365LL * 86400;
    return MakeCertificate(spec);
}

TTestCertificate MakeIntermediate(const std::string& ACommonName, const TTestCertificate& AIssuer)
{
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Keurvink Test"}, {"CN", ACommonName}};
    spec.IsCa = true;
    spec.NotBeforeOffset = -20 * 86400;
    spec.NotAfterOffset = 5 * 365LL * 86400;
    return MakeCertificate(spec, &AIssuer);
}

const TMessagePki& MessagePki()
{
    static const TMessagePki pki;
    return pki;
}

TTestCertificate MakeEndEntity(const std::string& ACommonName, const TTestCertificate& AIssuer)
{
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Keurvink Test"}, {"CN", ACommonName}};
    spec.ExtendedKeyUsages = {"clientAuth", "emailProtection"};
    return MakeCertificate(spec, &AIssuer);
}

platform::PCertContext AddToStore(const TTestCertificate& ACertificate, const std::string& AStoreName)
{
    const TBytes der = ACertificate.Der();
    auto store = platform::OpenSystemStore(AStoreName, platform::TStoreLocation::CurrentUser);
    return store->Add(*platform::CreateCertificateContext(der), platform::TAddDisposition::New);
}

platform::PCertContext AddToStoreWithKey(const TTestCertificate& ACertificate, const std::string& AStoreName,
                                         const std::string& AContainer, const std::string& AProvider,
                                         std::uint32_t AKeySpec)
{
    const std::string container = AContainer.empty() ? "test-" + std::to_string(++Counter) + "-" +
                                                           std::to_string(std::time(nullptr))
                                                     : AContainer;
    auto provider = platform::TKeyProvider::Acquire(container, AProvider, platform::ProvRsaFull, platform::AcquireNewKeyset);
    // The key is imported before the certificate is stored, and the link between the two is set
    // last, on the context that the store returned. The link has to repeat the container, provider
    // and key spec used for the import, or the certificate would point at another key or none.
    provider->ImportPkcs8(AKeySpec, ACertificate.KeyPkcs8(), platform::KeyExportable);
    auto context = AddToStore(ACertificate, AStoreName);
    platform::TKeyProvInfo info;
    info.ContainerName = container;
    info.ProviderName = AProvider;
    info.KeySpec = AKeySpec;
    platform::SetKeyProvInfo(*context, info);
    return context;
}

std::vector<std::string> StoresAndKeys()
{
    // One line of text per certificate and per key container, in the order of enumeration, so two
    // states can be compared as plain lists. The line of a certificate without a linked key ends
    // in a space.
    std::vector<std::string> state;
    for (const char* name : {"MY", "CA", "ROOT"}) {
        for (const auto& context : platform::OpenSystemStore(name, platform::TStoreLocation::CurrentUser)->Enumerate()) {
            const auto key = platform::GetKeyProvInfo(*context);
            state.push_back(std::string(name) + ": " +
                            platform::GetNameString(*context, platform::NameTypeSimpleDisplay, 0) + " " +
                            (key ? key->ContainerName : std::string()));
        }
    }
    for (const auto& container : KeyContainers()) {
        state.push_back("container " + container);
    }
    return state;
}

std::vector<std::string> KeyContainers()
{
    return platform::TKeyProvider::Acquire("", "", platform::ProvRsaFull, platform::AcquireVerifyContext)
        ->EnumContainers();
}

}  // namespace keurvink::test
