// keurvink-cli sleutel, aanvraag and uitgeven, run as the user runs them:
// a key and a request made here, signed by a CA with the openssl command,
// imported and used by the steps; test certificates that openssl accepts;
// and mistakes that leave nothing behind.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "Process.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"

namespace keurvink {
namespace {

// Drives keurvink-cli as a child process and judges it by exit code, standard output, standard
// error and the key containers that remain. Files pass between the program and the openssl command
// through one folder per test, so each tool reads what the other wrote; xmlsec1 checks a signature
// made with an imported certificate. The steps within a test build on each other: a key comes
// before its request or certificate, and a certificate has to be imported before it can be listed,
// signed with or named as issuer.
class SleutelCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare the complete list of key containers, so a container left over from an
        // earlier test would make them fail.
        test::UseFreshDataHome();
        test::WriteSettings("DigipoortActionHost=digipoort.example\n");
        FFolder = test::NewTestFolder("sleutel");
    }

    // Only forms the name and creates nothing, so it also serves for output files that the program
    // or openssl still has to write.
    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }
    std::string File(const std::string& AName, const std::string& AContent) const
    {
        WriteFileBytes(FFolder / AName, BytesOf(AContent));
        return Path(AName);
    }

    // A failing run does not throw: callers check ExitCode themselves, because many runs here are
    // meant to fail. AInput is the path of a file to feed to standard input, not the text itself.
    static test::TProgramResult Cli(std::vector<std::string> AArguments, const std::string& AInput = {})
    {
        AArguments.insert(AArguments.begin(), KEURVINK_CLI);
        // A fixed time zone keeps the program's output independent of the machine that runs the
        // test.
        return test::RunProgram(AArguments, AInput, {"TZ=UTC"});
    }

    // Unlike Cli this throws when openssl fails, so preparing steps need no check of their own and
    // a failed "verify" ends the test.
    static std::string OpenSsl(std::vector<std::string> AArguments)
    {
        AArguments.insert(AArguments.begin(), "openssl");
        return test::RunOrThrow(AArguments);
    }

    // The serial number of a PEM certificate, as openssl prints it.
    std::string SerialOf(const std::string& APem) const
    {
        const std::string line = OpenSsl({"x509", "-in", APem, "-noout", "-serial"});
        // For "serial=4A21\n" the '=' is at 6 and the line end at 11, so 11 - 6 - 1 = 4 characters
        // are taken from position 7: "4A21".
        return line.substr(line.find('=') + 1, line.find('\n') - line.find('=') - 1);
    }

    std::filesystem::path FFolder;
};

TEST_F(SleutelCliTest, AKeyAndRequestMadeHereComeBackSignedByACaAndTheStepsSignWithThem)
{
    // The country goes in as "nl" and is expected back as "NL". The number given here becomes the
    // serialNumber field of the subject; it is unrelated to the serial number 4A21 that the CA
    // gives the certificate later.
    const auto made = Cli({"aanvraag", "--cn", "Aangifteservice", "--o", "Aangifte BV", "--c", "nl",
                           "--serienummer-veld", "00000001234567890000", "--pem", "--uitvoer", Path("aanvraag.pem")});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    std::smatch container;
    // A container name is 32 hexadecimal digits and 4 hyphens, 36 characters, between braces; the
    // group keeps the braces because the list of containers has them too. The match points into
    // made.Out, so made has to live as long as container is used.
    ASSERT_TRUE(std::regex_search(made.Out, container, std::regex(R"(sleutelcontainer (\{[0-9A-F-]{36}\}))")))
        << made.Out;
    // Comparing the whole list shows that the request made exactly one key, in the container it
    // reported.
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{container[1]}));

    // What the supplier reads.
    EXPECT_EQ(OpenSsl({"req", "-in", Path("aanvraag.pem"), "-noout", "-verify", "-subject"}),
              "subject=C = NL, O = Aangifte BV, serialNumber = 00000001234567890000, CN = Aangifteservice\n");
    const std::string text = OpenSsl({"req", "-in", Path("aanvraag.pem"), "-noout", "-text"});
    EXPECT_NE(text.find("X509v3 Key Usage: critical\n                    Digital Signature, Key Encipherment"),
              std::string::npos)
        << text;
    // No --bits was given, so this is the default length.
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);

    // The supplier's CA signs it, with a services policy; the test's user
    // takes that CA as a PKIoverheid root.
    const auto ca = test::MakeRoot("PKIoverheid Test Services CA");
    test::WritePkiOverheidRoots(ca.Pem());
    File("ca.pem", ca.Pem());
    File("ca.key", ca.KeyPem());
    // These extensions come from the CA, while the key usage comes from the request. The authority
    // key identifier is taken from the CA certificate and the subject key identifier is computed
    // from the requested public key.
    File("dienst.ext", "certificatePolicies = 2.16.528.1.1003.1.2.8.6\nsubjectKeyIdentifier = hash\n"
                       "authorityKeyIdentifier = keyid\n");
    // Without -copy_extensions openssl would drop the extensions that the request asks for. The
    // fixed serial number is what the literal 4A21 in the checks below relies on.
    OpenSsl({"x509", "-req", "-in", Path("aanvraag.pem"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
             "-copy_extensions", "copy", "-extfile", Path("dienst.ext"), "-set_serial", "0x4A21", "-days", "365",
             "-out", Path("certificaat.pem")});

    // The PEM file holds no private key, so "met privésleutel" can only appear if the import links
    // the certificate to the container made by the request.
    const auto imported = Cli({"certificaten", "importeer", Path("certificaat.pem")});
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    EXPECT_EQ(imported.Out, "Geïmporteerd in MY: Aangifteservice (serienummer 4A21), met privésleutel.\n");
    EXPECT_EQ(imported.Err, "");

    // Search and test find it and sign with the key, which never left.
    const auto found = Cli({"zoek"});
    ASSERT_EQ(found.ExitCode, 0) << found.Err;
    EXPECT_NE(found.Out.find("Uitgegeven aan: Aangifteservice\nUitgegeven door: PKIoverheid Test Services CA\n"
                             "Serienummer: 4A21\n"),
              std::string::npos)
        << found.Out;
    const auto tested = Cli({"test", "--uitvoer", Path("ondertekend.xml")});
    ASSERT_EQ(tested.ExitCode, 0) << tested.Out << tested.Err;
    EXPECT_EQ(tested.Out, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n");
    // The signature is checked against the certificate as the CA issued it, so it is valid only if
    // the program signed with the private key belonging to the request. A file without a verdict
    // makes at() throw, which fails the test.
    const auto verdicts = test::VerifyWithXmlsec1({FFolder / "ondertekend.xml"}, FFolder / "certificaat.pem");
    EXPECT_TRUE(verdicts.at(FFolder / "ondertekend.xml").Valid) << verdicts.at(FFolder / "ondertekend.xml").Detail;
    // Still the same single container: importing, searching and signing added no second key.
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{container[1]}));

    const auto listed = Cli({"sleutel", "lijst"});
    EXPECT_EQ(listed.Out, container[1].str() +
                              ": uitwisseling, rsaEncryption 2048 bits, exporteerbaar; certificaat Aangifteservice "
                              "(serienummer 4A21)\n");
}

TEST_F(SleutelCliTest, KeysAreMadeListedAndRemovedButNotFromUnderACertificate)
{
    const auto fresh = Cli({"sleutel", "maak"});
    ASSERT_EQ(fresh.ExitCode, 0) << fresh.Err;
    // regex_match has to cover the whole output, so standard output holds the new name and a line
    // end, nothing more. A script can use it directly; explanations go to standard error, as the
    // named key below shows.
    EXPECT_TRUE(std::regex_match(fresh.Out, std::regex(R"(\{[0-9A-F-]{36}\}\n)"))) << fresh.Out;
    const auto named = Cli({"sleutel", "maak", "mijn sleutel", "--bits", "3072", "--handtekening"});
    ASSERT_EQ(named.ExitCode, 0) << named.Err;
    EXPECT_EQ(named.Out, "mijn sleutel\n");
    EXPECT_EQ(named.Err, "Een handtekeningsleutel van 3072 bits is gemaakt in de sleutelcontainer mijn sleutel.\n");
    // The container already holds a key of this kind, so the command must refuse instead of
    // replacing it, which would orphan whatever was issued for the old key.
    const auto again = Cli({"sleutel", "maak", "mijn sleutel", "--handtekening"});
    EXPECT_EQ(again.ExitCode, 2);
    EXPECT_NE(again.Err.find("De sleutelcontainer \"mijn sleutel\" heeft al een handtekeningsleutel"), std::string::npos)
        << again.Err;

    // A self-signed certificate for the named key, put in the personal store.
    const auto issued = Cli({"uitgeven", "--cn", "Eigen", "--sleutel", "mijn sleutel", "--pem", "--uitvoer",
                             Path("eigen.pem")});
    ASSERT_EQ(issued.ExitCode, 0) << issued.Err;
    // The import is what ties the container to a certificate in the store; the refusal to remove
    // it further down depends on this step.
    ASSERT_EQ(Cli({"certificaten", "importeer", Path("eigen.pem")}).ExitCode, 0);
    // No serial number was chosen when issuing, so it has to be read back from the file.
    const std::string serial = SerialOf(Path("eigen.pem"));

    const auto listed = Cli({"sleutel", "lijst"});
    // The substr drops the line end from the printed name. The comparison is exact, so it also
    // fixes the order: the container made first comes first, without a certificate part because
    // none belongs to it.
    EXPECT_EQ(listed.Out, fresh.Out.substr(0, fresh.Out.size() - 1) +
                              ": uitwisseling, rsaEncryption 2048 bits, exporteerbaar\n"
                              "mijn sleutel: handtekening, rsaEncryption 3072 bits, exporteerbaar; certificaat Eigen "
                              "(serienummer " + serial + ")\n");

    const auto refused = Cli({"sleutel", "verwijder", "mijn sleutel"});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_NE(refused.Err.find("hoort bij het certificaat Eigen"), std::string::npos) << refused.Err;
    // A refusal must not have removed anything before it was reported, so both containers are
    // still there.
    EXPECT_EQ(test::KeyContainers().size(), 2u);
    EXPECT_EQ(Cli({"sleutel", "verwijder", "mijn sleutel", "--forceer"}).ExitCode, 0);
    // A container that does not exist gives exit code 1, whereas the refusal above gives 2.
    const auto gone = Cli({"sleutel", "verwijder", "mijn sleutel"});
    EXPECT_EQ(gone.ExitCode, 1);
    EXPECT_EQ(gone.Err, "De sleutelcontainer \"mijn sleutel\" bestaat niet ('keurvink-cli sleutel lijst' toont ze).\n");
    // Forcing the removal of one container leaves the other alone.
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{fresh.Out.substr(0, fresh.Out.size() - 1)}));
}

TEST_F(SleutelCliTest, ATestCaOfOurOwnIssuesForRequestsAndNamesThatOpenSslAccepts)
{
    const auto ca = Cli({"uitgeven", "--cn", "Keurvink Test CA", "--o", "Helpdesk", "--c", "NL", "--ca", "--dagen",
                         "30", "--pem", "--uitvoer", Path("ca.pem")});
    ASSERT_EQ(ca.ExitCode, 0) << ca.Err;
    // The certificate is its own trust anchor here, and -x509_strict turns on openssl's stricter
    // checks of the extensions, which a CA certificate has to pass as well.
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", Path("ca.pem"), Path("ca.pem")}), Path("ca.pem") + ": OK\n");
    // An issuer is named by serial number and looked up in the personal store together with its
    // private key, so the CA has to be imported before it can issue anything.
    ASSERT_EQ(Cli({"certificaten", "importeer", Path("ca.pem")}).ExitCode, 0);
    const std::string serial = SerialOf(Path("ca.pem"));

    // A request made by openssl, handed in on standard input.
    OpenSsl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("klant.key"), "-out", Path("klant.csr"),
             "-subj", "/C=NL/O=Klant BV/CN=Klant", "-addext", "extendedKeyUsage=clientAuth"});
    // The dash reads the request from standard input, and without --uitvoer the certificate goes
    // to standard output, from where it is saved for openssl.
    const auto forRequest = Cli({"uitgeven", "--aanvraag", "-", "--serienummer", serial, "--pem"}, Path("klant.csr"));
    ASSERT_EQ(forRequest.ExitCode, 0) << forRequest.Err;
    File("klant.pem", forRequest.Out);
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", Path("ca.pem"), Path("klant.pem")}),
              Path("klant.pem") + ": OK\n");
    // The certificate must carry the public key of the request, not one of a key made by the
    // program.
    EXPECT_EQ(OpenSsl({"x509", "-in", Path("klant.pem"), "-noout", "-pubkey"}),
              OpenSsl({"pkey", "-in", Path("klant.key"), "-pubout"}));
    // Both the subject and the extended key usage are taken over from the request; neither was
    // given on the command line.
    EXPECT_EQ(OpenSsl({"x509", "-in", Path("klant.pem"), "-noout", "-subject", "-ext", "extendedKeyUsage"}),
              "subject=C = NL, O = Klant BV, CN = Klant\nX509v3 Extended Key Usage: \n    TLS Web Client Authentication\n");

    // A certificate for a new key of our own, as DER.
    const auto leaf = Cli({"uitgeven", "--cn", "Medewerker", "--email", "medewerker@klant.example", "--serienummer",
                           serial, "--uitvoer", Path("medewerker.cer")});
    ASSERT_EQ(leaf.ExitCode, 0) << leaf.Err;
    OpenSsl({"x509", "-inform", "DER", "-in", Path("medewerker.cer"), "-out", Path("medewerker.pem")});
    EXPECT_EQ(OpenSsl({"verify", "-x509_strict", "-CAfile", Path("ca.pem"), Path("medewerker.pem")}),
              Path("medewerker.pem") + ": OK\n");
    // No --sleutelgebruik was given, so this pins the default key usage, which is the same as that
    // of a request.
    EXPECT_EQ(OpenSsl({"x509", "-in", Path("medewerker.pem"), "-noout", "-subject", "-ext", "keyUsage"}),
              "subject=CN = Medewerker, emailAddress = medewerker@klant.example\n"
              "X509v3 Key Usage: critical\n    Digital Signature, Key Encipherment\n");
}

TEST_F(SleutelCliTest, MistakesAreToldAndLeaveNoKeyBehind)
{
    const auto other = test::MakeRoot("Geen uitgever hier");
    File("vreemd.pem", other.Pem());
    // A directory in the place of the output file makes writing fail whatever rights the user
    // running the test has.
    std::filesystem::create_directory(FFolder / "map");
    const auto request = Cli({"aanvraag", "--cn", "A", "--o", "B", "--c", "NL", "--pem", "--uitvoer", Path("a.pem")});
    ASSERT_EQ(request.ExitCode, 0) << request.Err;
    std::string tampered = StringOfBytes(ReadFileBytes(FFolder / "a.pem"));
    File("echt.pem", tampered);
    // One Base64 letter in the middle, inside the public key.
    std::size_t middle = tampered.size() / 2;
    // Skips line ends, digits and signs until a letter. The closing line of the PEM has letters,
    // so the search ends within the text. The cast is needed because isalpha is undefined for
    // negative values.
    while (!std::isalpha(static_cast<unsigned char>(tampered[middle]))) {
        ++middle;
    }
    // An A becomes B and any other letter becomes A, so the letter really changes while the text
    // stays valid Base64 of the same length. Only then is it the signature check that has to
    // notice.
    tampered[middle] = tampered[middle] == 'A' ? 'B' : 'A';
    File("gewijzigd.pem", tampered);
    // The one container of the request above is the reference for all cases. It has to be read
    // before the table is built, since one case names it as an existing key.
    const auto containers = test::KeyContainers();
    ASSERT_EQ(containers.size(), 1u);

    // Exit code 2 stands for wrong arguments and for output that cannot be written, 1 for a key
    // container or certificate that is not found.
    const struct {
        const char* Case;
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Err;  // the start of standard error
    } cases[] = {
        {"no name", {"aanvraag", "--o", "B", "--c", "NL"}, 2, "Geef de naam (common name) met --cn."},
        {"no organisation", {"aanvraag", "--cn", "A", "--c", "NL"}, 2, "Geef de naam van de organisatie met --o."},
        {"a country of three letters", {"aanvraag", "--cn", "A", "--o", "B", "--c", "NLD"}, 2,
         "--c is een landcode van twee letters, zoals NL; \"NLD\" is dat niet."},
        {"a name too long", {"uitgeven", "--cn", std::string(65, 'x')}, 2, "--cn is te lang: hoogstens 64 tekens."},
        {"no e-mail address", {"uitgeven", "--cn", "A", "--email", "geen-adres"}, 2, "--email is een e-mailadres"},
        {"a short key", {"aanvraag", "--cn", "A", "--o", "B", "--c", "NL", "--bits", "1024"}, 2,
         "--bits is een geheel getal van 2048 tot en met 4096"},
        {"a length between the sizes", {"uitgeven", "--cn", "A", "--bits", "2500"}, 2, "--bits is 2048, 3072 of 4096."},
        {"an unknown key usage", {"uitgeven", "--cn", "A", "--sleutelgebruik", "alles"}, 2,
         "Onbekend sleutelgebruik \"alles\"."},
        {"a key container that is not there", {"aanvraag", "--cn", "A", "--o", "B", "--c", "NL", "--sleutel", "weg"}, 1,
         "De sleutelcontainer \"weg\" bestaat niet"},
        {"a length for an existing key", {"uitgeven", "--cn", "A", "--sleutel", containers[0], "--bits", "3072"}, 2,
         "--bits hoort bij een nieuwe sleutel, niet bij --sleutel."},
        {"a subject with a request", {"uitgeven", "--aanvraag", Path("echt.pem"), "--cn", "A", "--serienummer", "1"}, 2,
         "--cn hoort niet bij --aanvraag"},
        {"a request without an issuer", {"uitgeven", "--aanvraag", Path("echt.pem")}, 2,
         "Noem bij --aanvraag de uitgever met --serienummer"},
        {"an issuer that is not here", {"uitgeven", "--cn", "A", "--serienummer", "99"}, 1,
         "Geen certificaat met privésleutel met serienummer 99 in het persoonlijke certificaatarchief."},
        {"an output that cannot be written", {"uitgeven", "--cn", "A", "--uitvoer", Path("map")}, 2,
         "Het bestand \"" + Path("map") + "\" kan niet worden geschreven."},
        {"a request written nowhere", {"aanvraag", "--cn", "A", "--o", "B", "--c", "NL", "--uitvoer", Path("map")}, 2,
         "Het bestand \"" + Path("map") + "\" kan niet worden geschreven."},
    };
    // The cases share one data home, so a key left behind by one of them would show up in its own
    // check and in those of later cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto result = Cli(c.Arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Out, "");
        // rfind with position 0 looks only at the very start, so the result is 0 exactly when the
        // message begins with the expected text.
        EXPECT_EQ(result.Err.rfind(c.Err, 0), 0u) << result.Err;
        // This matters most when the output cannot be written: a new key must not stay behind
        // without the request or certificate it was meant for.
        EXPECT_EQ(test::KeyContainers(), containers);
    }

    // A request changed after signing, and one that is not a request, given
    // to a CA that is here.
    ASSERT_EQ(Cli({"uitgeven", "--cn", "CA", "--ca", "--pem", "--uitvoer", Path("ca.pem")}).ExitCode, 0);
    // With the issuer present, the failures below can only come from the request itself and not
    // from a missing certificate, which would give exit code 1.
    ASSERT_EQ(Cli({"certificaten", "importeer", Path("ca.pem")}).ExitCode, 0);
    const std::string serial = SerialOf(Path("ca.pem"));
    const auto changed = Cli({"uitgeven", "--aanvraag", Path("gewijzigd.pem"), "--serienummer", serial});
    EXPECT_EQ(changed.ExitCode, 2);
    EXPECT_EQ(changed.Err.rfind("De handtekening van de aanvraag in \"" + Path("gewijzigd.pem") + "\" klopt niet", 0),
              0u)
        << changed.Err;
    // The file is well-formed PEM but holds a certificate, so it must be turned down as unreadable
    // and not as a request with a bad signature.
    const auto notRequest = Cli({"uitgeven", "--aanvraag", Path("vreemd.pem"), "--serienummer", serial});
    EXPECT_EQ(notRequest.ExitCode, 2);
    EXPECT_EQ(notRequest.Err.rfind("In \"" + Path("vreemd.pem") + "\" staat geen leesbare certificaataanvraag", 0), 0u)
        << notRequest.Err;
}

}  // namespace
}  // namespace keurvink
