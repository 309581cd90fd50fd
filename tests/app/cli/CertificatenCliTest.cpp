// keurvink-cli certificaten, run as the user runs it, on a temporary data
// folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "OpenSslTool.h"
#include "Process.h"
#include "StoreDamage.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

class CertificatenCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("cli");
    }

    std::string File(const std::string& AName, const TBytes& AContent) const
    {
        WriteFileBytes(FFolder / AName, AContent);
        return (FFolder / AName).string();
    }

    std::string PasswordFile(const std::string& APassword)
    {
        return File("password-" + std::to_string(++FPasswordFiles), BytesOf(APassword + "\n"));
    }

    static test::TProgramResult Cli(std::vector<std::string> AArguments,
                                    const std::vector<std::string>& AEnvironment = {})
    {
        AArguments.insert(AArguments.begin(), {KEURVINK_CLI, "certificaten"});
        return test::RunProgram(AArguments, {}, AEnvironment);
    }

    std::filesystem::path FFolder;
    int FPasswordFiles = 0;
};

TEST_F(CertificatenCliTest, ALegacyPfxImportsAndItsKeySignsInAnotherProcess)
{
    const auto root = test::MakeRoot("PKIoverheid Test Root");
    const auto intermediate = test::MakeIntermediate("PKIoverheid Test Services CA", root);
    const auto leaf = test::MakeEndEntity("Aangifteservice BV", intermediate);
    test::TPkcs12Options legacy;
    legacy.Legacy = true;
    const std::string pfx = File("windows.pfx", test::OpenSslPkcs12(leaf, {&intermediate, &root}, legacy));

    const auto imported = Cli({"importeer", pfx, "--wachtwoord-bestand", PasswordFile("geheim 1")});
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    EXPECT_NE(imported.Out.find("Geïmporteerd in MY: Aangifteservice BV"), std::string::npos) << imported.Out;
    EXPECT_NE(imported.Out.find("met privésleutel"), std::string::npos);
    EXPECT_NE(imported.Out.find("Geïmporteerd in CA: PKIoverheid Test Services CA"), std::string::npos);
    EXPECT_NE(imported.Out.find("Niet geïmporteerd: PKIoverheid Test Root"), std::string::npos);

    // This test process is the new process: the key is found through the
    // certificate's key-provider information and signs.
    TclCertificateStore store;
    store.Open("MY");
    ASSERT_EQ(store.Items().Count(), 1);
    TclCertificate* certificate = store.Items()[0];
    EXPECT_EQ(certificate->FriendlyName(), "Mijn certificaat");
    const auto key = platform::AcquireCertificatePrivateKey(*certificate->Context(), platform::AcquireCompareKeyFlag);
    auto hash = platform::THash::Create(platform::CalgSha256);
    hash->HashData(BytesOf("aanleverRequest"));
    const TBytes signature = key.Provider->GetUserKey(key.KeySpec)->SignHash(*hash);
    platform::ImportPublicKeyInfo(platform::PublicKeyInfoDer(*certificate->Context()))->VerifySignature(*hash, signature);

    // Without the root among the trusted ones the chain is incomplete.
    const auto chain = Cli({"keten", "--serienummer", certificate->SerialNumber()});
    EXPECT_EQ(chain.ExitCode, 1);
    EXPECT_NE(chain.Out.find("1. PKIoverheid Test Services CA"), std::string::npos) << chain.Out;
    EXPECT_NE(chain.Out.find("2. Aangifteservice BV"), std::string::npos);
    // One verdict: the member whose issuer is missing says so, not "in orde".
    EXPECT_NE(chain.Out.find("1. PKIoverheid Test Services CA (serienummer"), std::string::npos);
    EXPECT_EQ(chain.Out.find("): in orde\n2."), std::string::npos) << chain.Out;
    EXPECT_NE(chain.Out.find("keten onvolledig"), std::string::npos);

    // The same file again conflicts with MY and changes nothing, not even the
    // root it would now trust.
    const auto before = test::StoresAndKeys();
    const auto again = Cli({"importeer", pfx, "--vertrouw-root", "--wachtwoord-bestand", PasswordFile("geheim 1")});
    EXPECT_EQ(again.ExitCode, 2);
    EXPECT_NE(again.Err.find("staat al in de store MY"), std::string::npos) << again.Err;
    EXPECT_EQ(test::StoresAndKeys(), before);

    // Once removed, it comes back with its root trusted, and the chain holds.
    ASSERT_EQ(Cli({"verwijder", "--serienummer", certificate->SerialNumber(), "--met-sleutel"}).ExitCode, 0);
    ASSERT_EQ(Cli({"importeer", pfx, "--vertrouw-root", "--wachtwoord-bestand", PasswordFile("geheim 1")}).ExitCode, 0);
    const auto trusted = Cli({"keten", "--serienummer", certificate->SerialNumber()});
    EXPECT_EQ(trusted.ExitCode, 0) << trusted.Out;
    EXPECT_NE(trusted.Out.find("1. PKIoverheid Test Root"), std::string::npos);
    EXPECT_NE(trusted.Out.find("de keten is in orde"), std::string::npos);
}

TEST_F(CertificatenCliTest, BadInputGivesItsErrorAndChangesNothing)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Leaf", root);
    const std::string pfx = File("good.pfx", test::OpenSslPkcs12(leaf, {}));
    TBytes damaged = ReadFileBytes(pfx);
    damaged.resize(damaged.size() * 2 / 3);
    std::string badSymbol = leaf.Pem();
    badSymbol[70] = '%';
    ASSERT_EQ(Cli({"importeer", File("root.cer", root.Der()), "--vertrouw-root"}).ExitCode, 0);
    const auto before = test::StoresAndKeys();

    struct TCase {
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"wrong password", {"importeer", pfx, "--wachtwoord-bestand", PasswordFile("fout")}, "wachtwoord van het PKCS#12-bestand is onjuist"},
        {"damaged PFX", {"importeer", File("damaged.pfx", damaged), "--wachtwoord-bestand", PasswordFile("geheim 1")}, "is geen certificaat"},
        {"character outside Base64", {"importeer", File("symbol.pem", BytesOf(badSymbol))}, "bevat PEM-tekst die niet te lezen is"},
        {"no END line", {"importeer", File("cut.pem", BytesOf(leaf.Pem().substr(0, 200)))}, "bevat PEM-tekst die niet te lezen is"},
        {"not a certificate", {"importeer", File("notes.txt", BytesOf("Dit is geen certificaat."))}, "is geen certificaat"},
        {"missing file", {"importeer", (FFolder / "missing.pfx").string()}, "kan niet worden gelezen"},
        {"endless file", {"importeer", "/dev/zero"}, "\"/dev/zero\" is groter dan 10 MB"},
        {"endless password file", {"importeer", pfx, "--wachtwoord-bestand", "/dev/zero"}, "langer dan 4 KB"},
        {"no password and no terminal", {"importeer", pfx}, "--wachtwoord-bestand"},
        {"password on the command line", {"importeer", pfx, "--wachtwoord", "geheim 1"}, "Onbekende optie: --wachtwoord"},
        {"file and password both on standard input", {"importeer", "-", "--wachtwoord-bestand", "-"}, "allebei van de standaardinvoer"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto result = Cli(testCase.Arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_NE(result.Err.find(testCase.Message), std::string::npos) << result.Err;
        EXPECT_EQ(test::StoresAndKeys(), before);
    }
    const auto endless = test::RunProgram({KEURVINK_CLI, "certificaten", "importeer", "-"}, "/dev/zero");
    EXPECT_EQ(endless.ExitCode, 2);
    EXPECT_NE(endless.Err.find("De standaardinvoer is groter dan 10 MB"), std::string::npos) << endless.Err;
    EXPECT_EQ(test::StoresAndKeys(), before);
    const auto absent = Cli({"verwijder", "--serienummer", "0A:1B"});
    EXPECT_EQ(absent.ExitCode, 1);
    EXPECT_EQ(absent.Out, "");
    EXPECT_EQ(absent.Err,
              "Geen certificaat met serienummer 0A:1B in de store MY. 'keurvink-cli certificaten lijst --store MY' "
              "toont ze.\n");
}

TEST_F(CertificatenCliTest, RevocationListsAreImportedWhereTheChainCheckFindsThem)
{
    const auto ca = test::OpenSslIssue(test::OpenSslCaSpec("Intrekkende CA", 40));
    const auto leaf = test::OpenSslIssue(test::OpenSslLeafSpec("Praktijk De Vink"), &ca);
    test::TOpenSslCrlOptions first;
    first.Number = 0x1000;
    test::TOpenSslCrlOptions second;
    second.Number = 0x1001;
    const std::string empty = File("leeg.crl", test::OpenSslCrl(ca, {}, first));
    const TBytes listing = test::OpenSslCrl(ca, {&leaf}, second);
    const std::string newer = File("nieuwer.pem", BytesOf(test::RunOrThrow(
                                                       {"openssl", "crl", "-inform", "DER", "-in", File("n.der", listing)})));
    ASSERT_EQ(Cli({"importeer", File("ca.cer", ca.Der()), "--vertrouw-root"}).ExitCode, 0);
    ASSERT_EQ(Cli({"importeer", File("leaf.cer", leaf.Der())}).ExitCode, 0);
    const std::string serial = HexOf(platform::SerialNumberDer(*platform::CreateCertificateContext(leaf.Der())));

    const auto added = Cli({"importeer", empty});
    EXPECT_EQ(added.ExitCode, 0) << added.Err;
    EXPECT_EQ(added.Out.rfind("Intrekkingslijst geïmporteerd: van Intrekkende CA, uitgegeven op ", 0), 0u) << added.Out;
    EXPECT_NE(added.Out.find(", 0 ingetrokken certificaten.\n"), std::string::npos) << added.Out;
    const auto valid = Cli({"keten", "--serienummer", serial, "--intrekking", "eind"});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Out;

    // The same list again changes nothing.
    const auto again = Cli({"importeer", empty});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_EQ(again.Out.rfind("Intrekkingslijst stond er al: van Intrekkende CA", 0), 0u) << again.Out;
    EXPECT_NE(again.Err.find("Niets geïmporteerd."), std::string::npos) << again.Err;

    const auto replaced = Cli({"importeer", newer});
    EXPECT_EQ(replaced.ExitCode, 0) << replaced.Err;
    EXPECT_EQ(replaced.Out.rfind("Intrekkingslijst geïmporteerd in plaats van een oudere: van Intrekkende CA", 0), 0u)
        << replaced.Out;
    EXPECT_NE(replaced.Out.find(", 1 ingetrokken certificaat.\n"), std::string::npos) << replaced.Out;
    const auto revoked = Cli({"keten", "--serienummer", serial, "--intrekking", "eind"});
    EXPECT_EQ(revoked.ExitCode, 1) << revoked.Out;
    EXPECT_NE(revoked.Out.find("Praktijk De Vink (serienummer " + serial + "): ingetrokken"), std::string::npos)
        << revoked.Out;

    const auto older = Cli({"importeer", empty});
    EXPECT_EQ(older.ExitCode, 1);
    EXPECT_EQ(older.Out.rfind("Niet geïmporteerd: er is al een nieuwere intrekkingslijst van Intrekkende CA", 0), 0u)
        << older.Out;

    // A list cut short is refused, and nothing changes.
    const TBytes cut(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(listing.size() / 2));
    const std::string damaged =
        "-----BEGIN X509 CRL-----\n" + Base64Encode(cut, TBase64Lines::Lf76) + "\n-----END X509 CRL-----\n";
    const auto refused = Cli({"importeer", File("beschadigd.pem", BytesOf(damaged))});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_NE(refused.Err.find("bevat een intrekkingslijst die niet te lezen is"), std::string::npos) << refused.Err;
    EXPECT_EQ(Cli({"keten", "--serienummer", serial, "--intrekking", "eind"}).ExitCode, 1);
}

TEST_F(CertificatenCliTest, PemFilesAreTakenAsTheOpensslToolTakesThem)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Pem Leaf", root);
    const std::string pem = File("leaf.pem", BytesOf(leaf.Pem()));
    std::string crLf;
    for (const char c : leaf.Pem()) {
        crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const struct {
        const char* Name;
        std::string Content;
        std::vector<std::string> OpenSslReads;  // the openssl tool takes the same file
    } cases[] = {
        {"empty line after the footer", leaf.Pem() + "\n", {"x509", "-noout", "-in"}},
        {"comment line before the header", "# Pem Leaf, van de helpdesk\n" + leaf.Pem(), {"x509", "-noout", "-in"}},
        {"CR LF line ends, blank lines after", crLf + "\r\n\r\n", {"x509", "-noout", "-in"}},
        {"the printed form before the block", test::RunOrThrow({"openssl", "x509", "-text", "-in", pem}),
         {"x509", "-noout", "-in"}},
        {"the private key beside it", leaf.KeyPem() + leaf.Pem(), {"x509", "-noout", "-in"}},
        {"PKCS#7 in PEM form", test::RunOrThrow({"openssl", "crl2pkcs7", "-nocrl", "-certfile", pem}),
         {"pkcs7", "-print_certs", "-noout", "-in"}},
    };
    // What the import put in MY, taken out again for the next case.
    auto takeImported = [] {
        TclCertificateStore store;
        store.Open("MY");
        if (store.Items().Count() != 1) {
            return TBytes();
        }
        TBytes der = store.Items()[0]->Context()->Encoded();
        store.Uninstall(store.Items()[0]);
        return der;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = File("case.pem", BytesOf(c.Content));
        std::vector<std::string> openssl = {"openssl"};
        openssl.insert(openssl.end(), c.OpenSslReads.begin(), c.OpenSslReads.end());
        openssl.push_back(file);
        ASSERT_EQ(test::RunProgram(openssl).ExitCode, 0);

        const auto imported = Cli({"importeer", file});
        EXPECT_EQ(imported.ExitCode, 0) << imported.Err;
        EXPECT_NE(imported.Out.find("Geïmporteerd in MY: Pem Leaf"), std::string::npos) << imported.Out;
        EXPECT_EQ(takeImported(), leaf.Der());
        // The same through a pipe.
        const auto piped = test::RunProgram({KEURVINK_CLI, "certificaten", "importeer", "-"}, file);
        EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
        EXPECT_EQ(takeImported(), leaf.Der());
    }
}

TEST_F(CertificatenCliTest, CertificatesAreListedExportedAndRemoved)
{
    const auto root = test::MakeRoot("Root");
    const auto intermediate = test::MakeIntermediate("Tussen CA", root);
    const auto leaf = test::MakeEndEntity("Leaf", intermediate);
    const std::string bundle = File("bundle.pem", BytesOf(leaf.Pem() + intermediate.Pem()));
    const auto imported = Cli({"importeer", bundle});
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    // The outcome on standard output, the warning on standard error.
    EXPECT_NE(imported.Out.find("Geïmporteerd in MY"), std::string::npos) << imported.Out;
    EXPECT_NE(imported.Err.find("geen privésleutel"), std::string::npos) << imported.Err;

    TclCertificateStore store;
    store.Open("MY");
    ASSERT_EQ(store.Items().Count(), 1);
    const std::string serial = store.Items()[0]->SerialNumber();
    const auto listed = Cli({"lijst", "--json"});
    EXPECT_NE(listed.Out.find("\"SerialNumber\": \"" + serial + "\""), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("\"HasPrivateKey\": false"), std::string::npos);
    const auto ca = Cli({"lijst", "--store", "CA"});
    EXPECT_NE(ca.Out.find("Store CA (huidige gebruiker): 1 certificaat"), std::string::npos) << ca.Out;
    EXPECT_NE(ca.Out.find("Uitgegeven aan:    Tussen CA"), std::string::npos);

    const std::string der = (FFolder / "out.cer").string();
    ASSERT_EQ(Cli({"exporteer", "--serienummer", serial, "--der", der}).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(der), leaf.Der());
    const std::string pem = (FFolder / "out.pem").string();
    ASSERT_EQ(Cli({"exporteer", "--serienummer", serial, "--pem", pem}).ExitCode, 0);
    EXPECT_EQ(test::RunOrThrow({"openssl", "x509", "-in", pem}), leaf.Pem());
    // "-" is standard output: the same bytes as the file, the message on
    // standard error.
    for (const auto& [form, file] : {std::pair{"--der", der}, std::pair{"--pem", pem}}) {
        SCOPED_TRACE(form);
        const auto out = Cli({"exporteer", "--serienummer", serial, form, "-"});
        EXPECT_EQ(out.ExitCode, 0) << out.Err;
        EXPECT_EQ(BytesOf(out.Out), ReadFileBytes(file));
        EXPECT_EQ(out.Err, "Geëxporteerd naar de standaarduitvoer: Leaf (serienummer " + serial + ").\n");
    }
    const auto full = test::RunProgram(
        {"bash", "-c", R"("$CLI" certificaten exporteer --serienummer "$S" --pem - > /dev/full)"}, {},
        {"CLI=" + std::string(KEURVINK_CLI), "S=" + serial});
    EXPECT_EQ(full.ExitCode, 2);
    EXPECT_NE(full.Err.find("De uitvoer naar de standaarduitvoer kan niet worden geschreven"), std::string::npos)
        << full.Err;
    const std::string pfx = (FFolder / "out.pfx").string();
    const auto exported = Cli({"exporteer", "--serienummer", serial, "--pfx", "--met-keten", "--wachtwoord-bestand",
                               PasswordFile("nieuw"), pfx});
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    EXPECT_NE(exported.Err.find("alleen het certificaat"), std::string::npos) << exported.Err;
    const std::string dump = test::RunOrThrow({"openssl", "pkcs12", "-in", pfx, "-passin", "pass:nieuw", "-nokeys"});
    EXPECT_NE(dump.find(leaf.Pem()), std::string::npos);
    EXPECT_NE(dump.find(intermediate.Pem()), std::string::npos);

    EXPECT_EQ(Cli({"verwijder", "--serienummer", serial}).ExitCode, 0);
    EXPECT_EQ(Cli({"exporteer", "--serienummer", serial, "--der", der}).ExitCode, 1);
    EXPECT_EQ(Cli({"exporteer", "--serienummer", serial, der}).ExitCode, 2);
}

TEST_F(CertificatenCliTest, PasswordsAndFilesComeFromPipesProcessSubstitutionOrStandardInput)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Piped Leaf", root);
    const std::string pfx = File("leaf.pfx", test::OpenSslPkcs12(leaf, {}));
    const std::vector<std::string> environment = {"CLI=" + std::string(KEURVINK_CLI), "PFX=" + pfx};
    for (const char* command : {
             R"(printf 'geheim 1\nnext line\n' | "$CLI" certificaten importeer "$PFX" --wachtwoord-bestand -)",
             R"(printf 'geheim 1\n' | "$CLI" certificaten importeer "$PFX" --wachtwoord-bestand /dev/stdin)",
             R"("$CLI" certificaten importeer "$PFX" --wachtwoord-bestand <(printf 'geheim 1'))",
             R"(cat "$PFX" | "$CLI" certificaten importeer - --wachtwoord-bestand <(printf 'geheim 1\n'))",
         }) {
        SCOPED_TRACE(command);
        const auto imported = test::RunProgram({"bash", "-c", command}, {}, environment);
        EXPECT_EQ(imported.ExitCode, 0) << imported.Err;
        EXPECT_NE(imported.Out.find("Geïmporteerd in MY: Piped Leaf"), std::string::npos) << imported.Out;
        EXPECT_NE(imported.Out.find("met privésleutel"), std::string::npos);
        TclCertificateStore store;
        store.Open("MY");
        ASSERT_EQ(store.Items().Count(), 1);
        ASSERT_EQ(Cli({"verwijder", "--serienummer", store.Items()[0]->SerialNumber(), "--met-sleutel"}).ExitCode, 0);
    }

    // The password in through a pipe, the PKCS#12 file out through another,
    // into the openssl tool.
    ASSERT_EQ(Cli({"importeer", pfx, "--wachtwoord-bestand", PasswordFile("geheim 1")}).ExitCode, 0);
    TclCertificateStore store;
    store.Open("MY");
    const auto exported = test::RunProgram(
        {"bash", "-c",
         R"(set -o pipefail; printf 'nieuw\n' | "$CLI" certificaten exporteer --serienummer "$S" --pfx )"
         R"(--wachtwoord-bestand - - | openssl pkcs12 -passin pass:nieuw -nodes)"},
        {}, {"CLI=" + std::string(KEURVINK_CLI), "S=" + store.Items()[0]->SerialNumber()});
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    EXPECT_NE(exported.Out.find(leaf.Pem()), std::string::npos) << exported.Out;
    EXPECT_NE(exported.Out.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
}

TEST_F(CertificatenCliTest, ExportsWriteNewFilesForTheOwnerOnlyAndRefuseALink)
{
    const auto root = test::MakeRoot("Root");
    ASSERT_EQ(Cli({"importeer", File("leaf.pfx", test::OpenSslPkcs12(test::MakeEndEntity("Leaf", root), {})),
                   "--wachtwoord-bestand", PasswordFile("geheim 1")})
                  .ExitCode,
              0);
    TclCertificateStore store;
    store.Open("MY");
    const std::string serial = store.Items()[0]->SerialNumber();
    const auto target = FFolder / "not-mine.txt";
    WriteFileBytes(target, BytesOf("not mine"));
    const auto link = FFolder / "link.out";
    std::filesystem::create_symlink(target, link);

    for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
             {"--der"}, {"--pem"}, {"--pfx", "--wachtwoord-bestand", PasswordFile("pw")}}) {
        SCOPED_TRACE(form[0]);
        auto exportTo = [&](const std::filesystem::path& AFile) {
            std::vector<std::string> arguments = {"exporteer", "--serienummer", serial};
            arguments.insert(arguments.end(), form.begin(), form.end());
            arguments.push_back(AFile.string());
            return Cli(arguments);
        };
        const auto file = FFolder / (form[0].substr(2) + ".out");
        WriteFileBytes(file, TBytes(20000, 'x'));
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        const auto exported = exportTo(file);
        ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
        EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
        EXPECT_LT(std::filesystem::file_size(file), 20000u);

        const auto refused = exportTo(link);
        EXPECT_EQ(refused.ExitCode, 2);
        EXPECT_NE(refused.Err.find("symbolic link"), std::string::npos) << refused.Err;
        EXPECT_EQ(ReadFileBytes(target), BytesOf("not mine"));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

TEST_F(CertificatenCliTest, ListNamesADamagedEntryAndACertificateThatMayBeUsedForNothing)
{
    const auto root = test::MakeRoot("Root");
    const auto damaged = test::MakeEndEntity("Beschadigd", root);
    test::TCertSpec clientOnly;
    clientOnly.Subject = {{"CN", "Nergens voor"}};
    clientOnly.ExtendedKeyUsages = {"clientAuth"};
    const auto context = test::AddToStore(test::MakeCertificate(clientOnly, &root));
    // The usage property names only a use that the extension does not permit.
    platform::SetEnhancedKeyUsage(*context, {"1.3.6.1.5.5.7.3.1"});
    test::AddToStore(damaged);
    test::DamageStoredCertificate(damaged.Der());

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        const auto listed = json ? Cli({"lijst", "--json"}) : Cli({"lijst"});
        EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
        // The other certificate is listed; the damaged one is named on standard error.
        EXPECT_NE(listed.Out.find("Nergens voor"), std::string::npos) << listed.Out;
        EXPECT_EQ(listed.Out.find("Beschadigd"), std::string::npos) << listed.Out;
        EXPECT_EQ(listed.Err.rfind("Een certificaat in de store MY (huidige gebruiker) is beschadigd en kan niet "
                                   "worden gelezen; het is overgeslagen",
                                   0),
                  0u)
            << listed.Err;
        EXPECT_NE(listed.Err.find(" of the store \"MY\" in \""), std::string::npos) << listed.Err;
        if (json) {
            EXPECT_NE(listed.Out.find("\"Usage\": \"\", \"NoUsage\": true"), std::string::npos) << listed.Out;
        } else {
            EXPECT_NE(listed.Out.find("1 certificaat"), std::string::npos) << listed.Out;
        }
    }
}

TEST_F(CertificatenCliTest, MachineStoresLiveInTheirOwnFolder)
{
    const auto machine = test::NewTestFolder("machine");
    test::WriteSettings("LocalMachineDataDir=" + (machine / "keurvink").string() + "\n");
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Machine Leaf", root);
    const auto imported = Cli({"importeer", File("leaf.pfx", test::OpenSslPkcs12(leaf, {})), "--machine",
                               "--wachtwoord-bestand", PasswordFile("geheim 1")});
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    EXPECT_NE(Cli({"lijst", "--machine"}).Out.find("Privésleutel:      aanwezig en bruikbaar, exporteerbaar"), std::string::npos);
    EXPECT_NE(Cli({"lijst"}).Out.find("0 certificaten"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(machine / "keurvink" / "store.db"));
}

// Reads from the terminal's master side until the text shows up or the
// program goes quiet.
std::string ReadUntil(int AMaster, const std::string& AText)
{
    std::string seen;
    char buffer[256];
    while (seen.find(AText) == std::string::npos) {
        pollfd poller{AMaster, POLLIN, 0};
        if (::poll(&poller, 1, 10000) <= 0) {
            break;
        }
        const ssize_t n = ::read(AMaster, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// Reads from the terminal's master side until the program has closed the
// terminal (true) or has gone quiet for a minute (false): far longer than
// a busy machine needs, so only a program that waits for nothing is stopped.
bool ReadToEnd(int AMaster, std::string& ASeen)
{
    char buffer[256];
    for (;;) {
        pollfd poller{AMaster, POLLIN, 0};
        if (::poll(&poller, 1, 60000) <= 0) {
            return false;
        }
        const ssize_t n = ::read(AMaster, buffer, sizeof buffer);
        if (n <= 0) {
            return true;  // EIO: no process holds the terminal any more
        }
        ASeen.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST_F(CertificatenCliTest, TheSystemsAnchorsAreFoundInItsHashedFolderAndInItsBundle)
{
    const auto root = test::MakeRoot("System Test Root");
    const auto namesake = test::MakeRoot("System Test Root");  // the same name, another key
    const auto other = test::MakeRoot("Other System Root");
    const auto intermediate = test::MakeIntermediate("System Test CA", root);
    const auto leaf = test::MakeEndEntity("System Test Leaf", intermediate);
    ASSERT_EQ(Cli({"importeer", File("leaf.pem", BytesOf(leaf.Pem()))}).ExitCode, 0);
    ASSERT_EQ(Cli({"importeer", File("ca.pem", BytesOf(intermediate.Pem()))}).ExitCode, 0);
    const TBytes leafDer = leaf.Der();
    const std::string serial = TclCertificate(leafDer.data(), static_cast<int>(leafDer.size())).SerialNumber();

    // A folder hashed by openssl, holding the namesake beside the root, so
    // that the root is the second file of its name's hash.
    auto hashedFolder = [&](const std::string& AName, const std::vector<const test::TTestCertificate*>& AAnchors) {
        const std::filesystem::path folder = FFolder / AName;
        std::filesystem::create_directory(folder);
        for (std::size_t i = 0; i < AAnchors.size(); ++i) {
            WriteFileBytes(folder / ("anchor" + std::to_string(i) + ".pem"), BytesOf(AAnchors[i]->Pem()));
        }
        test::RunOrThrow({"openssl", "rehash", folder.string()});
        return folder.string();
    };
    const std::string withRoot = hashedFolder("with-root", {&other, &namesake, &root});
    const std::string withoutRoot = hashedFolder("without-root", {&other, &namesake});
    const std::string bundleWithRoot = File("with-root.pem", BytesOf(other.Pem() + namesake.Pem() + root.Pem()));
    const std::string bundleWithoutRoot = File("without-root.pem", BytesOf(other.Pem() + namesake.Pem()));

    struct TCase {
        const char* Name;
        std::string Folder;
        std::string Bundle;
        bool InOrder;
    };
    for (const auto& c : std::vector<TCase>{{"in the folder", withRoot, bundleWithoutRoot, true},
                                            {"in the bundle", withoutRoot, bundleWithRoot, true},
                                            {"in neither", withoutRoot, bundleWithoutRoot, false}}) {
        SCOPED_TRACE(c.Name);
        const auto chain = Cli({"keten", "--serienummer", serial},
                               {"SSL_CERT_DIR=" + c.Folder, "SSL_CERT_FILE=" + c.Bundle});
        EXPECT_EQ(chain.ExitCode, c.InOrder ? 0 : 1) << chain.Out << chain.Err;
        EXPECT_EQ(chain.Out.find("1. System Test Root") != std::string::npos, c.InOrder) << chain.Out;
    }
}

TEST_F(CertificatenCliTest, ThePasswordIsAskedOnTheTerminalWithoutEcho)
{
    const auto root = test::MakeRoot("Root");
    const std::string pfx = File("leaf.pfx", test::OpenSslPkcs12(test::MakeEndEntity("Terminal Leaf", root), {}));
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(KEURVINK_CLI, KEURVINK_CLI, "certificaten", "importeer", pfx.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string prompt = ReadUntil(master, ": ");
    EXPECT_NE(prompt.find("Wachtwoord van leaf.pfx"), std::string::npos) << prompt;
    const std::string typed = "geheim 1\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The terminal is closed when the program ends. One that prints its
    // result and then waits is stopped and fails, rather than holding up the
    // suite.
    std::string rest;
    const bool ended = ReadToEnd(master, rest);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    EXPECT_TRUE(ended) << "still running after its output went quiet: " << rest;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << ": " << rest;
    EXPECT_EQ(rest.find("geheim"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Geïmporteerd in MY: Terminal Leaf"), std::string::npos) << rest;
}

}  // namespace
}  // namespace keurvink
