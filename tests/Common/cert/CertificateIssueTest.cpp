// Key containers, certificate requests and issued certificates, each
// checked by the openssl command, which no one here wrote, and by our own
// chain check.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "ErrorCode.h"
#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/DateTime.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertRequest.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

namespace code = platform::code;

const std::string Subject = "C=NL, O=Aangifte BV, SERIALNUMBER=00000001234567890000, CN=Aangifteservice, "
                            "E=pki@aangifte.example";
const std::string OpenSslSubject = "subject=C = NL, O = Aangifte BV, serialNumber = 00000001234567890000, "
                                   "CN = Aangifteservice, emailAddress = pki@aangifte.example";

class CertificateIssueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("issue");
    }

    std::filesystem::path Write(const std::string& AName, TByteSpan ABytes) const
    {
        WriteFileBytes(FFolder / AName, ABytes);
        return FFolder / AName;
    }

    std::filesystem::path WritePem(const std::string& AName, const TclCertificate& ACertificate) const
    {
        TMemoryStream pem;
        WriteArmoured(pem, ACertificate.Context()->Encoded(), CertificateArmour);
        return Write(AName, pem.Bytes());
    }

    // `openssl ARGS...` that must succeed; its standard output.
    static std::string OpenSsl(std::vector<std::string> AArguments)
    {
        AArguments.insert(AArguments.begin(), "openssl");
        return test::RunOrThrow(AArguments);
    }

    // A CA certificate of the personal store, its key in the container
    // "ca-sleutel".
    TclCertificate* IssuerInStore(const std::string& ACommonName)
    {
        test::AddToStoreWithKey(test::MakeRoot(ACommonName), "MY", "ca-sleutel");
        FPersonal.Open("MY");
        return FPersonal.Items()[0];
    }

    // A store whose keys are quick to make where their size does not matter.
    static void QuickKeys(TclCertificateStore& AStore) { AStore.SetKeyLength(1024); }

    // Our own chain check of the certificate, with AAnchor trusted.
    static std::uint32_t OurChainStatus(TclCertificate& ACertificate, TclCertificate& AAnchor)
    {
        TclCertificateStore root;
        root.SetStoreName("ROOT");
        if (!root.IsInstalled(&AAnchor)) {
            root.Install(&AAnchor);
        }
        TclCertificateStore checker;
        return checker.Verify(&ACertificate);
    }

    std::filesystem::path FFolder;
    TclCertificateStore FPersonal;
};

TEST_F(CertificateIssueTest, KeyContainersAreMadeDescribedListedAndDeleted)
{
    TclCertificateStore store;
    QuickKeys(store);
    EXPECT_FALSE(store.KeyExists("sleutel"));  // never an error for a missing container
    store.CreateKey("sleutel");
    EXPECT_TRUE(store.KeyExists("sleutel"));
    EXPECT_EQ(store.KeyName(), "");  // CreateKey leaves KeyName alone
    // A second pair of the same role is refused; the other role joins it.
    EXPECT_EQ(test::ErrorCodeOf([&] { store.CreateKey("sleutel"); }), KeyExistsCode);
    store.SetKeyType(TclCertificateKeyType::ktSignature);
    EXPECT_FALSE(store.KeyExists("sleutel"));
    store.CreateKey("sleutel");
    EXPECT_TRUE(store.KeyExists("sleutel"));
    store.CreateKey("alleen-handtekening");

    const auto both = store.GetKey("sleutel");
    EXPECT_EQ(both->Name(), "sleutel");
    EXPECT_EQ(both->KeyType(), TclCertificateKeyType::ktKeyExchange);
    EXPECT_EQ(both->Length(), 1024);
    EXPECT_EQ(both->Algorithm(), "1.2.840.113549.1.1.1");
    EXPECT_EQ(both->AlgorithmName(), "rsaEncryption");
    EXPECT_TRUE(both->Exportable());
    EXPECT_EQ(store.GetKey("alleen-handtekening")->KeyType(), TclCertificateKeyType::ktSignature);
    EXPECT_EQ(test::ErrorCodeOf([&] { store.GetKey("bestaat-niet"); }), code::BadKeyset);

    TStringList names{"oud"};
    store.GetKeyList(names);
    EXPECT_EQ(names.Lines(), (std::vector<std::string>{"sleutel", "alleen-handtekening"}));
    store.DeleteKey("sleutel");
    store.GetKeyList(names);
    EXPECT_EQ(names.Lines(), (std::vector<std::string>{"alleen-handtekening"}));
    EXPECT_EQ(test::ErrorCodeOf([&] { store.DeleteKey("sleutel"); }), code::BadKeyset);

    // The default length is 2048 bits; a length no key can have makes nothing.
    TclCertificateStore defaults;
    defaults.CreateKey("standaard");
    EXPECT_EQ(defaults.GetKey("standaard")->Length(), 2048);
    defaults.SetKeyLength(100000);
    EXPECT_EQ(test::ErrorCodeOf([&] { defaults.CreateKey("te-groot"); }), code::BadFlags);
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{"alleen-handtekening", "standaard"}));
}

TEST_F(CertificateIssueTest, OpenSslAcceptsEveryRequestAndShowsItsSubjectAndExtensions)
{
    const struct {
        const char* Case;
        int KeyUsage;
        TStringList EnhancedKeyUsage;
        bool Authority;
        std::vector<std::string> Shown;  // the lines after "Attributes:", in order
    } cases[] = {
        // OpenSSL prints the heading of the extensions even when there are no attributes.
        {"no extension: no attribute", 0, {}, false, {"(none)", "Requested Extensions:"}},
        {"a negative key usage asks for none", -1, {}, false, {"(none)", "Requested Extensions:"}},
        {"PKIoverheid's key usages", 0xA0, {}, false,
         {"Requested Extensions:", "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment"}},
        {"only the low byte counts, key usage before enhanced key usage", 0x1A0,
         {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}, false,
         {"Requested Extensions:", "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment",
          "X509v3 Extended Key Usage:", "TLS Web Client Authentication, E-mail Protection"}},
        {"a certificate authority", 0x06, {}, true,
         {"Requested Extensions:", "X509v3 Key Usage: critical", "Certificate Sign, CRL Sign",
          "X509v3 Basic Constraints: critical", "CA:TRUE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TclCertificateStore store;
        QuickKeys(store);
        store.SetKeyUsage(c.KeyUsage);
        store.SetEnhancedKeyUsage(c.EnhancedKeyUsage);
        store.SetCertificateAuthority(c.Authority);
        TMemoryStream request;
        store.CreateCSR(Subject, request, true);
        const auto file = Write("request.pem", request.Bytes());

        EXPECT_EQ(OpenSsl({"req", "-in", file.string(), "-noout", "-verify", "-subject"}), OpenSslSubject + "\n");
        const std::string text = OpenSsl({"req", "-in", file.string(), "-noout", "-text"});
        EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos);
        EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
        std::vector<std::string> shown;
        std::istringstream lines(text.substr(text.find("Attributes:") + 11));
        for (std::string line; std::getline(lines, line) && line.find("Signature Algorithm") == std::string::npos;) {
            line.erase(0, line.find_first_not_of(' '));
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty()) {
                shown.push_back(line);
            }
        }
        EXPECT_EQ(shown, c.Shown);
    }
}

TEST_F(CertificateIssueTest, ARequestWithoutKeyNameMakesAContainerThatTheNextCertificateUsesToo)
{
    TclCertificateStore store;
    QuickKeys(store);
    TMemoryStream der;
    store.CreateCSR("CN=Zonder naam", der, false);
    // A fresh GUID, not a tick count that comes round again after a restart.
    EXPECT_TRUE(std::regex_match(store.KeyName(), std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
        << store.KeyName();
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{store.KeyName()}));
    const auto file = Write("request.der", der.Bytes());
    EXPECT_EQ(OpenSsl({"req", "-inform", "DER", "-in", file.string(), "-noout", "-verify", "-subject"}),
              "subject=CN = Zonder naam\n");

    const auto certificate = store.CreateSelfSigned("CN=Zonder naam", 0);
    EXPECT_EQ(platform::PublicKeyInfoDer(*certificate->Context()), platform::DecodeRequest(der.Bytes()).PublicKeyInfo);
    EXPECT_EQ(platform::GetKeyProvInfo(*certificate->Context())->ContainerName, store.KeyName());
    EXPECT_EQ(test::KeyContainers().size(), 1u);

    // The file form writes the armoured request as a private file.
    store.CreateCSR("CN=Zonder naam", FFolder / "request.pem");
    const std::string text = StringOfBytes(ReadFileBytes(FFolder / "request.pem"));
    EXPECT_EQ(text.rfind("-----BEGIN CERTIFICATE REQUEST-----\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 35), "-----END CERTIFICATE REQUEST-----\r\n");
    struct stat info{};
    ASSERT_EQ(::stat((FFolder / "request.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A subject that is no name makes no container.
    TclCertificateStore fresh;
    EXPECT_NE(test::ErrorCodeOf([&] { fresh.CreateSelfSigned("geen naam", 0); }), 0);
    EXPECT_EQ(fresh.KeyName(), "");
    EXPECT_EQ(test::KeyContainers().size(), 1u);
}

TEST_F(CertificateIssueTest, SelfSignedCertificatesPassOpenSslAndOurChainCheck)
{
    // Today is read before and after: midnight may pass in between.
    const TDateTime before = Today();
    TclCertificateStore store;
    const TDateTime after = Today();
    store.SetKeyUsage(0x80);
    store.SetEnhancedKeyUsage({"1.3.6.1.5.5.7.3.2"});
    const TDateTime validFrom = store.ValidFrom();
    const auto certificate = store.CreateSelfSigned(Subject, 258);
    const auto pem = WritePem("self.pem", *certificate);

    EXPECT_EQ(OpenSsl({"verify", "-CAfile", pem.string(), pem.string()}), pem.string() + ": OK\n");
    const std::string text = OpenSsl({"x509", "-in", pem.string(), "-noout", "-text"});
    EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos);
    EXPECT_NE(text.find("Serial Number: 258 (0x102)"), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
    EXPECT_LT(text.find("X509v3 Key Usage: critical"), text.find("X509v3 Extended Key Usage:"));
    EXPECT_EQ(OpenSsl({"x509", "-in", pem.string(), "-noout", "-subject"}), OpenSslSubject + "\n");
    EXPECT_EQ(certificate->SerialNumber(), "0102");
    EXPECT_EQ(certificate->SignatureAlgorithm(), "1.2.840.113549.1.1.11");
    EXPECT_EQ(certificate->IssuedTo(), "Aangifteservice");
    EXPECT_EQ(certificate->IssuedBy(), "Aangifteservice");
    EXPECT_EQ(OurChainStatus(*certificate, *certificate), 0u);

    // With the defaults: valid from today 00:00 for 365 days, and issuing
    // changes neither bound.
    EXPECT_EQ(store.ValidFrom(), validFrom);
    EXPECT_TRUE(validFrom == before || validFrom == after) << validFrom;
    EXPECT_EQ(store.ValidTo(), validFrom + 365);
    EXPECT_EQ(certificate->ValidFrom(), validFrom);
    EXPECT_EQ(*platform::NotAfterUnixMs(*certificate->Context()), LocalToUnixMsOfThatDate(validFrom + 365));

    // Without a serial number: 16 random bytes, a positive number, new each time.
    TclCertificateStore bare;
    QuickKeys(bare);
    const auto first = bare.CreateSelfSigned("CN=Kaal", 0);
    const auto second = bare.CreateSelfSigned("CN=Kaal", -5);
    EXPECT_TRUE(std::regex_match(first->SerialNumber(), std::regex("[4-7][0-9A-F]{31}"))) << first->SerialNumber();
    EXPECT_NE(first->SerialNumber(), second->SerialNumber());
    // No key usage and no enhanced key usage: no extension at all.
    EXPECT_EQ(X509_get_ext_count(first->Context()->Certificate()), 0);
    // SHA-1 only when asked for.
    bare.SetHashAlgorithm(platform::CalgSha1);
    EXPECT_EQ(bare.CreateSelfSigned("CN=Oud", 1)->SignatureAlgorithm(), "1.2.840.113549.1.1.5");
}

TEST_F(CertificateIssueTest, ValidityBoundsAreLocalTimesOfTheirOwnDate)
{
    // Central European time without the time-zone database: +1 in winter, +2 in summer.
    const test::TScopedVariable zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    TclCertificateStore store;
    QuickKeys(store);
    store.SetValidFrom(EncodeDate(2030, 1, 15));
    store.SetValidTo(EncodeDateTime({2030, 7, 15, 12, 30, 0, 0}));
    const auto pem = WritePem("dates.pem", *store.CreateSelfSigned("CN=Data", 1));
    EXPECT_EQ(OpenSsl({"x509", "-in", pem.string(), "-noout", "-dates"}),
              "notBefore=Jan 14 23:00:00 2030 GMT\nnotAfter=Jul 15 10:30:00 2030 GMT\n");
}

TEST_F(CertificateIssueTest, CertificatesIssuedByACaPassOpenSslAndOurChainCheck)
{
    TclCertificate* issuer = IssuerInStore("Test Root");
    const auto rootPem = WritePem("root.pem", *issuer);

    TclCertificateStore store;
    store.SetKeyUsage(0xA0);
    const auto leaf = store.CreateSigned(issuer, Subject, 0);
    const auto leafPem = WritePem("leaf.pem", *leaf);
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", rootPem.string(), leafPem.string()}),
              leafPem.string() + ": OK\n");
    EXPECT_EQ(leaf->IssuedBy(), "Test Root");
    EXPECT_EQ(platform::GetKeyProvInfo(*leaf->Context())->ContainerName, store.KeyName());
    EXPECT_EQ(OurChainStatus(*leaf, *issuer), 0u);

    // A test CA of our own, and a certificate it issues.
    TclCertificateStore authority;
    authority.SetKeyUsage(0x06);
    authority.SetCertificateAuthority(true);
    const auto ca = authority.CreateSelfSigned("CN=Eigen Test CA", 0);
    TclCertificateStore issued;
    const auto child = issued.CreateSigned(ca.get(), "CN=Kind", 0);
    const auto caPem = WritePem("ca.pem", *ca);
    const auto childPem = WritePem("child.pem", *child);
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", caPem.string(), childPem.string()}),
              childPem.string() + ": OK\n");
    EXPECT_EQ(OurChainStatus(*child, *ca), 0u);
}

TEST_F(CertificateIssueTest, AnIssuerWithoutItsOwnKeyIssuesNothingAndMakesNoContainer)
{
    const auto root = test::MakeRoot("Zonder Sleutel");
    const auto other = test::MakeRoot("Andere");
    test::AddToStore(root, "MY");
    // Linked to a key that is not its own.
    const auto wrong = test::AddToStore(root, "CA");
    test::AddToStoreWithKey(other, "ROOT", "verkeerd");
    platform::SetKeyProvInfo(*wrong, {"verkeerd", platform::DefaultProviderName});
    TclCertificateStore stores;
    stores.Open("MY");
    TclCertificate* noKey = stores.Items()[0];
    TclCertificateStore ca;
    ca.Open("CA");
    TclCertificate* wrongKey = ca.Items()[0];

    TclCertificateStore store;
    EXPECT_EQ(test::ErrorCodeOf([&] { store.CreateSigned(noKey, "CN=X", 0); }), code::NoKeyProperty);
    EXPECT_EQ(test::ErrorCodeOf([&] { store.CreateSigned(wrongKey, "CN=X", 0); }), code::BadPublicKey);
    EXPECT_EQ(test::ErrorCodeOf([&] { store.CreateSigned(nullptr, "CN=X", 0); }), code::InvalidParameter);
    EXPECT_EQ(store.KeyName(), "");
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{"verkeerd"}));
}

TEST_F(CertificateIssueTest, ARequestMadeByOpenSslIsIssuedForItsOwnKeyAndExtensions)
{
    TclCertificate* issuer = IssuerInStore("Uitgevende CA");
    const auto rootPem = WritePem("root.pem", *issuer);
    const auto key = FFolder / "aanvrager.key";
    const auto request = FFolder / "aanvraag.pem";
    OpenSsl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", request.string(),
             "-subj", "/C=NL/O=Aanvrager BV/CN=Aanvrager", "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=clientAuth"});

    TclCertificateStore store;
    const auto certificate = store.SignCSR(issuer, request, 7);
    const auto pem = WritePem("aanvrager.pem", *certificate);
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", rootPem.string(), pem.string()}), pem.string() + ": OK\n");
    // The requester's key, not one of ours: no container made, none linked.
    EXPECT_EQ(OpenSsl({"x509", "-in", pem.string(), "-noout", "-pubkey"}),
              OpenSsl({"pkey", "-in", key.string(), "-pubout"}));
    EXPECT_EQ(store.KeyName(), "");
    EXPECT_FALSE(platform::GetKeyProvInfo(*certificate->Context()));
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{"ca-sleutel"}));
    const std::string text = OpenSsl({"x509", "-in", pem.string(), "-noout", "-subject", "-ext", "keyUsage,extendedKeyUsage"});
    EXPECT_EQ(text,
              "subject=C = NL, O = Aanvrager BV, CN = Aanvrager\n"
              "X509v3 Key Usage: critical\n    Digital Signature\n"
              "X509v3 Extended Key Usage: \n    TLS Web Client Authentication\n");
    EXPECT_EQ(OurChainStatus(*certificate, *issuer), 0u);

    // The store's own extensions, when it has any, stand instead.
    store.SetKeyUsage(0x20);
    const auto own = store.SignCSR(issuer, request, 8);
    const auto ownPem = WritePem("eigen.pem", *own);
    EXPECT_EQ(OpenSsl({"x509", "-in", ownPem.string(), "-noout", "-ext", "keyUsage,extendedKeyUsage"}),
              "X509v3 Key Usage: critical\n    Key Encipherment\n");
}

TEST_F(CertificateIssueTest, SignCsrReadsArmourWithAndWithoutNewAndRefusesWhatIsNoSoundRequest)
{
    TclCertificate* issuer = IssuerInStore("Lezende CA");
    TclCertificateStore requester;
    QuickKeys(requester);
    TMemoryStream der;
    requester.CreateCSR("CN=Gewoon", der, false);
    const std::string body = Base64Encode(der.Bytes(), TBase64Lines::CrLf76);
    const auto armoured = [&](const std::string& AHeader, const std::string& AFooter) {
        return "-----BEGIN " + AHeader + "-----\r\n" + body + "\r\n-----END " + AFooter + "-----\r\n";
    };

    const struct {
        const char* Case;
        std::string Text;
        int Code;  // 0: issued
    } cases[] = {
        {"plain armour", armoured("CERTIFICATE REQUEST", "CERTIFICATE REQUEST"), 0},
        {"NEW in both", armoured("NEW CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"), 0},
        {"NEW in the header only", armoured("NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST"), 0},
        {"NEW in the footer only", armoured("CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"), 0},
        {"DER", StringOfBytes(der.Bytes()), 0},
        {"an empty line after the footer: taken as DER",
         armoured("CERTIFICATE REQUEST", "CERTIFICATE REQUEST") + "\r\n", code::Asn1BadTag},
        {"a certificate is no request", test::MakeRoot("Geen aanvraag").Pem(), code::Asn1BadTag},
        {"bytes after the request", StringOfBytes(der.Bytes()) + "x", code::Asn1Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TclCertificateStore store;
        TMemoryStream stream(c.Text);
        int error = 0;
        try {
            const auto certificate = store.SignCSR(issuer, stream, 1);
            // Made by this computer's key container: the certificate leads to it.
            EXPECT_EQ(platform::GetKeyProvInfo(*certificate->Context())->ContainerName, requester.KeyName());
        } catch (const EclCryptError& raised) {
            error = raised.ErrorCode();
        }
        EXPECT_EQ(error, c.Code);
    }

    // A request whose content changed after signing.
    TBytes tampered = der.Bytes();
    const std::string name = "Gewoon";
    const auto at = std::search(tampered.begin(), tampered.end(), name.begin(), name.end());
    ASSERT_NE(at, tampered.end());
    *at = 'K';
    TMemoryStream changed(tampered);
    EXPECT_EQ(test::ErrorCodeOf([&] { TclCertificateStore().SignCSR(issuer, changed, 1); }), code::BadSignature);
    // Base64 with a character outside the alphabet.
    std::string badSymbol = armoured("CERTIFICATE REQUEST", "CERTIFICATE REQUEST");
    badSymbol[40] = '*';
    TMemoryStream wrong(badSymbol);
    EXPECT_THROW(TclCertificateStore().SignCSR(issuer, wrong, 1), EBase64Error);
}

TEST_F(CertificateIssueTest, SignCsrReadsTheExtensionAttributeWindowsWrote)
{
    TclCertificate* issuer = IssuerInStore("Windows CA");
    // A request with the extensions under the attribute older Windows wrote.
    platform::TRequestToBeSigned info;
    info.Subject = platform::StringToName("CN=Windows");
    info.Extensions = {{platform::OidKeyUsage, true, platform::EncodeKeyUsage(0x80)}};
    info.ExtensionAttribute = platform::OidWindowsCertExtensions;
    const auto key = platform::GenerateKeyPair(platform::KeySpecExchange, 1024u << 16);
    TMemoryStream request(platform::SignAndEncodeRequest(info, *key, platform::CalgSha256));
    const auto file = Write("windows.der", request.Bytes());
    EXPECT_NE(OpenSsl({"asn1parse", "-inform", "DER", "-in", file.string()}).find(":Microsoft Extension Request"),
              std::string::npos);

    const auto certificate = TclCertificateStore().SignCSR(issuer, request, 1);
    EXPECT_EQ(X509_get_key_usage(certificate->Context()->Certificate()), static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE));
}

TEST_F(CertificateIssueTest, ACertificateThatComesBackFindsTheContainerThatMadeItsRequest)
{
    TclCertificateStore requester;
    QuickKeys(requester);
    TMemoryStream request;
    requester.CreateCSR("CN=Terug", request, true);
    const auto ca = test::MakeRoot("Externe CA");
    const auto caKey = Write("ca.key", BytesOf(ca.KeyPem()));
    const auto caPem = Write("ca.pem", BytesOf(ca.Pem()));
    const auto requestFile = Write("aanvraag.pem", request.Bytes());
    const auto certificateFile = FFolder / "terug.pem";
    OpenSsl({"x509", "-req", "-in", requestFile.string(), "-CA", caPem.string(), "-CAkey", caKey.string(),
             "-set_serial", "99", "-days", "30", "-out", certificateFile.string()});

    // ImportSignedCSR without KeyName finds the container by the key.
    TclCertificateStore store;
    TclCertificate* certificate = store.ImportSignedCSR(certificateFile);
    EXPECT_EQ(platform::GetKeyProvInfo(*certificate->Context())->ContainerName, requester.KeyName());
    const auto key = platform::AcquireCertificatePrivateKey(*certificate->Context(), platform::AcquireCompareKeyFlag);
    EXPECT_TRUE(key.Provider->GetUserKey(key.KeySpec)->HasPrivateKey());
    // A certificate of a key kept elsewhere stays unlinked.
    TMemoryStream foreign(ca.Der());
    EXPECT_FALSE(store.LinkPrivateKey(store.ImportFromCER(foreign)));
}

}  // namespace
}  // namespace keurvink
