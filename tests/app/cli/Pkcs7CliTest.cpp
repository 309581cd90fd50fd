// keurvink-cli pkcs7, run as the user runs it, against `openssl cms` on the
// other side of each message.
#include <gtest/gtest.h>

#include "OpenSslTool.h"
#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clCertificate.h"

namespace keurvink {
namespace {

using namespace std::string_literals;

// The s suffix keeps the zero byte: the literal is 26 bytes long, but read as a plain C string it
// would stop after 18. The bare \n, the zero and the 0xff show up any step that treats the message
// as text.
const std::string Content = "Aangifte\r\nregel 2\n\x00\xff einde"s;

// Our own certificate (with its key in the store) and another party's.
const test::TMessagePki& Pki()
{
    return test::MessagePki();
}

// Every test gets its own instance, so SetUp gives each one a new folder and its own start state.
class Pkcs7CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data home is renewed before the certificate goes into the store, so the store is
        // filled in the place the test will use.
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("pkcs7");
        // Only the signer goes into the store with its key. The root and the other party exist
        // just as files, and the untrusted chain and the message that is not for us depend on
        // that.
        test::AddToStoreWithKey(Pki().Signer);
        File("content.bin", Content);
        File("root.pem", Pki().Root.Pem());
        File("own.pem", Pki().Signer.Pem());
        File("own.key", Pki().Signer.KeyPem());
        File("other.pem", Pki().Other1.Pem());
        File("other.key", Pki().Other1.KeyPem());
    }

    // Returns the full path, so a file can be written and named in one go. FFolder must be set
    // first.
    std::string File(const std::string& AName, const std::string& AContent) const
    {
        WriteFileBytes(FFolder / AName, BytesOf(AContent));
        return Path(AName);
    }
    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }
    std::string Read(const std::string& AName) const { return StringOfBytes(ReadFileBytes(FFolder / AName)); }

    // keurvink-cli pkcs7 with the arguments; standard input from AInput.
    static test::TProgramResult Cli(std::vector<std::string> AArguments, const std::string& AInput = {})
    {
        // The vector is a copy, so the program and its command can be put in front without
        // touching the caller's list. AInput is the path of a file to feed in, not the input text
        // itself.
        AArguments.insert(AArguments.begin(), {KEURVINK_CLI, "pkcs7"});
        return test::RunProgram(AArguments, AInput);
    }

    // `openssl cms`, which must succeed; its output.
    std::string OpenSsl(const std::vector<std::string>& AArguments)
    {
        // Every call uses the same openssl.out. The result is handed back as a string, so a later
        // call does not disturb it.
        return StringOfBytes(test::OpenSslCmsTo(FFolder / "openssl.out", AArguments));
    }

    std::filesystem::path FFolder;
};

TEST_F(Pkcs7CliTest, WhatItSignsVerifiesInOpenSslInBothForms)
{
    // Enclosed, DER, from standard input to standard output.
    const auto enclosed = Cli({"onderteken", "-"}, Path("content.bin"));
    // An ASSERT, because the steps below need this output; going on without it would only add
    // misleading failures.
    ASSERT_EQ(enclosed.ExitCode, 0) << enclosed.Err;
    File("enclosed.der", enclosed.Out);
    // OpenSSL gets the root but no signer certificate, so this also shows that the message carries
    // the signer's certificate by default.
    EXPECT_EQ(OpenSsl({"-verify", "-binary", "-inform", "DER", "-in", Path("enclosed.der"), "-CAfile",
                       Path("root.pem")}),
              Content);

    // Detached, PEM, into a file.
    const auto detached = Cli({"onderteken", Path("content.bin"), "--los", "--pem", "--uitvoer", Path("sig.pem")});
    ASSERT_EQ(detached.ExitCode, 0) << detached.Err;
    // rfind with position 0 looks at the start only, so this means "begins with", CRLF line end
    // included.
    EXPECT_EQ(Read("sig.pem").rfind("-----BEGIN PKCS7-----\r\n", 0), 0u);
    EXPECT_EQ(OpenSsl({"-verify", "-binary", "-inform", "PEM", "-in", Path("sig.pem"), "-content",
                       Path("content.bin"), "-CAfile", Path("root.pem")}),
              Content);
    // And our own check reads the PEM form back with the content.
    const auto checked = Cli({"controleer", Path("sig.pem"), "--inhoud", Path("content.bin")});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Err;
    // With detached content there is nothing to hand back, so standard output stays empty.
    EXPECT_EQ(checked.Out, "");
}

TEST_F(Pkcs7CliTest, ItChecksWhatOpenSslSignsWithTheChainOnRequest)
{
    // -nodetach encloses the content, and -keyid names the signer by key identifier instead of
    // issuer and serial number. Without -binary OpenSSL would turn the bare \n into \r\n and the
    // comparison with Content would fail.
    File("signed.der", OpenSsl({"-sign", "-binary", "-nodetach", "-outform", "DER", "-in", Path("content.bin"),
                                "-signer", Path("other.pem"), "-inkey", Path("other.key"), "-keyid"}));
    const auto checked = Cli({"controleer", Path("signed.der")});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Err;
    EXPECT_EQ(checked.Out, Content);
    // The signer is reported on standard error, which leaves standard output byte for byte equal
    // to the content.
    EXPECT_NE(checked.Err.find("Ontvanger Een"), std::string::npos) << checked.Err;

    // The root is not trusted yet.
    const auto untrusted = Cli({"controleer", Path("signed.der"), "--keten", "--uitvoer", Path("untrusted.bin")});
    EXPECT_EQ(untrusted.ExitCode, 1);
    EXPECT_NE(untrusted.Err.find("De keten van vertrouwen is niet in orde"), std::string::npos) << untrusted.Err;
    // A failed chain check must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(FFolder / "untrusted.bin"));
    // This has to come after the untrusted run: the same message and options now pass, and only
    // the store has changed.
    test::AddToStore(Pki().Root, "ROOT");
    const auto trusted = Cli({"controleer", Path("signed.der"), "--keten", "--uitvoer", Path("trusted.bin")});
    EXPECT_EQ(trusted.ExitCode, 0) << trusted.Err;
    EXPECT_EQ(Read("trusted.bin"), Content);

    // Checked against our own certificate, the other's signature fails.
    const auto own = Cli({"controleer", Path("signed.der"), "--certificaat", Path("own.pem")});
    EXPECT_EQ(own.ExitCode, 1);
    EXPECT_NE(own.Err.find("De handtekening klopt niet"), std::string::npos) << own.Err;
    // Content whose signature fails is not passed on.
    EXPECT_EQ(own.Out, "");
}

TEST_F(Pkcs7CliTest, AChangedByteFailsTheCheck)
{
    // No -nodetach here, so the signature is detached and the content has to be supplied
    // separately.
    File("sig.der", OpenSsl({"-sign", "-binary", "-outform", "DER", "-in", Path("content.bin"), "-signer",
                             Path("own.pem"), "-inkey", Path("own.key")}));
    std::string changed = Content;
    // Flips one bit: the g of "Aangifte" (0x67) becomes G (0x47), and the length stays the same.
    changed[3] ^= 0x20;
    File("changed.bin", changed);
    const auto result = Cli({"controleer", Path("sig.der"), "--inhoud", Path("changed.bin")});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find("De handtekening klopt niet"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("0x80090006"), std::string::npos) << result.Err;
    // Without the content the detached signature cannot be checked.
    const auto noContent = Cli({"controleer", Path("sig.der")});
    // Exit code 2 rather than 1: the check could not be made, which differs from a signature that
    // was checked and found wrong.
    EXPECT_EQ(noContent.ExitCode, 2);
    EXPECT_NE(noContent.Err.find("--inhoud"), std::string::npos) << noContent.Err;
}

TEST_F(Pkcs7CliTest, WhatItEncryptsOpensInOpenSslForEveryRecipient)
{
    // For ourselves (named by serial number) and the other party, with OAEP, in PEM.
    const TBytes own = Pki().Signer.Der();
    // The serial number comes from the class itself, so the argument has the notation that class
    // produces.
    const std::string serial = TclCertificate(own.data(), static_cast<int>(own.size())).SerialNumber();
    const auto both = Cli({"versleutel", Path("content.bin"), "--serienummer", serial, "--certificaat",
                           Path("other.pem"), "--oaep", "--pem", "--uitvoer", Path("both.pem")});
    ASSERT_EQ(both.ExitCode, 0) << both.Err;
    // Each party opens the same file with its own key, so a message made for just one of them
    // fails here.
    for (const std::string party : {"own", "other"}) {
        SCOPED_TRACE(party);
        EXPECT_EQ(OpenSsl({"-decrypt", "-binary", "-inform", "PEM", "-in", Path("both.pem"), "-recip",
                           Path(party + ".pem"), "-inkey", Path(party + ".key")}),
                  Content);
    }
    // No key is named; it has to be found through the store that SetUp filled.
    const auto opened = Cli({"ontsleutel", Path("both.pem")});
    EXPECT_EQ(opened.ExitCode, 0) << opened.Err;
    EXPECT_EQ(opened.Out, Content);

    // Only for the other party: our own key does not open it.
    const auto other = Cli({"versleutel", Path("content.bin"), "--certificaat", Path("other.pem"), "--uitvoer",
                            Path("other.der")});
    ASSERT_EQ(other.ExitCode, 0) << other.Err;
    // Shows first that the message is sound, so the refusal below is due to the recipient and not
    // to a broken file.
    EXPECT_EQ(OpenSsl({"-decrypt", "-binary", "-inform", "DER", "-in", Path("other.der"), "-recip",
                       Path("other.pem"), "-inkey", Path("other.key")}),
              Content);
    const auto notOurs = Cli({"ontsleutel", Path("other.der")});
    EXPECT_EQ(notOurs.ExitCode, 1);
    EXPECT_NE(notOurs.Err.find("niet versleuteld voor een certificaat van u"), std::string::npos) << notOurs.Err;
}

TEST_F(Pkcs7CliTest, ItDecryptsWhatOpenSslEncrypts)
{
    // Our certificate is the second recipient, so decrypting must look beyond the first one.
    File("for-us.der", OpenSsl({"-encrypt", "-binary", "-outform", "DER", "-aes-256-gcm", "-in", Path("content.bin"),
                                Path("other.pem"), Path("own.pem")}));
    const auto result = Cli({"ontsleutel", "-", "--uitvoer", Path("plain.bin")}, Path("for-us.der"));
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Read("plain.bin"), Content);
    // The mask keeps the nine permission bits, which must be exactly 0600: decrypted content is
    // for its owner alone, and 0644 would fail.
    EXPECT_EQ(std::filesystem::status(FFolder / "plain.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Pkcs7CliTest, UsageMistakesAreRefused)
{
    EXPECT_EQ(Cli({"--help"}).ExitCode, 0);
    EXPECT_EQ(Cli({"onderteken", "--help"}).ExitCode, 0);
    // The first list spells out its type so that the compiler can deduce the others. The cases
    // include an unknown command, a missing input, refused algorithms, standard input asked for
    // twice and options that exclude each other.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"teken"}, {"onderteken"}, {"onderteken", Path("content.bin"), "--hash", "md5"},
          {"versleutel", Path("content.bin"), "--versleuteling", "rc4"},
          {"controleer", "-", "--inhoud", "-"},
          {"onderteken", Path("content.bin"), "--geen-certificaat", "--certificaat", Path("other.pem")},
          {"ontsleutel", Path("content.bin"), "--uitgever", "Berichten Root"}}) {
        const auto result = Cli(arguments);
        EXPECT_EQ(result.ExitCode, 2) << arguments.front() << ": " << result.Err;
        EXPECT_FALSE(result.Err.empty());
    }
    // The arguments are in order here, but the file is no message; that too gives 2, not the 1 of
    // a message that cannot be opened.
    const auto notAMessage = Cli({"ontsleutel", Path("content.bin")});
    EXPECT_EQ(notAMessage.ExitCode, 2);
    EXPECT_NE(notAMessage.Err.find("geen PKCS#7-bericht"), std::string::npos) << notAMessage.Err;
}

}  // namespace
}  // namespace keurvink
