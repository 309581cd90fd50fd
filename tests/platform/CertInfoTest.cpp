/*
 * Reads names, serial numbers, key usages, extensions and validity times from generated
 * certificates and compares them with the values these were made from. A test fills a
 * specification, turns it into a context through the Context helper and asks the functions about
 * that context. The key usage test also writes a property to its contexts, so there the order of
 * the steps matters. Input that does not decode is expected to raise EclCryptError.
 */
#include <gtest/gtest.h>

#include "ErrorCode.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

PCertContext Context(const test::TCertSpec& ASpec)
{
    return CreateCertificateContext(test::MakeCertificate(ASpec).Der());
}

struct TDisplayNameCase {
    std::vector<std::pair<std::string, std::string>> Subject;
    std::string Expected;
};

// The first CN wins over OU, and OU over O. An e-mail address is taken ahead of the country, and
// with none of these the first attribute counts, here NL. An empty subject gives an empty string,
// not an error.
TEST(CertInfo, SimpleDisplayNameFollowsOneFixedRule)
{
    const std::vector<TDisplayNameCase> cases = {
        {{{"C", "NL"}, {"O", "Org"}, {"OU", "Unit"}, {"CN", "Name"}}, "Name"},
        {{{"CN", "First"}, {"CN", "Second"}}, "First"},
        {{{"C", "NL"}, {"O", "Org"}, {"OU", "Unit"}}, "Unit"},
        {{{"C", "NL"}, {"O", "Org"}}, "Org"},
        {{{"C", "NL"}, {"emailAddress", "a@b.nl"}}, "a@b.nl"},
        {{{"C", "NL"}, {"L", "Utrecht"}}, "NL"},
        {{{"CN", "Caf\xC3\xA9"}}, "Caf\xC3\xA9"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        test::TCertSpec spec;
        spec.Subject = c.Subject;
        EXPECT_EQ(GetNameString(*Context(spec), NameTypeSimpleDisplay, 0), c.Expected);
    }
    const auto root = test::MakeRoot("Issuer Root");
    const auto leaf = CreateCertificateContext(test::MakeEndEntity("Leaf", root).Der());
    // The flag turns the same rule on the issuer's name, so the leaf answers with the name of its
    // root.
    EXPECT_EQ(GetNameString(*leaf, NameTypeSimpleDisplay, NameIssuerFlag), "Issuer Root");
}

TEST(CertInfo, X500NameTextRoundTrips)
{
    test::TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Org, B.V."}, {"2.5.4.97", "NTRNL-123"}, {"serialNumber", "0001"},
                    {"CN", "Name"}, {"OU", "Unit"}};
    // Joins the attribute at index 5, the OU, to the one before it, which makes CN and OU one
    // relative name and gives the plus sign in the text.
    spec.MultiValuedAt = {5};
    const auto context = Context(spec);
    const TBytes name = SubjectNameDer(*context);
    // The comma inside the organisation forces quotes around it, and a type without a short name
    // is written as its number after OID.
    EXPECT_EQ(NameToString(name, NameStrX500),
              "C=NL, O=\"Org, B.V.\", OID.2.5.4.97=NTRNL-123, SERIALNUMBER=0001, CN=Name + OU=Unit");
    // Reversing turns the order of the relative names but not the order within one: CN still
    // stands before OU, now with a blank in place of the plus.
    EXPECT_EQ(NameToString(name, NameStrX500 | NameStrNoPlusFlag | NameStrReverseFlag),
              "CN=Name OU=Unit, SERIALNUMBER=0001, OID.2.5.4.97=NTRNL-123, O=\"Org, B.V.\", C=NL");
    // Compares text with text, so a difference in the encoding that does not show in the text
    // would go unnoticed here.
    EXPECT_EQ(NameToString(StringToName(NameToString(name, NameStrX500)), NameStrX500),
              NameToString(name, NameStrX500));
    // A semicolon is accepted between parts but written back as a comma; a quote inside a quoted
    // value is doubled both ways.
    EXPECT_EQ(NameToString(StringToName("CN=\"a \"\"b\"\"\"; E=x@y.nl"), NameStrX500), "CN=\"a \"\"b\"\"\", E=x@y.nl");
    EXPECT_THROW(StringToName("CN"), EclCryptError);
    EXPECT_THROW(StringToName("NOPE=1"), EclCryptError);
    EXPECT_THROW(NameToString(BytesOf("junk"), NameStrX500), EclCryptError);
}

TEST(CertInfo, SerialNumberKeepsItsEncodedOctets)
{
    // The second value needs its leading zero octet, since 0x80 alone would be a negative integer
    // in DER; it must not be stripped. Reversed, the third reads 0F A2 01.
    for (const TBytes& serial : {TBytes{0x0A}, TBytes{0x00, 0x80}, TBytes{0x01, 0xA2, 0x0F}}) {
        test::TCertSpec spec;
        spec.Serial = serial;
        const auto context = Context(spec);
        EXPECT_EQ(SerialNumberDer(*context), serial);
        EXPECT_EQ(SerialNumberLsbFirst(*context), TBytes(serial.rbegin(), serial.rend()));
    }
}

TEST(CertInfo, EnhancedKeyUsageFromExtensionPropertyOrBoth)
{
    test::TCertSpec spec;
    auto plain = Context(spec);
    // Caught by hand and not with EXPECT_THROW, because the error code is checked as well: no
    // usage at all is reported as not found, not as an empty list.
    try {
        GetEnhancedKeyUsage(*plain, 0);
        FAIL() << "no usage at all must report not found";
    } catch (const EclCryptError& error) {
        EXPECT_EQ(error.ErrorCode(), code::NotFound);
    }
    SetEnhancedKeyUsage(*plain, {"1.3.6.1.5.5.7.3.4"});
    EXPECT_EQ(GetEnhancedKeyUsage(*plain, 0), (std::vector<std::string>{"1.3.6.1.5.5.7.3.4"}));

    spec.ExtendedKeyUsages = {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.1"};
    auto restricted = Context(spec);
    EXPECT_EQ(GetEnhancedKeyUsage(*restricted, 0), spec.ExtendedKeyUsages);
    SetEnhancedKeyUsage(*restricted, {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"});
    // With both present only the usages in both count, in the order of the extension: it lists 2,
    // 4, 1 and the property 1, 2, so 2, 1 remains.
    EXPECT_EQ(GetEnhancedKeyUsage(*restricted, 0), (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.1"}));
    EXPECT_EQ(GetEnhancedKeyUsage(*restricted, EkuExtensionOnly), spec.ExtendedKeyUsages);
    // An empty property differs from an absent one: it leaves no usage at all, so the result is an
    // empty list and no error is raised.
    SetEnhancedKeyUsage(*restricted, {});
    EXPECT_TRUE(GetEnhancedKeyUsage(*restricted, 0).empty());
    EXPECT_EQ(test::ErrorCodeOf([&] { SetEnhancedKeyUsage(*restricted, {"not an oid"}); }),
              static_cast<int>(0x80091003u));

    test::TCertSpec malformed;
    malformed.RawExtendedKeyUsage = TBytes{0x04, 0x01, 0x00};
    EXPECT_THROW(GetEnhancedKeyUsage(*Context(malformed), 0), EclCryptError);
}

TEST(CertInfo, AlternativeNamesAndOidNames)
{
    test::TCertSpec spec;
    spec.AltEmails = {"one@example.nl", "two@example.nl"};
    const auto context = Context(spec);
    const auto extension = FindExtension(*context, OidSubjectAltName);
    // Asserted, because the extension is dereferenced on the next line.
    ASSERT_TRUE(extension);
    const auto entries = DecodeAltName(*extension);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Choice, AltNameRfc822);
    EXPECT_EQ(entries[0].Text, "one@example.nl");
    EXPECT_FALSE(FindExtension(*context, "2.5.29.99"));
    EXPECT_THROW(DecodeAltName(BytesOf("xx")), EclCryptError);

    EXPECT_EQ(SignatureAlgorithmOid(*context), "1.2.840.113549.1.1.11");
    EXPECT_EQ(PublicKeyAlgorithmOid(*context), "1.2.840.113549.1.1.1");
    EXPECT_EQ(FindOidName("1.2.840.113549.1.1.11"), "sha256WithRSAEncryption");
    // An identifier without a known name gives an empty string and no error.
    EXPECT_EQ(FindOidName("1.2.3.4.5.6.7"), "");
    // The version is encoded counting from zero, so 2 stands for X.509 v3.
    EXPECT_EQ(CertificateVersion(*context), 2);
}

TEST(CertInfo, ValidityBoundsAreUtcInstants)
{
    test::TCertSpec spec;
    spec.NotBeforeUnix = 1441360800;  // 2015-09-04 10:00:00 UTC
    spec.NotAfterUnix = 1757000000;
    const auto context = Context(spec);
    // The specification counts in seconds and the result in milliseconds, so 1441360800 becomes
    // 1441360800000, whatever the local time zone.
    EXPECT_EQ(NotBeforeUnixMs(*context), 1441360800000LL);
    EXPECT_EQ(NotAfterUnixMs(*context), 1757000000000LL);
}

}  // namespace
}  // namespace keurvink::platform
