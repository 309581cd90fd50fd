// keurvink-cli onderteken against xmlsec1, an independent verifier: what we
// sign in the standard octet order verifies there, and a changed byte or the
// reversed (Java) octet order does not. Every envelope shape of the suite's
// table makes the round trip through controleer, xmlsec1, zeep and
// Santuario.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "AppTestSupport.h"
#include "SoapSamples.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::RunProgram;
using test::TCliResult;

// Tests run onderteken through the command line and judge it by exit codes, error texts and the
// files it writes. The fixture's folder ties the steps together: UseSigner puts the certificate
// and the envelope there, Sign reads that envelope and writes its result beside it, and Verify
// checks the result against that certificate. A test that needs another envelope overwrites
// envelop.xml after UseSigner and before Sign.
constexpr const char* SoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* WsuNamespace = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* WsaNamespace = "http://www.w3.org/2005/08/addressing";

// A delivery request whose request element declares its own default namespace.
const std::string Envelope =
    "<?xml version=\"1.0\"?>\r\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    " <soapenv:Header>\r\n </soapenv:Header>\r\n"
    " <soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "wsu:Id=\"IdBody\">\r\n"
    "  <aanleverRequest xmlns=\"http://logius.nl/digipoort/koppelvlakservices/1.2/\">\r\n"
    "   <berichtsoort>Omzetbelasting</berichtsoort>\r\n"
    "   <aanleverkenmerk>Caf\xC3\xA9 &amp; co &lt;1&gt;</aanleverkenmerk>\r\n"
    "  </aanleverRequest>\r\n"
    " </soapenv:Body>\r\n"
    "</soapenv:Envelope>";

// FFolder is empty until a test sets it, so UseSigner (or the test itself) must come before Sign.
// Verify also needs cert.pem, which only UseSigner writes.
class OndertekenCommandTest : public ::testing::Test {
protected:
    // A personal store with one certificate of that key size, with its key.
    void UseSigner(int AKeyBits)
    {
        // A new store on every call keeps the signer the only candidate. With a second fitting
        // certificate left in it, Sign without --serienummer would end with exit code 2.
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("onderteken");
        // Made on the first call and shared by later ones in the same process; the signer's own
        // certificate is made anew each time.
        static const auto root = test::MakeRoot("Onderteken Root");
        test::TCertSpec spec;
        spec.Subject = {{"C", "NL"}, {"O", "Klant"}, {"CN", "Ondertekenaar"}};
        spec.KeyBits = AKeyBits;
        const auto signer = test::MakeCertificate(spec, &root);
        test::AddToStoreWithKey(signer);
        // The verifiers get the certificate from this file, so a message that carries none can
        // still be checked. The temporary stream closes at the end of the statement, so the file
        // is complete before another program reads it.
        std::ofstream(FFolder / "cert.pem") << signer.Pem();
        std::ofstream(FFolder / "envelop.xml", std::ios::binary) << Envelope;
    }

    TCliResult Sign(std::vector<std::string> AOptions, const std::string& AOutput)
    {
        // The command, input and output go in front of the caller's options: {"--stijl", "java"}
        // becomes onderteken, the envelope's path, --uitvoer, the output path, --stijl, java.
        AOptions.insert(AOptions.begin(), {"onderteken", (FFolder / "envelop.xml").string(), "--uitvoer",
                                           (FFolder / AOutput).string()});
        return RunCli(AOptions);
    }

    // Exit code 0 means that xmlsec1 accepted the signature; the tests count every other code as a
    // refusal.
    TCliResult Verify(const std::string& AFile)
    {
        std::vector<std::string> command = test::Xmlsec1VerifyCommand(FFolder / "cert.pem");
        command.push_back((FFolder / AFile).string());
        return RunProgram(command);
    }

    std::filesystem::path FFolder;
};

struct TInteropCase {
    const char* Name;
    int KeyBits;
    std::vector<std::string> Options;
    // The number of ds:Reference elements expected: one for the Body, one for a timestamp and one
    // for each addressing option. With --tijdstempel, --actie, --aan and --bericht-id that makes 1
    // + 1 + 3 = 5.
    int References;
};

TEST_F(OndertekenCommandTest, StandardVerifierAcceptsWhatWeSign)
{
    const std::vector<TInteropCase> cases = {
        {"sha1, body", 2048, {"--stijl", "dotnet"}, 1},
        {"sha256, body", 2048, {"--stijl", "dotnet", "--hash", "sha256"}, 1},
        {"sha1, body, timestamp and addressing", 2048,
         {"--stijl", "dotnet", "--tijdstempel", "300", "--actie", "urn:aanleveren", "--aan", "https://example.nl/in",
          "--bericht-id", "uuid:1234"},
         5},
        {"sha256, 4096-bit key, timestamp", 4096, {"--stijl", "dotnet", "--hash", "sha256", "--tijdstempel", "60"}, 2},
        {"no certificate in the message", 2048, {"--stijl", "dotnet", "--geen-certificaat"}, 1},
    };
    for (const auto& c : cases) {
        // Called for each case because the key size belongs to the certificate, not to the
        // command's options.
        UseSigner(c.KeyBits);
        const TCliResult signing = Sign(c.Options, "signed.xml");
        ASSERT_EQ(signing.ExitCode, 0) << c.Name << ": " << signing.Err;
        const std::string signedText = test::ReadTextFile(FFolder / "signed.xml");
        std::size_t references = 0;
        // The space after the name keeps longer element names that begin the same way out of the
        // count; closing tags do not match because of their slash.
        for (std::size_t at = signedText.find("<ds:Reference "); at != std::string::npos;
             at = signedText.find("<ds:Reference ", at + 1)) {
            ++references;
        }
        EXPECT_EQ(references, static_cast<std::size_t>(c.References)) << c.Name;
        const TCliResult verified = Verify("signed.xml");
        EXPECT_EQ(verified.ExitCode, 0) << c.Name << ":\n" << verified.Err;

        // One changed byte in the signed body must fail.
        std::string tampered = signedText;
        // The word stands in the Body's berichtsoort. Changing its first letter gives
        // "Xmzetbelasting", which is still well-formed XML of the same length, so the refusal
        // comes from the signature and not from the parser.
        const auto at = tampered.find("Omzetbelasting");
        // Stops the test before npos could be used as an index below.
        ASSERT_NE(at, std::string::npos);
        tampered[at] = 'X';
        std::ofstream(FFolder / "tampered.xml", std::ios::binary) << tampered;
        EXPECT_NE(Verify("tampered.xml").ExitCode, 0) << c.Name;
    }
}

TEST_F(OndertekenCommandTest, TheJavaOctetOrderIsNotTheStandardOne)
{
    UseSigner(2048);
    // Signing itself must succeed, so that the refusal on the next line is about the octet order
    // and not about a missing file.
    ASSERT_EQ(Sign({"--stijl", "java"}, "java.xml").ExitCode, 0);
    EXPECT_NE(Verify("java.xml").ExitCode, 0);
    // Without the option the standard order is written.
    ASSERT_EQ(Sign({}, "default.xml").ExitCode, 0);
    EXPECT_EQ(Verify("default.xml").ExitCode, 0);
}

TEST_F(OndertekenCommandTest, ChoosesTheCertificateOrSaysWhyItCannot)
{
    // UseSigner is not used here, because the first step needs a store without certificates. There
    // is therefore no cert.pem, and this test cannot call Verify.
    test::UseFreshDataHome();
    FFolder = test::NewTestFolder("choice");
    std::ofstream(FFolder / "envelop.xml", std::ios::binary) << Envelope;
    // An empty store gives exit code 1, unlike the 2 for a choice the user still has to make.
    const TCliResult none = Sign({}, "none.xml");
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_NE(none.Err.find("Geen geldig certificaat"), std::string::npos) << none.Err;

    const auto root = test::MakeRoot("Choice Root");
    test::TCertSpec spec;
    spec.Serial = {0x01, 0x02};
    spec.Subject = {{"CN", "Eerste"}};
    test::AddToStoreWithKey(test::MakeCertificate(spec, &root));
    // Only serial number and subject change. Both certificates keep the same issuer, which is why
    // --uitgever alone cannot decide between them further on.
    spec.Serial = {0x03, 0x04};
    spec.Subject = {{"CN", "Tweede"}};
    test::AddToStoreWithKey(test::MakeCertificate(spec, &root));

    // Two fit: the user must say which (a usage error), and is told how.
    const TCliResult two = Sign({}, "two.xml");
    EXPECT_EQ(two.ExitCode, 2);
    EXPECT_NE(two.Err.find("--serienummer"), std::string::npos) << two.Err;
    EXPECT_NE(two.Err.find("Eerste (serienummer 0102)"), std::string::npos) << two.Err;
    EXPECT_FALSE(std::filesystem::exists(FFolder / "two.xml")) << "nothing written";

    // Serial numbers and issuers as users copy them.
    const struct {
        // Options holds one or two name and value pairs. The accepted spellings show that
        // separators, a dropped leading zero, letter case and a partial issuer name do not matter.
        // When both options are given, both must fit: serial 0304 with issuer "Other" finds
        // nothing and gives 1.
        std::vector<std::string> Options;
        int ExitCode;
    } choices[] = {
        {{"--serienummer", "0304"}, 0},
        {{"--serienummer", "03:04"}, 0},
        {{"--serienummer", "3 04"}, 0},
        {{"--serienummer", "0304", "--uitgever", "Choice Root"}, 0},
        {{"--serienummer", "0304", "--uitgever", "CHOICE ROOT"}, 0},
        {{"--serienummer", "0304", "--uitgever", "choice"}, 0},
        {{"--serienummer", "0304", "--uitgever", "Other"}, 1},
        {{"--serienummer", "99"}, 1},
        {{"--uitgever", "Choice"}, 2},  // both certificates fit
    };
    for (const auto& c : choices) {
        // Index 1 is the first option's value and index 3 the second's, which exists only when
        // there are two pairs. The trace then reads, for example, "0304 Choice Root".
        SCOPED_TRACE(c.Options[1] + (c.Options.size() > 2 ? " " + c.Options[3] : ""));
        // Without this, the file of an earlier successful choice would still be there and make the
        // check for "nothing written" fail.
        std::filesystem::remove(FFolder / "chosen.xml");
        const TCliResult chosen = Sign(c.Options, "chosen.xml");
        EXPECT_EQ(chosen.ExitCode, c.ExitCode) << chosen.Err;
        if (c.ExitCode == 0) {
            EXPECT_NE(test::ReadTextFile(FFolder / "chosen.xml").find("<ds:SignatureValue>"), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(FFolder / "chosen.xml"));
        }
    }
}

TEST_F(OndertekenCommandTest, NumbersOutsideTheirRangeAreRefused)
{
    UseSigner(2048);
    // Both limits are inclusive. The two longest values test overflow: the first is the largest
    // signed 64-bit number and the second does not fit in 64 bits, and neither may wrap round into
    // the range. The last three show that the whole text must be plain decimal digits, even though
    // 0x3C would be 60.
    const struct {
        std::string Value;
        int ExitCode;
    } cases[] = {
        {"1", 0},
        {"31622400", 0},
        {"0", 2},
        {"-5", 2},
        {"31622401", 2},
        {"9223372036854775807", 2},
        {"99999999999999999999999", 2},
        {"60s", 2},
        {" 60", 2},
        {"0x3C", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TCliResult result = Sign({"--tijdstempel", c.Value}, "timed.xml");
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        if (c.ExitCode == 2) {
            // Searching backwards from position 0 can only match at the very start, so this tests
            // for a prefix and leaves the rest of the message free.
            EXPECT_EQ(result.Err.rfind("--tijdstempel is een geheel getal van 1 tot en met 31622400; ", 0), 0u)
                << result.Err;
        }
    }
    // An unknown word for an option is a usage error too, just like a number out of range.
    EXPECT_EQ(Sign({"--stijl", "cobol"}, "x.xml").ExitCode, 2);
}

// The user's envelope comes out byte for byte as it went in, LF line ends
// included, but for the header elements the signature adds.
TEST_F(OndertekenCommandTest, KeepsTheEnvelopesBytes)
{
    UseSigner(2048);
    const std::string header = " <soapenv:Header>\n </soapenv:Header>\n";
    // The Body holds what an XML writer would normalise when it writes a parsed document again:
    // single quotes, extra spaces in a tag, an empty element written in two ways and a character
    // reference.
    const std::string withLf = std::string("<?xml version=\"1.0\"?>\n<soapenv:Envelope xmlns:soapenv=\"") +
                               "http://schemas.xmlsoap.org/soap/envelope/\">\n" + header +
                               " <soapenv:Body xmlns:wsu=\"" + WsuNamespace +
                               "\" wsu:Id='IdBody'>\n  <a  b = 'c'></a><d/>&#x41;\n </soapenv:Body>\n</soapenv:Envelope>\n";
    std::ofstream(FFolder / "envelop.xml", std::ios::binary) << withLf;
    ASSERT_EQ(Sign({}, "signed.xml").ExitCode, 0);
    const std::string signedText = test::ReadTextFile(FFolder / "signed.xml");
    // 15 is the length of "<soapenv:Header". The comparison stops before the tag's closing
    // bracket, so attributes added to that tag do not count as a difference.
    const std::string before = withLf.substr(0, withLf.find("<soapenv:Header") + 15);
    // Runs from the Header's end tag to the last line end, so the whole Body is compared.
    const std::string after = withLf.substr(withLf.find("</soapenv:Header>"));
    EXPECT_EQ(signedText.substr(0, before.size()), before);
    // Without this guard a shorter result would make the unsigned subtraction below wrap round,
    // and substr would throw.
    ASSERT_GE(signedText.size(), after.size());
    EXPECT_EQ(signedText.substr(signedText.size() - after.size()), after);
    EXPECT_EQ(Verify("signed.xml").ExitCode, 0);
}

// An envelope signed from its file, where it is used as it stands (UTF-8)
// or decoded first (another encoding), gives the message that signing it
// from standard input gives.
TEST_F(OndertekenCommandTest, AFileAndStandardInputGiveTheSameMessage)
{
    UseSigner(2048);
    std::string latin = Envelope;
    // Replaces the XML declaration, up to and including its closing bracket, by one that names the
    // other encoding.
    latin.replace(0, latin.find('>') + 1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    // The e with acute accent takes two bytes in UTF-8 and one in ISO-8859-1, so five bytes become
    // four.
    latin.replace(latin.find("Caf\xC3\xA9"), 5, "Caf\xE9");
    // The third envelope is the UTF-8 one with a byte order mark in front.
    for (const std::string& envelope : {Envelope, latin, "\xEF\xBB\xBF" + Envelope}) {
        SCOPED_TRACE(envelope.substr(0, 50));
        std::ofstream(FFolder / "envelop.xml", std::ios::binary) << envelope;
        ASSERT_EQ(Sign({}, "uit-bestand.xml").ExitCode, 0);
        // The "-" asks for standard input, and RunCli's second argument is the file that feeds it.
        const TCliResult piped =
            RunCli({"onderteken", "-", "--uitvoer", (FFolder / "uit-invoer.xml").string()}, FFolder / "envelop.xml");
        ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
        // Whole files can be compared only when nothing in them depends on the moment of signing,
        // so no --tijdstempel is asked for here.
        EXPECT_EQ(test::ReadTextFile(FFolder / "uit-bestand.xml"), test::ReadTextFile(FFolder / "uit-invoer.xml"));
        EXPECT_EQ(Verify("uit-bestand.xml").ExitCode, 0);
    }
}

// Whatever envelope the user brings (the suite's table: SOAP 1.1 and 1.2,
// WCF with the sender's Timestamp, JAX-WS, gSOAP, Bodies with and without
// Ids, CDATA with CR LF), what onderteken writes is accepted by controleer
// with the same certificate and by xmlsec1, zeep and Santuario. Every other
// shape is signed with SHA-256; where the sender brought no Timestamp, most
// get one of ours and an addressing header.
TEST_F(OndertekenCommandTest, WhatWeSignOfEveryEnvelopeShapeMakesTheRoundTrip)
{
    UseSigner(2048);
    std::vector<std::filesystem::path> signedFiles;
    // Verdicts come back by file path; this map turns a path back into the shape's name for the
    // failure message.
    std::map<std::filesystem::path, std::string> names;
    int n = 0;
    for (const test::TEnvelopeShape& shape : test::EnvelopeShapes()) {
        ++n;
        const auto input = FFolder / ("shape-" + std::to_string(n) + ".xml");
        const auto output = FFolder / ("signed-" + std::to_string(n) + ".xml");
        std::ofstream(input, std::ios::binary) << shape.Bytes;
        std::vector<std::string> arguments = {"onderteken", input.string(), "--uitvoer", output.string()};
        if (n % 2 == 0) {
            arguments.insert(arguments.end(), {"--hash", "sha256"});
        }
        // A sender's Timestamp is never joined by one of ours. For shapes without one, the
        // remainders by 2 and 3 mix the options: 1 gets a timestamp only, 2 and 4 get both, 3 gets
        // neither and 6 gets SHA-256 only.
        const bool ownTimestamp = !shape.HasTimestamp && n % 3 != 0;
        if (ownTimestamp) {
            arguments.insert(arguments.end(), {"--tijdstempel", "300", "--actie", "urn:aanleveren"});
        }
        const TCliResult signing = RunCli(arguments);
        // A failure is recorded and the loop goes on, so one bad shape does not hide the others.
        // Its output is not offered to the verifiers.
        if (signing.ExitCode != 0) {
            ADD_FAILURE() << shape.Name << ": " << signing.Err;
            continue;
        }
        const TCliResult check = RunCli({"controleer", output.string(), "--certificaat", (FFolder / "cert.pem").string()});
        EXPECT_EQ(check.ExitCode, 0) << shape.Name << ":\n" << check.Out << check.Err;
        // The Body always; the Timestamp whenever there is one.
        EXPECT_NE(check.Out.find("Body (Id "), std::string::npos) << shape.Name << ":\n" << check.Out;
        // Compares two booleans, so a Timestamp reported where there should be none fails just
        // like a missing one.
        EXPECT_EQ(check.Out.find("Timestamp (Id ") != std::string::npos, shape.HasTimestamp || ownTimestamp)
            << shape.Name << ":\n" << check.Out;
        signedFiles.push_back(output);
        names[output] = shape.Name;
    }
    const auto certificate = FFolder / "cert.pem";
    // The verifiers run after the loop, each once over the whole list of files.
    const std::pair<const char*, test::TVerdicts> verdicts[] = {
        {"xmlsec1", test::VerifyWithXmlsec1(signedFiles, certificate)},
        {"zeep", test::VerifyWithZeep(signedFiles, certificate)},
        {"Santuario", test::VerifyWithSantuario(signedFiles, certificate)},
    };
    for (const auto& [verifier, verdict] : verdicts) {
        for (const auto& [file, result] : verdict) {
            EXPECT_TRUE(result.Valid) << verifier << " refuses " << names[file] << ": " << result.Detail;
        }
    }
}

// --referentie names what is signed besides the Body; a name that is
// nowhere, and a sender's Timestamp that has run out (every receiver would
// refuse it), are the envelope's fault: exit 2, nothing written.
TEST_F(OndertekenCommandTest, ExtraReferencesAndTheSendersTimestamp)
{
    UseSigner(2048);
    // Kept apart from the body so that the last step can put a Header between the two.
    const std::string header =
        std::string("<soapenv:Envelope xmlns:soapenv=\"") + SoapNamespace + "\" xmlns:wsu=\"" + WsuNamespace + "\">";
    // This Body has no wsu:Id of its own, so onderteken has to add one; the "id-" looked for below
    // is the start of it.
    const std::string body = "<soapenv:Body><m:bericht xmlns:m=\"urn:m\"><m:bijlage wsu:Id=\"IdBijlage\">Omzetbelasting"
                             "</m:bijlage></m:bericht></soapenv:Body></soapenv:Envelope>";
    std::ofstream(FFolder / "envelop.xml", std::ios::binary) << header << body;
    ASSERT_EQ(Sign({"--referentie", "IdBijlage"}, "extra.xml").ExitCode, 0);
    const TCliResult check =
        RunCli({"controleer", (FFolder / "extra.xml").string(), "--certificaat", (FFolder / "cert.pem").string()});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_NE(check.Out.find(" m:bijlage (Id IdBijlage)"), std::string::npos) << check.Out;
    EXPECT_NE(check.Out.find("Ondertekend zijn: soapenv:Body (Id id-"), std::string::npos) << check.Out;
    const auto verdict = test::VerifyWithZeep({FFolder / "extra.xml"}, FFolder / "cert.pem");
    EXPECT_TRUE(verdict.at(FFolder / "extra.xml").Valid) << verdict.at(FFolder / "extra.xml").Detail;

    // The same envelope as before, so only the unknown Id can be the reason for the refusal.
    const TCliResult nowhere = Sign({"--referentie", "IdNergens"}, "nowhere.xml");
    EXPECT_EQ(nowhere.ExitCode, 2);
    EXPECT_NE(nowhere.Err.find("wsu:Id"), std::string::npos) << nowhere.Err;
    EXPECT_FALSE(std::filesystem::exists(FFolder / "nowhere.xml"));

    // Expires is a fixed moment, so the test relies on a system clock that is past it.
    std::ofstream(FFolder / "envelop.xml", std::ios::binary)
        << header << "<soapenv:Header><wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                     "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsu:Timestamp><wsu:Created>2026-01-05T09:00:00Z"
                     "</wsu:Created><wsu:Expires>2026-01-05T09:05:00Z</wsu:Expires></wsu:Timestamp></wsse:Security>"
                     "</soapenv:Header>"
        << body;
    const TCliResult expired = Sign({}, "expired.xml");
    EXPECT_EQ(expired.ExitCode, 2);
    EXPECT_EQ(expired.Err.rfind("De tijdstempel in de Security-kop van de envelop is verlopen", 0), 0u) << expired.Err;
    // The message repeats the Expires value as it stands in the envelope.
    EXPECT_NE(expired.Err.find("2026-01-05T09:05:00Z"), std::string::npos) << expired.Err;
    EXPECT_FALSE(std::filesystem::exists(FFolder / "expired.xml"));
}

}  // namespace
}  // namespace keurvink
