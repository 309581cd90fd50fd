/*
 * Decodes certificates made to order by the test PKI and compares what the accessors return, along
 * with the errors raised for bad input. Data runs from a specification through its DER encoding
 * into a certificate object, either straight from the bytes or by way of a platform context when a
 * test has to set properties before decoding. The last test turns to lists, and separates one that
 * owns its certificates from one that only refers to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

// Builds a certificate without passing an issuer and decodes its DER. The buffer ends with this
// function while the result lives on, so a certificate must not go on pointing into the bytes it
// was given.
std::unique_ptr<TclCertificate> Decode(const test::TCertSpec& ASpec)
{
    const TBytes der = test::MakeCertificate(ASpec).Der();
    return std::make_unique<TclCertificate>(der.data(), static_cast<int>(der.size()));
}

struct TEmailCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Subject;
    // Positions in Subject whose entry joins the name part of the entry before it; {1} puts two
    // addresses into one part.
    std::vector<std::size_t> MultiValuedAt;
    std::vector<std::string> AltEmails;
    std::string Expected;
};

TEST(Certificate, EmailComesFromTheSubjectFirstThenTheAlternativeName)
{
    const std::vector<TEmailCase> cases = {
        {"subject wins", {{"CN", "A"}, {"emailAddress", "subject@x.nl"}}, {}, {"alt@x.nl"}, "subject@x.nl"},
        {"alternative name", {{"CN", "A"}}, {}, {"first@x.nl", "second@x.nl"}, "first@x.nl"},
        {"neither", {{"CN", "A"}}, {}, {}, ""},
        {"first in one name part", {{"emailAddress", "one@x.nl"}, {"emailAddress", "two@x.nl"}}, {1}, {}, "one@x.nl"},
        {"earlier name part wins", {{"emailAddress", "early@x.nl"}, {"CN", "A"}, {"emailAddress", "late@x.nl"}}, {}, {}, "early@x.nl"},
        {"OID written out", {{"1.2.840.113549.1.9.1", "oid@x.nl"}}, {}, {}, "oid@x.nl"},
    };
    for (const auto& c : cases) {
        test::TCertSpec spec;
        spec.Subject = c.Subject;
        spec.MultiValuedAt = c.MultiValuedAt;
        spec.AltEmails = c.AltEmails;
        EXPECT_EQ(Decode(spec)->Email(), c.Expected) << c.Name;
    }
}

TEST(Certificate, SerialNumberTextListsEveryEncodedByte)
{
    // The text shows the encoded content, not the bare number: 00 80 is how DER writes 128, with a
    // zero in front to keep it positive, and that zero stays in the text.
    const std::vector<std::pair<TBytes, std::string>> cases = {
        {{0x0A}, "0A"}, {{0x00, 0x80}, "0080"}, {{0x01, 0xA2, 0x0F}, "01A20F"}};
    for (const auto& [serial, text] : cases) {
        test::TCertSpec spec;
        spec.Serial = serial;
        EXPECT_EQ(Decode(spec)->SerialNumber(), text);
    }
}

TEST(Certificate, UsagePredicatesAndAlgorithms)
{
    test::TCertSpec spec;
    // Without a usage extension the text is empty and all four predicates are true: no restriction
    // means no use is refused.
    auto unrestricted = Decode(spec);
    EXPECT_EQ(unrestricted->Usage(), "");
    EXPECT_TRUE(unrestricted->IsServerAuthentication());
    EXPECT_TRUE(unrestricted->IsClientAuthentication());
    EXPECT_TRUE(unrestricted->IsCodeSigning());
    EXPECT_TRUE(unrestricted->IsSecureEmail());

    spec.ExtendedKeyUsages = {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"};
    auto restricted = Decode(spec);
    EXPECT_EQ(restricted->Usage(), "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4");
    EXPECT_FALSE(restricted->IsServerAuthentication());
    EXPECT_TRUE(restricted->IsClientAuthentication());
    EXPECT_FALSE(restricted->IsCodeSigning());
    EXPECT_TRUE(restricted->IsSecureEmail());

    EXPECT_EQ(restricted->Version(), TclCertificateVersion::cvVersion3);
    EXPECT_EQ(restricted->SignatureAlgorithm(), "1.2.840.113549.1.1.11");
    EXPECT_EQ(restricted->SignatureAlgorithmName(), "sha256WithRSAEncryption");
    EXPECT_EQ(restricted->PublicKeyAlgorithm(), "1.2.840.113549.1.1.1");
    EXPECT_EQ(restricted->PublicKeyAlgorithmName(), "rsaEncryption");
}

// Usage() is empty both when nothing is restricted and when nothing is left, so NoUsage() has to
// tell the two apart; the predicates are true in the first case and false in the second.
TEST(Certificate, AUsagePropertyThatLeavesNoUsagePermitsNothing)
{
    constexpr const char* Server = "1.3.6.1.5.5.7.3.1";
    constexpr const char* Client = "1.3.6.1.5.5.7.3.2";
    constexpr const char* Email = "1.3.6.1.5.5.7.3.4";
    struct TCase {
        const char* Name;
        std::vector<std::string> Extension;
        // nullopt writes no property; an empty list writes one that names nothing, and that
        // permits nothing.
        std::optional<std::vector<std::string>> Property;
        bool NoUsage;
        bool Client;  // IsClientAuthentication
    };
    // The usages left are those in both lists: {Client, Email} with {Client} leaves Client, with
    // {Server} nothing. An absent extension limits nothing, so there the property alone decides.
    for (const auto& c : std::vector<TCase>{
             {"no restriction at all", {}, std::nullopt, false, true},
             {"property within the extension", {Client, Email}, std::vector<std::string>{Client}, false, true},
             {"property outside the extension", {Client, Email}, std::vector<std::string>{Server}, true, false},
             {"property that names nothing", {}, std::vector<std::string>{}, true, false},
         }) {
        SCOPED_TRACE(c.Name);
        test::TCertSpec spec;
        spec.ExtendedKeyUsages = c.Extension;
        const auto context = platform::CreateCertificateContext(test::MakeCertificate(spec).Der());
        if (c.Property) {
            platform::SetEnhancedKeyUsage(*context, *c.Property);
        }
        // Constructed after the property is set, because decoding in the constructor is what takes
        // it into account.
        const TclCertificate certificate(context);
        EXPECT_EQ(certificate.NoUsage(), c.NoUsage);
        EXPECT_EQ(certificate.IsClientAuthentication(), c.Client);
        if (c.NoUsage) {
            EXPECT_EQ(certificate.Usage(), "");
            EXPECT_FALSE(certificate.IsServerAuthentication());
            EXPECT_FALSE(certificate.IsCodeSigning());
            EXPECT_FALSE(certificate.IsSecureEmail());
        }
    }

    // Writing the usage decides as well.
    test::TCertSpec spec;
    spec.ExtendedKeyUsages = {Client};
    TclCertificate certificate(platform::CreateCertificateContext(test::MakeCertificate(spec).Der()));
    // The extension allows client use alone, so naming server use leaves nothing, and the
    // predicate stays false although the property asks for it. The next write brings client use
    // back, so nothing is lost for good by the first.
    certificate.SetUsage(Server);
    EXPECT_TRUE(certificate.NoUsage());
    EXPECT_FALSE(certificate.IsServerAuthentication());
    certificate.SetUsage(Client);
    EXPECT_FALSE(certificate.NoUsage());
    EXPECT_TRUE(certificate.IsClientAuthentication());
}

TEST(Certificate, NamesSubjectAndFriendlyName)
{
    const auto root = test::MakeRoot("Test Root");
    test::TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Klant B.V."}, {"CN", "Klant"}};
    const auto leaf = test::MakeCertificate(spec, &root);
    auto context = platform::CreateCertificateContext(leaf.Der());
    // The name is stored as UTF-16, low byte first, with a zero unit at the end: 'K' 0, 'v' 0, 0 0
    // reads as "Kv".
    context->SetProperty(platform::PropFriendlyName, TBytes{'K', 0, 'v', 0, 0, 0});
    platform::SetKeyProvInfo(*context, {"the-container", platform::DefaultProviderName, 1, 0, 1});
    const TclCertificate certificate(context);
    EXPECT_EQ(certificate.IssuedTo(), "Klant");
    EXPECT_EQ(certificate.IssuedBy(), "Test Root");
    EXPECT_EQ(certificate.Subject(), "C=NL, O=Klant B.V., CN=Klant");
    EXPECT_EQ(certificate.FriendlyName(), "Kv");
    EXPECT_EQ(certificate.PrivateKey(), "the-container");
    EXPECT_EQ(certificate.Context(), context);  // the same context, another reference
    // The test's pointer and the certificate's make two; a reference left behind by decoding would
    // raise the count.
    EXPECT_EQ(context.use_count(), 2);
}

TEST(Certificate, ValidityIsLocalTimeWithTheBiasInForceNow)
{
    test::TCertSpec spec;
    spec.NotBeforeUnix = 1441360800;  // 2015-09-04 10:00:00 UTC, in summer
    spec.NotAfterUnix = 1451606400;   // 2016-01-01 00:00:00 UTC, in winter
    // Whatever today is: a zone without summer time has one bias, and one
    // with it gives both dates the same bias, that of today.
    const struct {
        // POSIX zone text counts westward as positive, so -5:30 lies east of UTC and adds 5.5 *
        // 3600000 = 19800000 ms.
        const char* Zone;
        std::vector<std::int64_t> Biases;  // the milliseconds it may add
    } cases[] = {
        {"<+0530>-5:30", {19800000}},
        {"<-03>3", {-10800000}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {3600000, 7200000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Zone);
        const test::TScopedVariable zone("TZ", c.Zone);
        const auto certificate = Decode(spec);
        // Reading the local time as if it were UTC and taking off the real UTC moment leaves the
        // bias. In the last zone both differences are 3600000 or both are 7200000, although one
        // date lies in summer and the other in winter.
        const std::int64_t from = DateTimeToUnixMs(certificate->ValidFrom()) - 1441360800000;
        const std::int64_t to = DateTimeToUnixMs(certificate->ValidTo()) - 1451606400000;
        EXPECT_EQ(from, to) << "one bias for both dates";
        EXPECT_NE(std::find(c.Biases.begin(), c.Biases.end(), from), c.Biases.end()) << from;
    }
}

TEST(Certificate, BytesThatAreNotACertificateRaiseCryptError)
{
    const std::string junk = "junk";
    EXPECT_THROW(TclCertificate(reinterpret_cast<const std::uint8_t*>(junk.data()), 4), EclCryptError);
    EXPECT_THROW(TclCertificate(nullptr, 0), EclCryptError);
}

TEST(Certificate, AMalformedUsageExtensionEndsTheDecodingWithItsTrace)
{
    test::TCertSpec spec;
    spec.RawExtendedKeyUsage = TBytes{0x04, 0x01, 0x00};
    // The context is created without complaint; the malformed extension shows only when the
    // certificate object decodes its usage.
    const auto context = platform::CreateCertificateContext(test::MakeCertificate(spec).Der());
    try {
        TclCertificate certificate(context);
        FAIL() << "the usage cannot be decoded";
    } catch (const EclCryptError&) {
        FAIL() << "the platform error must be wrapped";
    } catch (const Exception& error) {
        const std::string prefix =
            "TclCertificate.Create: GetCertInfo()\r\n"
            "TclCertificate.GetCertInfo: FriendlyName, Usage, Version\r\n";
        EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(error.Message().size(), prefix.size());
    }
    EXPECT_EQ(context.use_count(), 1);  // the failed certificate released its reference
}

TEST(CertificateList, OwningAndReferringLists)
{
    const auto root = test::MakeRoot("List Root");
    const TBytes der = root.Der();
    TclCertificateList owning(true);
    TclCertificate* first = owning.Add(std::make_unique<TclCertificate>(der.data(), static_cast<int>(der.size())));
    TclCertificate* copy = owning.AddFrom(*first);
    EXPECT_NE(copy, first);
    EXPECT_EQ(copy->Context(), first->Context());
    // A plain pointer is refused by an owning list: first already belongs to it, and a second
    // owner would destroy it twice.
    EXPECT_THROW(owning.Add(first), EListError);

    TclCertificateList referring(false);
    referring.Add(first);
    referring.Add(copy);
    referring.Remove(first);
    EXPECT_EQ(referring.Count(), 1);
    EXPECT_EQ(referring.GetItem(0), copy);
    EXPECT_EQ(owning.Count(), 2);  // removing a reference destroys nothing

    // One item is left, so 0 is the sole valid index; 1 is the nearest miss above it and -1 below.
    for (const int index : {-1, 1, 5}) {
        try {
            referring.Delete(index);
            FAIL();
        } catch (const EListError& error) {
            EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    EXPECT_THROW(referring.Remove(first), EListError);
    EXPECT_THROW(referring.GetItem(1), EListError);
    EXPECT_EQ(referring.Count(), 1);
}

}  // namespace
}  // namespace keurvink
