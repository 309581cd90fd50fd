// keurvink-cli keur on certificates the openssl command made: a G1-shaped
// RSA chain, a G4-shaped chain signed with RSASSA-PSS, look-alikes and end
// certificates of every kind the check tells apart, with their revocation
// lists and issuers served over HTTP on loopback. Every verdict as the
// check's table implies, and `openssl verify -x509_strict` agreeing on every
// chain verdict.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "AppTestSupport.h"
#include "FtpTestServer.h"
#include "HttpTestServer.h"
#include "TestFolders.h"
#include "keurvink/Strings.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;

// Order matters here: the tests compare entry i with json["Checks"][i], and the openssl comparison
// reads Checks[2] as "Chain", so "Chain" has to stay third.
const std::vector<std::string> CheckNames = {"PrivateKey", "Validity", "Chain", "PkiOverheidRoot", "ServicesPolicy",
                                             "KeyUsage", "Oin", "KeyLength", "SignatureAlgorithm", "Revocation"};

// The PKI of the whole suite, made once: the servers must be there first,
// as the certificates name their addresses.
struct TKeuringPki {
    // Members are initialised in the order they are declared, so the folder, the refusing port and
    // the server all exist before the constructor body passes their path and addresses to the
    // script.
    std::filesystem::path Folder = test::NewTestFolder("keuring-pki");
    // The script gets this address beside the server's own. The "crl-down" case expects a list
    // whose address on loopback cannot be fetched.
    test::TRefusingPort Down;
    test::THttpTestServer Server;
    // Leaf name to serial number, written as openssl does, without a leading 00. Keur and the
    // verdict test look names up with at(), so a leaf missing from leaves.tsv throws instead of
    // giving an empty serial number.
    std::map<std::string, std::string> Serials;

    TKeuringPki()
    {
        // The script fills Folder with the certificates and their PKCS#12 files, the lists,
        // anchors.pem and leaves.tsv. It needs both addresses at this point because they end up
        // inside the signed certificates and cannot be changed afterwards.
        const TCliResult made = test::RunProgram({"/usr/bin/python3", KEURVINK_KEURING_PKI, "--keys",
                                                  KEURVINK_KEURING_KEYS, Folder.string(), Server.Url("/files"),
                                                  "http://127.0.0.1:" + std::to_string(Down.Port())});
        // Throwing from the constructor keeps FPki from ever holding a half-made PKI, and the
        // message carries what the script wrote to its error output.
        if (made.ExitCode != 0) {
            throw std::runtime_error("the test PKI could not be made: " + made.Err);
        }
        // What the certificates say is published, where the server serves it.
        for (const auto& entry : std::filesystem::directory_iterator(Folder / "www")) {
            // Without options copy_file throws when the target exists, so a published file may not
            // have the name of one that is already at the server's root.
            std::filesystem::copy_file(entry.path(), Server.Root() / entry.path().filename());
        }
        // Each line is a leaf name, a tab and a serial number: "good", tab, "1A2B" becomes
        // Serials["good"] = "1A2B".
        for (const std::string& line : SplitLines(test::ReadTextFile(Folder / "leaves.tsv"))) {
            const std::size_t tab = line.find('\t');
            Serials[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }

    // Does not check that the file exists. The tests also use it for files they write into the
    // folder themselves, such as "password" and the ".anchors.pem" files.
    std::filesystem::path File(const std::string& AName) const { return Folder / AName; }
};

// Pfx imports the certificate with its key and intermediates from one PKCS#12 file.
// CertificateOnly imports the certificate and its intermediates from separate PEM files and brings
// no key, which is what the "no-key" case needs.
enum class TImport { Pfx, CertificateOnly };

// One row: what is put in the store, how keur is called and what it should answer. The defaults
// describe a certificate that passes, so a row names just what differs. Designated initialisers
// have to follow the order of the fields, so moving a field means reordering the rows that use it.
struct TCase {
    const char* Leaf;
    TImport Import = TImport::Pfx;
    // Added to the command line after the serial number. OpenSslAcceptsChain looks for "--online"
    // in here as well, to give openssl the published issuer.
    std::vector<const char*> Options = {};
    // Lists imported into the store, roots installed as trusted in ROOT.
    std::vector<const char*> Crls = {};
    // File names without ".pem". Arrange has the tool trust them and OpenSslAcceptsChain adds the
    // same ones to its anchors, so both judge from the same trust.
    std::vector<const char*> TrustedRoots = {};
    std::string Settings = {};
    // In the verdict table 1 goes with at least one "error"; a "warning" or "unknown" alone leaves
    // it 0. The test of the printed lines does not look at this field or at NotOk.
    int ExitCode = 0;
    // The checks whose result is not "ok"; Revocation is "unknown" unless named.
    std::map<std::string, std::string> NotOk = {};
};

class KeurCommandTest : public ::testing::Test {
protected:
    // One PKI serves all tests of the suite. What changes from case to case is the tool's data
    // home, which Arrange renews, so tests may add files to the PKI's folder but should not alter
    // the ones the script made.
    static void SetUpTestSuite() { FPki = std::make_unique<TKeuringPki>(); }
    static void TearDownTestSuite() { FPki.reset(); }

    // A fresh store with the case's certificate, lists and roots; the test
    // PKI's two roots are the user's PKIoverheid roots.
    static void Arrange(const TCase& ACase)
    {
        // Comes first because the settings, roots and imports below belong to the new data home.
        // Without a new one the certificates and lists of an earlier case would still be there,
        // and "good" without lists could find the lists of the row before.
        test::UseFreshDataHome();
        test::WriteSettings(ACase.Settings);
        test::WritePkiOverheidRoots(test::ReadTextFile(FPki->File("anchors.pem")));
        const std::string leaf = ACase.Leaf;
        if (ACase.Import == TImport::Pfx) {
            // The temporary stream is closed at the end of this statement, so the password is on
            // disk before the import reads it.
            std::ofstream(FPki->File("password")) << "test\n";
            Import({FPki->File(leaf + ".pfx").string(), "--wachtwoord-bestand", FPki->File("password").string()});
        } else {
            // Without a PKCS#12 file nothing else brings the intermediates, so they are imported
            // on their own. Otherwise "no-key" would fail on its chain too, not on PrivateKey
            // alone.
            Import({FPki->File(leaf + ".pem").string()});
            Import({FPki->File(leaf + ".cas.pem").string()});
        }
        for (const char* crl : ACase.Crls) {
            Import({FPki->File(std::string("crl/") + crl + ".crl").string()});
        }
        for (const char* root : ACase.TrustedRoots) {
            Import({FPki->File(std::string(root) + ".pem").string(), "--vertrouw-root"});
        }
    }

    // Takes its arguments by value, as the two command words are put in front of them. A failed
    // assertion returns from this method only: the failure is recorded, but Arrange goes on with
    // its next import.
    static void Import(std::vector<std::string> AArguments)
    {
        AArguments.insert(AArguments.begin(), {"certificaten", "importeer"});
        const TCliResult result = RunCli(AArguments);
        // After the insertion index 2 is the first argument the caller gave, which is the file
        // being imported.
        ASSERT_EQ(result.ExitCode, 0) << AArguments[2] << ": " << result.Err;
    }

    static TCliResult Keur(const TCase& ACase, bool AJson = true)
    {
        // Choosing by serial number keeps the case independent of keur's own choice of a
        // certificate, which the last test covers.
        std::vector<std::string> arguments{"keur", "--serienummer", FPki->Serials.at(ACase.Leaf)};
        arguments.insert(arguments.end(), ACase.Options.begin(), ACase.Options.end());
        if (AJson) {
            arguments.push_back("--json");
        }
        return RunCli(arguments);
    }

    // `openssl verify -x509_strict` on the chain the case gives keur: the
    // same anchors (the PKIoverheid roots, and the roots the case trusts),
    // the same intermediates (those its PKCS#12 brings, and with --online the
    // issuer published at the certificate's address).
    static bool OpenSslAcceptsChain(const TCase& ACase)
    {
        // Named after the leaf and emptied on opening, so a second row with the same leaf does not
        // inherit anchors. "forged" runs first with its forged root and then without it, and the
        // second run must not find that root here.
        const auto anchors = FPki->File(std::string(ACase.Leaf) + ".anchors.pem");
        // The G1 root from the build's data goes in beside the test roots. In the "forged" rows
        // openssl then also meets a root with the issuer's name whose key did not sign.
        std::string text = test::ReadTextFile(FPki->File("anchors.pem")) +
                           test::ReadTextFile(std::filesystem::path(KEURVINK_BUILD_DATA_DIR) / "keurvink" /
                                              "pkioverheid" / "staat-der-nederlanden-private-root-ca-g1.pem");
        for (const char* root : ACase.TrustedRoots) {
            text += test::ReadTextFile(FPki->File(std::string(root) + ".pem"));
        }
        std::ofstream(anchors) << text;
        std::vector<std::string> arguments{"openssl", "verify", "-x509_strict", "-CAfile", anchors.string()};
        const std::string cas = test::ReadTextFile(FPki->File(std::string(ACase.Leaf) + ".cas.pem"));
        // "--online" decides whether the published issuer counts: for "aia-only" the chain is
        // expected to fail without the option and to be complete with it.
        const bool online = std::find(ACase.Options.begin(), ACase.Options.end(), std::string("--online")) !=
                            ACase.Options.end();
        const auto untrusted = FPki->File(std::string(ACase.Leaf) + ".untrusted.pem");
        std::ofstream(untrusted) << cas
                                 << (online ? test::ReadTextFile(FPki->File(std::string(ACase.Leaf) + ".chain.pem"))
                                            : std::string());
        // The option is left out when there is nothing to put in the file, as for a leaf without
        // intermediates that is checked without "--online".
        if (!cas.empty() || online) {
            arguments.insert(arguments.end(), {"-untrusted", untrusted.string()});
        }
        // The certificate's own dates are the Validity check's, not the chain's.
        if (std::string(ACase.Leaf) == "expired" || std::string(ACase.Leaf) == "not-yet") {
            // This lifts the date checks for the whole chain, not for the leaf alone, which is why
            // it is given for these two leaves only.
            arguments.push_back("-no_check_time");
        }
        arguments.push_back(FPki->File(std::string(ACase.Leaf) + ".pem").string());
        // Any nonzero exit counts as not accepted, whether openssl rejected the chain or could not
        // read one of the files.
        return test::RunProgram(arguments).ExitCode == 0;
    }

    static std::unique_ptr<TKeuringPki> FPki;
};

std::unique_ptr<TKeuringPki> KeurCommandTest::FPki;

// Runs each row through Arrange and Keur, then compares the exit code, the Ready flag, all ten
// results and the chain verdict of openssl. A new kind of certificate needs a leaf from the script
// and a row here.
TEST_F(KeurCommandTest, EveryKindOfCertificateGetsTheVerdictDigipoortWouldGive)
{
    // "g4-good" runs with and without this setting: with it ServicesPolicy is "ok", without it a
    // "warning" that still leaves the certificate ready.
    const std::string g4Policy = "PKIoverheidDienstOids=2.16.528.1.1003.1.2.99.1\n";
    // The lists of all three issuers in the chain. With them Revocation is settled offline: "ok"
    // for "good" and "error" for "revoked".
    const std::vector<const char*> g1Crls = {"g1-issuing", "g1-domain", "g1-root"};
    // {.Leaf = "good"} alone expects exit 0, nine checks "ok" and Revocation "unknown". Where no
    // chain can be built because the issuer is not at hand, PkiOverheidRoot is "unknown";
    // "self-signed" gets "error" there, as its own certificate is already the end of the chain.
    const TCase cases[] = {
        {.Leaf = "good"},
        {.Leaf = "good", .Crls = g1Crls, .NotOk = {{"Revocation", "ok"}}},
        {.Leaf = "good", .Options = {"--online"}, .NotOk = {{"Revocation", "ok"}}},
        {.Leaf = "expiring", .NotOk = {{"Validity", "warning"}}},
        {.Leaf = "expired", .ExitCode = 1, .NotOk = {{"Validity", "error"}}},
        {.Leaf = "not-yet", .ExitCode = 1, .NotOk = {{"Validity", "error"}}},
        {.Leaf = "sha1-leaf", .ExitCode = 1, .NotOk = {{"SignatureAlgorithm", "error"}}},
        {.Leaf = "sha1-ca", .ExitCode = 1, .NotOk = {{"SignatureAlgorithm", "error"}}},
        {.Leaf = "rsa1024", .ExitCode = 1, .NotOk = {{"KeyLength", "error"}}},
        {.Leaf = "no-oin", .ExitCode = 1, .NotOk = {{"Oin", "error"}}},
        {.Leaf = "test-oin", .NotOk = {{"Oin", "warning"}}},
        {.Leaf = "org-id"},
        {.Leaf = "no-policy", .NotOk = {{"ServicesPolicy", "warning"}}},
        {.Leaf = "wrong-eku", .ExitCode = 1, .NotOk = {{"KeyUsage", "error"}}},
        {.Leaf = "ca-leaf", .ExitCode = 1, .NotOk = {{"KeyUsage", "error"}}},
        {.Leaf = "self-signed",
         .ExitCode = 1,
         .NotOk = {{"Chain", "error"}, {"PkiOverheidRoot", "error"}}},
        // A root with the name of the real G1 root, trusted by the user.
        {.Leaf = "forged", .TrustedRoots = {"forged-root"}, .ExitCode = 1, .NotOk = {{"PkiOverheidRoot", "error"}}},
        // The same without it: the real root's key did not sign, so no chain.
        {.Leaf = "forged", .ExitCode = 1, .NotOk = {{"Chain", "error"}, {"PkiOverheidRoot", "unknown"}}},
        {.Leaf = "other", .TrustedRoots = {"other-root"}, .ExitCode = 1, .NotOk = {{"PkiOverheidRoot", "error"}}},
        {.Leaf = "revoked", .Crls = g1Crls, .ExitCode = 1, .NotOk = {{"Revocation", "error"}}},
        {.Leaf = "revoked", .Options = {"--online"}, .ExitCode = 1, .NotOk = {{"Revocation", "error"}}},
        {.Leaf = "crl-down", .Options = {"--online"}},
        {.Leaf = "no-key", .Import = TImport::CertificateOnly, .ExitCode = 1, .NotOk = {{"PrivateKey", "error"}}},
        {.Leaf = "aia-only", .ExitCode = 1, .NotOk = {{"Chain", "error"}, {"PkiOverheidRoot", "unknown"}}},
        {.Leaf = "aia-only", .Options = {"--online"}, .NotOk = {{"Revocation", "ok"}}},
        {.Leaf = "g4-good", .Settings = g4Policy},
        {.Leaf = "g4-good", .NotOk = {{"ServicesPolicy", "warning"}}},
    };
    for (const TCase& c : cases) {
        // The same leaf occurs in several rows, so the label adds what sets them apart: "good",
        // "good with lists", "good --online".
        const std::string trace = std::string(c.Leaf) + (c.Options.empty() ? "" : " --online") +
                                  (c.Crls.empty() ? "" : " with lists") +
                                  (c.TrustedRoots.empty() ? "" : " trusting " + std::string(c.TrustedRoots[0]));
        SCOPED_TRACE(trace);
        Arrange(c);
        const TCliResult result = Keur(c);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Out << result.Err;
        // With exceptions turned off, output that is not JSON gives a discarded value, and the
        // assertion below can then show the text the tool did write.
        const auto json = nlohmann::json::parse(result.Out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << result.Out;
        // The tool writes a serial number as its DER octets, with the 00 in
        // front that a high first bit needs; openssl without it.
        std::string serial = json["Certificate"]["SerialNumber"];
        EXPECT_EQ(serial.substr(serial.starts_with("00") ? 2 : 0), FPki->Serials.at(c.Leaf));
        // The flag in the JSON and the exit code must tell the same story, so a script may rely on
        // either.
        EXPECT_EQ(json["Ready"], c.ExitCode == 0);
        // Fatal on a mismatch, because the loop and the openssl comparison index into this array.
        ASSERT_EQ(json["Checks"].size(), CheckNames.size());
        for (std::size_t i = 0; i < CheckNames.size(); ++i) {
            const auto& check = json["Checks"][i];
            EXPECT_EQ(check["Name"], CheckNames[i]);
            // NotOk overrides the default, also with "ok": the "good" row with lists names
            // {"Revocation", "ok"} because "unknown" would be expected otherwise.
            std::string expected = CheckNames[i] == "Revocation" ? "unknown" : "ok";
            if (const auto it = c.NotOk.find(CheckNames[i]); it != c.NotOk.end()) {
                expected = it->second;
            }
            EXPECT_EQ(check["Result"], expected) << CheckNames[i] << ": " << check["Detail"];
            EXPECT_FALSE(check["Detail"].get<std::string>().empty());
        }
        // Chain and PkiOverheidRoot are judged apart. For "forged" with its root trusted, openssl
        // and the Chain check both accept the chain, and only PkiOverheidRoot rejects it.
        EXPECT_EQ(OpenSslAcceptsChain(c), json["Checks"][2]["Result"] == "ok") << "openssl verify -x509_strict";
    }
}

// Checks the text for people rather than the JSON. The expected lines are starts, which leaves out
// parts such as the serial number, the expiry date and the port of the refused address.
TEST_F(KeurCommandTest, EachLineSaysWhatIsWrongAndWhatToDo)
{
    const struct {
        TCase Case;
        std::vector<std::string> Lines;  // lines of the output that begin so, in order
    } cases[] = {
        {{.Leaf = "expiring"},
         {"Certificaat: keurvink-bijna.example (serienummer ",
          "Privésleutel: in orde. ", "Geldigheid: waarschuwing. Het certificaat verloopt over 12 dagen (",
          "Keten: in orde. De keten is in orde: keurvink-bijna.example < Test Leverancier PKIoverheid Private Services "
          "CA - G1 < Test PKIoverheid Private Services CA - G1 < Test PKIoverheid Private Root CA - G1.",
          "PKIoverheid-root: in orde. ", "Servicesbeleid: in orde. ", "Gebruik: in orde. ",
          "OIN: in orde. OIN 00000003123456780000.", "Sleutellengte: in orde. Een RSA-sleutel van 2048 bits.",
          "Handtekeningalgoritme: in orde. ", "Intrekking: onbekend. ",
          "Resultaat: het certificaat is klaar voor Digipoort."}},
        {{.Leaf = "other", .TrustedRoots = {"other-root"}},
         {"Certificaat: ", "Privésleutel: in orde. ", "Geldigheid: in orde. ", "Keten: in orde. ",
          "PKIoverheid-root: fout. Het certificaat hoort niet bij PKIoverheid: het is uitgegeven door Ergens Anders "
          "Root CA onder de root Ergens Anders Root CA. Digipoort neemt alleen PKIoverheid-certificaten aan",
          "Servicesbeleid: ", "Gebruik: ", "OIN: ", "Sleutellengte: ", "Handtekeningalgoritme: ", "Intrekking: ",
          "Resultaat: het certificaat is niet klaar voor Digipoort (1 punt is fout)."}},
        {{.Leaf = "crl-down", .Options = {"--online"}},
         {"Certificaat: ", "Privésleutel: ", "Geldigheid: ", "Keten: ", "PKIoverheid-root: ", "Servicesbeleid: ",
          "Gebruik: ", "OIN: ", "Sleutellengte: ", "Handtekeningalgoritme: ",
          "Intrekking: onbekend. Geen geldige intrekkingslijst (CRL) bij de hand voor het certificaat. De lijst kon "
          "niet online worden opgehaald (De intrekkingslijst (CRL) van http://127.0.0.1:",
          "De intrekkingslijst (CRL) van http://127.0.0.1:", "Resultaat: het certificaat is klaar voor Digipoort."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case.Leaf);
        Arrange(c.Case);
        const TCliResult result = Keur(c.Case, false);
        const std::vector<std::string> lines = SplitLines(result.Out);
        // A heading, ten checks and a result make 12 lines. "crl-down" has 13, as the failed
        // download adds a line of its own after Intrekking. The sizes must match before both lists
        // are indexed below.
        ASSERT_EQ(lines.size(), c.Lines.size()) << result.Out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // substr stops at the end of a shorter line, so a line that breaks off early fails the
            // comparison instead of throwing.
            EXPECT_EQ(lines[i].substr(0, c.Lines[i].size()), c.Lines[i]);
        }
        // Verdicts go to standard output, even "fout"; the error output stays empty in these
        // cases, the failed download included.
        EXPECT_EQ(result.Err, "");
    }
}

TEST_F(KeurCommandTest, WithoutOptionsTheOnlyValidCertificateAndUsageAndInputErrors)
{
    const TCase good{.Leaf = "good"};
    // Also writes the "password" file that the import below reads, so it has to run first.
    Arrange(good);
    // The expired one beside it is not valid, so "good" is the only one.
    Import({FPki->File("expired.pfx").string(), "--wachtwoord-bestand", FPki->File("password").string()});
    // No serial number is given, so keur has to pick the certificate itself from the two in the
    // store.
    const TCliResult only = RunCli({"keur", "--json"});
    EXPECT_EQ(only.ExitCode, 0) << only.Err;
    EXPECT_EQ(nlohmann::json::parse(only.Out)["Certificate"]["IssuedTo"], "keurvink-goed.example");

    const struct {
        const char* Case;
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Err;  // its start
    } cases[] = {
        {"an unknown option", {"keur", "--snel"}, 2, ""},
        {"a file where none is taken", {"keur", "bestand.pem"}, 2, ""},
        {"no such serial number", {"keur", "--serienummer", "99"}, 1, "Geen certificaat met serienummer 99"},
        {"the collective certificate and a serial number", {"keur", "--verzamelcertificaat", "--serienummer", "1"}, 2,
         "--verzamelcertificaat gaat niet samen met --serienummer"},
    };
    // These run on the same store with its two certificates. Wrong usage gives exit 2, while a
    // well-formed request for a serial number that is not there gives 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TCliResult result = RunCli(c.Arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Out, "");
        // An empty expected start matches any text, so the two rows without a message are checked
        // on their exit code and empty output only.
        EXPECT_EQ(result.Err.substr(0, c.Err.size()), c.Err) << result.Err;
    }

    // The user's root file that cannot be read stops the check: exit 2, and why.
    test::WritePkiOverheidRoots("-----BEGIN CERTIFICATE-----\nkapot\n-----END CERTIFICATE-----\n");
    // The same store gave exit 0 above without options, so the 2 here comes from the root file
    // alone.
    const TCliResult broken = RunCli({"keur"});
    EXPECT_EQ(broken.ExitCode, 2);
    EXPECT_NE(broken.Err.find("pkioverheid-wortels.pem kan niet worden gelezen"), std::string::npos) << broken.Err;
}

}  // namespace
}  // namespace keurvink
