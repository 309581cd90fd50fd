// Where a certificate says its issuer's lists and certificate are, and
// reading what such an address answers.
#include <gtest/gtest.h>

#include <set>

#include "OpenSslTool.h"
#include "TestFolders.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertLocations.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// Only http and https addresses are kept, with the scheme read regardless of letter case and the
// address returned as written. The ldap entries drop out, and so does the OCSP address, which is
// http but leads to no issuer certificate.
TEST(CertLocationsTest, TheHttpAddressesOfTheDistributionPointsAndCaIssuersAreRead)
{
    test::UseFreshDataHome();
    test::TOpenSslCertificateSpec spec;
    spec.Extensions = {
        "crlDistributionPoints=URI:http://crl.example.nl/ca.crl,URI:ldap://ldap.example.nl/cn=CA,"
        "URI:HTTPS://crl2.example.nl/ca.crl",
        "authorityInfoAccess=OCSP;URI:http://ocsp.example.nl,caIssuers;URI:http://cert.example.nl/ca.p7c,"
        "caIssuers;URI:ldap://ldap.example.nl/cn=CA"};
    const PCertContext with = CreateCertificateContext(test::OpenSslIssue(spec).Der());
    EXPECT_EQ(CrlDistributionPointUrls(*with),
              (std::vector<std::string>{"http://crl.example.nl/ca.crl", "HTTPS://crl2.example.nl/ca.crl"}));
    EXPECT_EQ(CaIssuersUrls(*with), std::vector<std::string>{"http://cert.example.nl/ca.p7c"});

    // A certificate that has neither extension gives empty lists; the absence is not an error.
    spec.Extensions = {"basicConstraints=critical,CA:FALSE"};
    const PCertContext without = CreateCertificateContext(test::OpenSslIssue(spec).Der());
    EXPECT_TRUE(CrlDistributionPointUrls(*without).empty());
    EXPECT_TRUE(CaIssuersUrls(*without).empty());
}

// The answer may be a single certificate or a PKCS#7 message, each in DER or PEM, and its kind has
// to be told from the content alone, as nothing else is passed. An encrypted message, other text
// and an empty answer are refused with an exception, not returned as an empty store.
TEST(CertLocationsTest, ACaIssuersAnswerIsACertificateOrAMessageThatCarriesCertificates)
{
    test::UseFreshDataHome();
    const auto root = test::MakeRoot("Uitgever Root");
    const auto ca = test::MakeIntermediate("Uitgever CA", root);
    const TBytes p7c = test::OpenSslPkcs7({&ca, &root});
    const auto folder = test::NewTestFolder("p7c");
    WriteFileBytes(folder / "ca.p7c", p7c);
    // The tool writes PEM unless told otherwise, so this gives the same message in its text form.
    const std::string p7cPem =
        test::RunOrThrow({"openssl", "pkcs7", "-inform", "DER", "-in", (folder / "ca.p7c").string()});

    struct TCase {
        const char* Name;
        TBytes Content;
        std::vector<TBytes> Certificates;  // none: refused
    };
    const std::vector<TCase> cases = {
        {"a DER certificate", ca.Der(), {ca.Der()}},
        {"a PEM certificate", BytesOf(ca.Pem()), {ca.Der()}},
        {"a .p7c", p7c, {ca.Der(), root.Der()}},
        {"a .p7c in PEM", BytesOf(p7cPem), {ca.Der(), root.Der()}},
        {"an encrypted message", test::OpenSslCmsEnveloped(ca), {}},
        {"a web page", BytesOf("<html>niet gevonden</html>"), {}},
        {"nothing", {}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // An empty list of certificates means that reading must fail, so there is no store to look
        // into for these cases.
        if (testCase.Certificates.empty()) {
            EXPECT_THROW(ReadCaIssuersResponse(testCase.Content), EclCryptError);
            continue;
        }
        // Collected in a set because the order of the certificates within a message is not part of
        // what is tested.
        std::set<TBytes> read;
        for (const auto& context : ReadCaIssuersResponse(testCase.Content)->Enumerate()) {
            read.insert(context->Encoded());
        }
        EXPECT_EQ(read, std::set<TBytes>(testCase.Certificates.begin(), testCase.Certificates.end()));
    }
}

}  // namespace
}  // namespace keurvink::platform
