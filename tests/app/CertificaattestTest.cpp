// The certificate test without a window: its outcomes, the request it
// signs, and the settings the test and the upload read.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "SoapSamples.h"
#include "TestFolders.h"
#include "keurvink/Exception.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/program/FtpInstellingen.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

// Both are starts of a result line. The text of the error follows them, so the cases below compare
// only the beginning.
const std::string Probleem = "Er was een probleem bij het testen van het certificaat: ";
const std::string NietGetest = "Het certificaat is niet getest: ";

// Provides empty stores and a valid action host, and runs the certificate test while noting which
// certificate was handed to the signing. An empty FSigner means that the signing never asked for
// one.
class CertificaattestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        test::WriteSettings("DigipoortActionHost=digipoort.example\n");
    }

    // The test as the window runs it on a finder of its own; FSigner is the
    // certificate that the event handed to the signing.
    TTestresultaat Run(const std::string& AUitgegevenDoor, const std::string& ASerienummer)
    {
        // Needed because the handler may not be called at all; the name from an earlier run would
        // then look like the signer of this one.
        FSigner.clear();
        TGeldigeCertificaten finder;
        // The handler refers to the same finder that is passed in. It can ask for the chosen index
        // only because the test has filled the finder by the time it signs.
        return TestCertificaat(finder, false, AUitgegevenDoor, ASerienummer,
                               [&](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
                                   ACertificate = finder.GetItems(finder.TeGebruikenCertificaat());
                                   FSigner = ACertificate->IssuedTo();
                               });
    }

    std::string FSigner;
};

TEST_F(CertificaattestTest, Outcomes)
{
    // Being static, it can be used by make, which captures nothing. It also means that the root is
    // generated once and shared by the cases.
    static const auto root = test::MakeRoot("Uitgever Een");
    // The fixed serial number 0x11 is what the loop asks for as "11". Certificates made here share
    // both issuer and serial number, which the case with two of them depends on.
    const auto make = [](const char* AName) { return test::MakeDienstcertificaat(AName, root, {0x11}); };
    const auto withKey = [&](const char* AName) { test::AddToStoreWithKey(make(AName)); };
    const std::string werkt = "Het certificaat werkt! (ondertekend met RSA-SHA1)";
    const struct {
        const char* Case;
        std::function<void()> Arrange;
        std::string Issuer;
        TTestUitkomst Outcome;
        std::string Line;  // the whole line, or its start for a problem
        std::string Signer;
        std::vector<std::string> Errors;  // the checks that are errors, in order
    } cases[] = {
        {"the chosen certificate signs", [&] { withKey("Praktijk"); }, "Uitgever Een", TTestUitkomst::Gelukt, werkt,
         "Praktijk", {}},
        {"SHA-256 when the setting asks for it",
         [&] {
             withKey("Praktijk");
             // WriteSettings replaces what SetUp wrote, so the host has to be given again beside
             // the hash. Without it this case would end at the missing host.
             test::WriteSettings("DigipoortActionHost=digipoort.example\nDigipoortHash=sha256\n");
         },
         "Uitgever Een", TTestUitkomst::Gelukt, "Het certificaat werkt! (ondertekend met RSA-SHA256)", "Praktijk", {}},
        {"no certificate chosen", [&] { withKey("Praktijk"); }, "", TTestUitkomst::GeenCertificaat,
         "Geen geldig certificaat aanwezig of gekozen.", "", {}},
        {"the chosen certificate is gone", [] {}, "Uitgever Een", TTestUitkomst::GeenCertificaat,
         "Geen geldig certificaat aanwezig of gekozen.", "", {}},
        {"no private key",
         [&] { test::AddToStore(make("Zonder sleutel")); },
         "Uitgever Een", TTestUitkomst::Probleem,
         Probleem + "Bij dit certificaat is geen privésleutel aanwezig, dus kan er niet mee worden ondertekend. "
                    "Importeer het certificaat opnieuw samen met zijn privésleutel (een .pfx- of .p12-bestand). (",
         "Zonder sleutel", {"PrivateKey"}},
        {"two with the same issuer and serial number: the later one",
         [&] {
             // The order of adding is the point here: both match the issuer and serial number, and
             // the one added last must be the signer.
             withKey("Eerste");
             withKey("Tweede");
         },
         "Uitgever Een", TTestUitkomst::Gelukt, werkt, "Tweede", {}},
        {"it signs, but it is no PKIoverheid services certificate (and its root is nowhere)",
         [&] {
             test::TCertSpec spec;
             spec.Subject = {{"CN", "Gewoon"}};
             spec.Serial = {0x11};
             spec.ExtendedKeyUsages = {"emailProtection"};
             test::AddToStoreWithKey(test::MakeCertificate(spec, &root));
             // Undoes the trust that the loop gives the root before it calls Arrange. The number 3
             // in the expected line equals the number of names in the expected errors.
             test::VergeetPkiOverheidWortels();
         },
         "Uitgever Een", TTestUitkomst::Afgekeurd,
         "Het certificaat ondertekent, maar Digipoort zal het weigeren: 3 punten zijn fout.", "Gewoon",
         {"Chain", "KeyUsage", "Oin"}},
        {"the personal store cannot be opened", [] { test::BreakPersonalStore(); }, "Uitgever Een",
         TTestUitkomst::NietGetest, Probleem + " TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)\r\n", "", {}},
        {"a key the receiver's check refuses",
         [&] {
             // The subject and policy are filled in so that the short key remains the only error.
             // Signing itself works; it is the check of the signature afterwards that refuses 1024
             // bits.
             test::TCertSpec spec;
             spec.Subject = {{"serialNumber", "00000003123456780000"}, {"CN", "Kort"}};
             spec.Serial = {0x11};
             spec.KeyBits = 1024;
             spec.Policies = {"2.16.528.1.1003.1.2.8.6"};
             test::AddToStoreWithKey(test::MakeCertificate(spec, &root));
         },
         "Uitgever Een", TTestUitkomst::Probleem,
         Probleem + "de ondertekening wordt bij controle niet aanvaard (The signer's RSA key of 1024 bits", "Kort",
         {"KeyLength"}},
        {"the action host is not set",
         [&] {
             withKey("Praktijk");
             test::WriteSettings("");
         },
         "Uitgever Een", TTestUitkomst::NietGetest, NietGetest + "De instelling DigipoortActionHost ontbreekt in ", "", {}},
        {"the action host is no host",
         [&] {
             // The slash and the question mark would turn the host into part of a longer address.
             // Such a setting stops the test before a certificate is asked for, hence the empty
             // signer.
             withKey("Praktijk");
             test::WriteSettings("DigipoortActionHost=evil.example/x?y\n");
         },
         "Uitgever Een", TTestUitkomst::NietGetest,
         NietGetest + "De instelling DigipoortActionHost is geen geldige hostnaam: \"evil.example/x?y\".", "", {}},
        {"the hash setting is neither sha1 nor sha256",
         [&] {
             withKey("Praktijk");
             test::WriteSettings("DigipoortActionHost=digipoort.example\nDigipoortHash=md5\n");
         },
         "Uitgever Een", TTestUitkomst::NietGetest, NietGetest + "De instelling DigipoortHash is \"md5\"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // The framework calls SetUp once for the whole test, so each case calls it again to start
        // with empty stores and the default settings.
        SetUp();
        // Comes after SetUp and before Arrange, so that a case can still take the trust away
        // again.
        test::VertrouwAlsPkiOverheid(root);
        c.Arrange();
        const TTestresultaat result = Run(c.Issuer, "11");
        EXPECT_EQ(result.Uitkomst, c.Outcome);
        if (c.Outcome == TTestUitkomst::Probleem || c.Outcome == TTestUitkomst::NietGetest) {
            EXPECT_EQ(result.Regel.substr(0, c.Line.size()), c.Line) << result.Regel;
            // A strictly longer line proves that something follows the fixed start, without tying
            // the test to the exact words.
            EXPECT_GT(result.Regel.size(), c.Line.size()) << "the error's own message follows";
        } else {
            EXPECT_EQ(result.Regel, c.Line);
        }
        EXPECT_EQ(FSigner, c.Signer);
        // Only a test that reached the certificate checks it; its errors are
        // the memo's lines after the first.
        EXPECT_EQ(result.Keuring.has_value(), !c.Signer.empty());
        std::vector<std::string> errors;
        for (const auto& line : result.Meldingen()) {
            // Other lines may carry milder verdicts; only the errors are kept, in the order in
            // which they are reported.
            if (line.Oordeel == TKeuroordeel::Error) {
                errors.emplace_back(Naam(line.Punt));
            }
        }
        EXPECT_EQ(errors, c.Errors);
    }
}

TEST_F(CertificaattestTest, SignsTheMessageDigipoortExpects)
{
    const auto root = test::MakeRoot("Uitgever Een");
    test::VertrouwAlsPkiOverheid(root);
    test::AddToStoreWithKey(test::MakeDienstcertificaat("Praktijk", root));
    TGeldigeCertificaten finder;
    finder.Init(false, "", "");
    ASSERT_EQ(finder.Count(), 1);
    TclSoapMessage message;
    // The fields are made before the signing and passed in, so the test can compare the signed
    // message with the very values it was given.
    const TTestberichtVelden velden = NieuweTestberichtVelden();
    OndertekenTestbericht(
        message, [&](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) { ACertificate = finder[0]; },
        velden, TDigipoortHash::Sha1);
    EXPECT_TRUE(message.IsSigned());
    EXPECT_FALSE(message.OnGetCertificate) << "the handler is detached after signing";
    const std::string action =
        "http://digipoort.example/digipoort/wus/2.0/aanleverservice/1.2/AanleverService/aanleverenRequest";
    EXPECT_EQ(message.Header().SoapAction(), action);
    // The action contains the host from the settings written by SetUp. The address checked next
    // does not, so it is independent of that setting.
    EXPECT_EQ(velden.Actie, action);
    EXPECT_EQ(velden.Aan, "https://wus.preproductie.digipoort.logius.nl/wus/2.0/aanleverservice/1.2");
    EXPECT_TRUE(velden.BerichtId.starts_with("urn:uuid:")) << velden.BerichtId;
    // "urn:uuid:" has 9 characters, and a UUID in text form has 36: 32 hexadecimal digits and 4
    // hyphens.
    EXPECT_EQ(velden.BerichtId.size(), 9u + 36u);
    EXPECT_NE(NieuweTestberichtVelden().BerichtId, velden.BerichtId) << "a fresh MessageID for every message";
}

TEST(FtpInstellingenTest, RequiredSettingsDefaultsAndBadValues)
{
    const std::string account = "FtpHost=ftp.example\nFtpUserName=klant\nFtpPassword=geheim-42\n";
    // Only the three required settings are present, so the port, the TLS mode, the CA file and the
    // upload folder below are defaults. Encryption is required unless a setting turns it off.
    test::WriteSettings(account);
    auto settings = FtpInstellingen();
    EXPECT_EQ(settings.Host, "ftp.example");
    EXPECT_EQ(settings.Port, 21);
    EXPECT_EQ(settings.UserName, "klant");
    EXPECT_EQ(settings.Password, "geheim-42");
    EXPECT_EQ(settings.Tls, platform::TFtpTls::Require);
    EXPECT_EQ(settings.CaFile, "");
    EXPECT_EQ(FtpUploadDir(), "/var/www/users/mirelon/DOMAIN/vldr/pki");

    test::WriteSettings(account + "FtpPort=2121\nFtpTls=off\nFtpCaFile=/etc/ca.pem\nFtpUploadDir=/rapporten\n");
    settings = FtpInstellingen();
    EXPECT_EQ(settings.Port, 2121);
    EXPECT_EQ(settings.Tls, platform::TFtpTls::Off);
    EXPECT_EQ(settings.CaFile, "/etc/ca.pem");
    EXPECT_EQ(FtpUploadDir(), "/rapporten");

    // An empty user name counts as missing. Port 70000 lies above the highest port, 65535, and
    // "21x" is refused as a whole instead of being read as 21. An unknown TLS mode is an error and
    // does not fall back to the default.
    const struct {
        std::string Settings;
        std::string Message;
    } bad[] = {
        {"FtpUserName=klant\nFtpPassword=geheim-42\n", "De instelling FtpHost ontbreekt in "},
        {"FtpHost=ftp.example\nFtpUserName=\nFtpPassword=geheim-42\n", "De instelling FtpUserName ontbreekt in "},
        {"FtpHost=ftp.example\nFtpUserName=klant\n", "De instelling FtpPassword ontbreekt in "},
        {account + "FtpPort=70000\n", "De instelling FtpPort is geen poortnummer"},
        {account + "FtpPort=21x\n", "De instelling FtpPort is geen poortnummer"},
        {account + "FtpTls=yes\n", "De instelling FtpTls is \"yes\""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Settings);
        test::WriteSettings(c.Settings);
        try {
            FtpInstellingen();
            // Reached only when the bad setting was accepted without an exception.
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message().substr(0, c.Message.size()), c.Message) << error.Message();
            // The message may name the setting and its file, but the password must not end up in
            // an error that a user sees or passes on.
            EXPECT_EQ(error.Message().find("geheim-42"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace keurvink
