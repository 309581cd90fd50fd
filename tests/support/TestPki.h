#pragma once
// Builds test certificates with OpenSSL directly, independent of the code
// under test: roots, intermediates and end entities with chosen subject
// attributes, e-mail addresses, serial bytes, key usages, validity relative
// to now and key size; and puts them, with their keys, into our stores.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/Keys.h"

struct evp_pkey_st;
struct x509_st;

namespace keurvink::test {

struct TCertSpec {
    // Subject attributes in encoded order, e.g. {{"C","NL"},{"O","Org"},{"CN","Name"}};
    // a key is an OpenSSL short name (CN, O, OU, C, emailAddress, ...) or an OID.
    std::vector<std::pair<std::string, std::string>> Subject{{"CN", "Test Certificate"}};
    // Attributes that share one RDN with the attribute before them.
    std::vector<std::size_t> MultiValuedAt;
    std::vector<std::string> AltEmails;
    // Content octets of the serial number as encoded ({0x00, 0x80} keeps the
    // leading zero); empty gives a fresh positive serial.
    TBytes Serial;
    std::vector<std::string> ExtendedKeyUsages;
    // Certificate policy OIDs, written as certificatePolicies when any.
    std::vector<std::string> Policies;
    // When set, written as the extended-key-usage extension's value as it
    // stands (for malformed extensions).
    std::optional<TBytes> RawExtendedKeyUsage;
    // Validity relative to now, in seconds.
    std::int64_t NotBeforeOffset = -3600;
    std::int64_t NotAfterOffset = 365LL * 86400;
    // Absolute validity (UTC seconds since 1970), used when set.
    std::optional<std::int64_t> NotBeforeUnix;
    std::optional<std::int64_t> NotAfterUnix;
    int KeyBits = 2048;
    bool IsCa = false;
    // SHA-256 with RSA unless set to another digest name.
    std::string Digest = "SHA256";
};

// A certificate with its private key.
class TTestCertificate {
public:
    TTestCertificate(std::shared_ptr<x509_st> ACertificate, std::shared_ptr<evp_pkey_st> AKey);

    TBytes Der() const;
    std::string Pem() const;
    // The private key as PKCS#8 DER, and as unencrypted PKCS#8 PEM.
    TBytes KeyPkcs8() const;
    std::string KeyPem() const;
    x509_st* Certificate() const { return FCertificate.get(); }
    evp_pkey_st* Key() const { return FKey.get(); }

private:
    std::shared_ptr<x509_st> FCertificate;
    std::shared_ptr<evp_pkey_st> FKey;
};

// The DER an OpenSSL i2d function writes: AEncode is called as i2d is, with
// null to learn the length and then with the place to write to.
TBytes DerOf(const std::function<int(unsigned char**)>& AEncode);
// A private key as PKCS#8 DER.
TBytes Pkcs8Der(evp_pkey_st* AKey);

// A self-signed root, or a certificate issued by AIssuer.
TTestCertificate MakeCertificate(const TCertSpec& ASpec, const TTestCertificate* AIssuer = nullptr);
TTestCertificate MakeRoot(const std::string& ACommonName);
TTestCertificate MakeIntermediate(const std::string& ACommonName, const TTestCertificate& AIssuer);
TTestCertificate MakeEndEntity(const std::string& ACommonName, const TTestCertificate& AIssuer);

// A root and four end entities under it, each with a key of its own, made
// once for the whole test program: a signer and its correspondents, for
// the tests of messages, which need several certificates but no particular
// one.
struct TMessagePki {
    TTestCertificate Root = MakeRoot("Berichten Root");
    TTestCertificate Signer = MakeEndEntity("Ondertekenaar", Root);
    TTestCertificate Other1 = MakeEndEntity("Ontvanger Een", Root);
    TTestCertificate Other2 = MakeEndEntity("Ontvanger Twee", Root);
    TTestCertificate Other3 = MakeEndEntity("Ontvanger Drie", Root);
};
const TMessagePki& MessagePki();

// A revocation list of AIssuer (DER) that lists the given certificates,
// valid from an hour ago for a week.
TBytes MakeCrl(const TTestCertificate& AIssuer, const std::vector<const TTestCertificate*>& ARevoked);

// An RSA key of that size from a small pool of the process, so that tests do
// not wait for key generation; AIndex picks a distinct key.
std::shared_ptr<evp_pkey_st> PooledKey(int ABits, int AIndex);

// Adds the certificate to a system store of the current user.
platform::PCertContext AddToStore(const TTestCertificate& ACertificate, const std::string& AStoreName = "MY");

// Adds the certificate and puts its private key into a key container linked
// through the key-provider-information property.
platform::PCertContext AddToStoreWithKey(const TTestCertificate& ACertificate, const std::string& AStoreName = "MY",
                                         const std::string& AContainer = "",
                                         const std::string& AProvider = platform::DefaultProviderName,
                                         std::uint32_t AKeySpec = platform::KeySpecExchange);

// Everything an import or a removal may touch, as lines to compare before
// and after: each certificate of the current user's MY, CA and ROOT by its
// display name with the key container it is linked to, and every key
// container of the default provider.
std::vector<std::string> StoresAndKeys();

// The current user's key containers of the default provider, by name.
std::vector<std::string> KeyContainers();

}  // namespace keurvink::test
