// PKCS#7 messages of a certificate against `openssl cms`, an independent
// maker and reader: what we sign and encrypt opens there, and what it signs
// and encrypts opens here.
#include <gtest/gtest.h>

#include "ErrorCode.h"
#include "OpenSslTool.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink {
namespace {

namespace code = platform::code;
using test::ErrorCodeOf;

// Bytes that a text-mode step anywhere would change: line ends of every
// kind, a zero byte, bytes above 0x7F.
const TBytes Content = [] {
    TBytes bytes = BytesOf("Aangifte omzetbelasting\r\nregel 2\nregel 3\r");
    for (int i = 0; i < 3000; ++i) {
        // The cast keeps the low eight bits: i = 0 gives the zero byte, i = 5 gives 155, and i = 9
        // gives 279 + 1 = 280, stored as 24. With the 41 bytes of text the content is 3041 bytes,
        // one more than 190 blocks of 16. The damaged-padding test depends on that remainder.
        bytes.push_back(static_cast<std::uint8_t>(i * 31 + i / 7));
    }
    return bytes;
}();

// One root, our signer and three others.
const test::TMessagePki& Pki()
{
    // Tests keep pointers to members of this object, so it has to be the same object on every call
    // and outlive them.
    return test::MessagePki();
}

// Gives each test an empty data home with one certificate and its key in MY, a folder for the
// files exchanged with openssl, and the content written there as content.bin. The helpers turn
// messages and PEM texts into files and return their paths, ready to be used as command arguments.
class CertificateMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("cms");
        // The signer has to be stored after the data home is replaced and before Reopen, which
        // looks it up by name.
        test::AddToStoreWithKey(Pki().Signer);
        Reopen();
        WriteFileBytes(FFolder / "content.bin", Content);
    }

    // Loads MY again, after a test added to it.
    void Reopen()
    {
        FStore.Open("MY");
        // Looked up again after each Open so that it refers to the list just loaded. A test that
        // adds certificates has to call Reopen before it uses FStore to find them.
        FCertificate = FStore.CertificateByIssuedTo("Ondertekenaar");
    }

    // A file of the test's folder with this content; its path.
    std::string File(const std::string& AName, TByteSpan ABytes) const
    {
        // Loops reuse names such as ours.der, so a message has to be read by openssl before the
        // next one is written under the same name.
        WriteFileBytes(FFolder / AName, ABytes);
        return Path(AName);
    }
    std::string Pem(const std::string& AName, const std::string& AText) const { return File(AName, BytesOf(AText)); }
    // Only builds the path. The file has to exist already, as content.bin does after SetUp, or be
    // one that an earlier File or Pem call wrote.
    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }

    // `openssl cms` must succeed; its output file's bytes.
    TBytes OpenSsl(const std::vector<std::string>& AArguments, const std::string& AOutput)
    {
        return test::OpenSslCmsTo(FFolder / AOutput, AArguments);
    }

    // What `openssl cms -cmsout -print` shows of a message.
    std::string Printed(const TclCryptData& AMessage)
    {
        // The message is written to print.der while the arguments are built, so it is there before
        // openssl starts.
        return StringOfBytes(
            OpenSsl({"-cmsout", "-print", "-inform", "DER", "-in", File("print.der", AMessage)}, "printed.txt"));
    }

    TclCryptData Data() const { return TclCryptData(Content); }

    std::filesystem::path FFolder;
    TclCertificateStore FStore;
    // Points to a certificate obtained from FStore and is not freed here.
    TclCertificate* FCertificate = nullptr;
};

TclCryptData Changed(TclCryptData AData, std::size_t AAt)
{
    // Flipping one bit guarantees a different byte and leaves the length alone. AData is a copy,
    // so the caller's message stays intact. AAt must be below the size.
    AData.Data()[AAt] ^= 0x01;
    return AData;
}

// Where the content sits inside an enclosing message.
std::size_t ContentOffset(const TclCryptData& AMessage)
{
    const auto bytes = AMessage.Bytes();
    // Works only for a message that holds the content unencrypted and in one unbroken run, so not
    // for detached or encrypted ones.
    const auto found = std::search(bytes.begin(), bytes.end(), Content.begin(), Content.end());
    EXPECT_NE(found, bytes.end());
    return static_cast<std::size_t>(found - bytes.begin());
}

// One way of signing, with texts that must and must not occur in the printed message. The second
// list catches a setting that was ignored, such as a detached message that still names the issuer
// and serial number.
struct TSignCase {
    const char* Name;
    bool Detached;
    bool IncludeCertificate;
    TclSignParameters Parameters;
    std::vector<std::string> Printed;     // texts the message shows
    std::vector<std::string> NotPrinted;  // texts it must not show
};

TEST_F(CertificateMessagesTest, WhatWeSignVerifiesInOpenSsl)
{
    const TclSignParameters standard;
    TclSignParameters legacy;
    // This case must print sha1 and no sha256, which shows that the value replaced the default
    // algorithm.
    legacy.HashAlgorithm = 0x8004;
    legacy.SignedAttributes = false;
    TclSignParameters keyId;
    keyId.SubjectKeyIdentifier = true;
    // The texts are matched literally against the printout, so the line breaks and indentation
    // before <ABSENT> count. "eContent: <ABSENT>" is expected for the detached case and forbidden
    // for the enclosed one, which pins down where the content went.
    const std::vector<TSignCase> cases = {
        {"enclosed, SHA-256 with signed attributes", false, true, standard,
         {"algorithm: sha256 (", "signingTime", "messageDigest", "contentType", "d.issuerAndSerialNumber:"},
         {"S/MIME Capabilities", "algorithm: sha1 (", "eContent: <ABSENT>"}},
        {"detached", true, true, standard, {"algorithm: sha256 (", "signingTime", "eContent: <ABSENT>"}, {}},
        {"SHA-1 without signed attributes", false, true, legacy,
         {"algorithm: sha1 (", "signedAttrs:\n          <ABSENT>"}, {"algorithm: sha256 ("}},
        {"named by key identifier", true, true, keyId, {"d.subjectKeyIdentifier:"}, {"d.issuerAndSerialNumber:"}},
        {"without certificates", false, false, standard, {"certificates:\n      <ABSENT>"}, {}},
    };
    const std::string root = Pem("root.pem", Pki().Root.Pem());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TclCryptData message =
            FCertificate->Sign(Data(), testCase.Detached, testCase.IncludeCertificate, nullptr, testCase.Parameters);
        const std::string printed = Printed(message);
        for (const auto& text : testCase.Printed) {
            EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
        }
        for (const auto& text : testCase.NotPrinted) {
            EXPECT_EQ(printed.find(text), std::string::npos) << text << "\n" << printed;
        }
        // Without -binary openssl would translate line ends, and the content has all kinds of
        // them. The root is passed as trust anchor because the signer's chain has to end there.
        std::vector<std::string> verify = {"-verify", "-binary", "-inform", "DER", "-in", File("ours.der", message),
                                           "-CAfile", root};
        // A detached message has no content of its own, so openssl needs the file to compute the
        // digest.
        if (testCase.Detached) {
            verify.insert(verify.end(), {"-content", Path("content.bin")});
        }
        // With no certificate in the message openssl cannot find the signer's public key, so it is
        // handed over separately.
        if (!testCase.IncludeCertificate) {
            verify.insert(verify.end(), {"-certfile", Pem("signer.pem", Pki().Signer.Pem())});
        }
        EXPECT_EQ(OpenSsl(verify, "verified.bin"), Content);
    }
}

TEST_F(CertificateMessagesTest, TheMessageCarriesTheCertificateAndTheListOrNoneAtAll)
{
    TclCertificateStore extra;
    TMemoryStream rootDer(Pki().Root.Der());
    // The store is never opened; importing alone fills its list, which is then passed to Sign as
    // the extra certificates.
    extra.ImportFromCER(rootDer);
    const auto carried = [&](bool AInclude) {
        const TclCryptData message = FCertificate->Sign(Data(), true, AInclude, &extra.Items());
        const auto result = test::RunProgram({"openssl", "pkcs7", "-inform", "DER", "-print_certs", "-noout", "-in",
                                              File("carried.der", message)});
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.Out;
    };
    const std::string with = carried(true);
    EXPECT_NE(with.find("subject=C = NL, O = Keurvink Test, CN = Ondertekenaar"), std::string::npos) << with;
    EXPECT_NE(with.find("subject=C = NL, O = Keurvink Test, CN = Berichten Root"), std::string::npos) << with;
    // The extra list is passed in this call too, so leaving out the signer's certificate must also
    // leave out the list.
    EXPECT_EQ(carried(false).find("subject="), std::string::npos);
}

struct TOpenSslSignCase {
    const char* Name;
    std::vector<std::string> Options;
    bool Detached;
};

TEST_F(CertificateMessagesTest, WhatOpenSslSignsVerifiesHereAndAChangedByteDoesNot)
{
    // Signed attributes decide what the signature covers: with them it is the encoded attributes,
    // which include the content's digest, and with -noattr it is the content itself. Both forms
    // are tried enclosed and detached, because verification takes a different path for each.
    const std::vector<TOpenSslSignCase> cases = {
        {"signed attributes, issuer and serial", {"-nodetach"}, false},
        {"no signed attributes", {"-nodetach", "-noattr"}, false},
        {"subject key identifier", {"-nodetach", "-keyid"}, false},
        {"SHA-1, no attributes, key identifier", {"-nodetach", "-noattr", "-keyid", "-md", "sha1"}, false},
        {"detached", {}, true},
        {"detached, no signed attributes", {"-noattr"}, true},
    };
    const std::string signer = Pem("signer.pem", Pki().Signer.Pem());
    const std::string key = Pem("signer.key", Pki().Signer.KeyPem());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        std::vector<std::string> sign = {"-sign", "-binary", "-outform", "DER", "-in", Path("content.bin"),
                                         "-signer", signer, "-inkey", key};
        sign.insert(sign.end(), testCase.Options.begin(), testCase.Options.end());
        const TclCryptData message(OpenSsl(sign, "theirs.der"));

        std::unique_ptr<TclCertificate> named;
        if (testCase.Detached) {
            EXPECT_NO_THROW(FCertificate->VerifyDetached(Data(), message));
            // The member function checks against the key of FCertificate, while the static one
            // finds the signer's certificate through the message and hands it back in named.
            TclCertificate::VerifyDetached(Data(), message, named);
            // Here the content is changed and the message is not. Offset 2000 lies within the 3041
            // bytes.
            EXPECT_EQ(ErrorCodeOf([&] { FCertificate->VerifyDetached(Changed(Data(), 2000), message); }),
                      code::BadSignature);
            EXPECT_EQ(ErrorCodeOf([&] { FCertificate->VerifyEnveloped(message); }), code::UnexpectedMessageType);
        } else {
            EXPECT_EQ(StringOfBytes(FCertificate->VerifyEnveloped(message).Bytes()), StringOfBytes(Content));
            EXPECT_EQ(StringOfBytes(TclCertificate::VerifyEnveloped(message, named).Bytes()), StringOfBytes(Content));
            // Seventeen bytes into the content changes only a content byte. The lengths and tags
            // around it stay valid, so the failure has to come from the signature check and not
            // from parsing.
            const TclCryptData changed = Changed(message, ContentOffset(message) + 17);
            EXPECT_EQ(ErrorCodeOf([&] { FCertificate->VerifyEnveloped(changed); }), code::BadSignature);
            EXPECT_EQ(ErrorCodeOf([&] { TclCertificate::VerifyEnveloped(changed, named); }), code::BadSignature);
        }
        // For an enclosed message this follows a failed call that was also given named, so named
        // has to hold a certificate at this point as well. The check stops the test before the
        // pointer is used.
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->SerialNumber(), FCertificate->SerialNumber());
    }
}

TEST_F(CertificateMessagesTest, OnlyTheKeyOfThisCertificateVerifies)
{
    // Another signer's message that carries its own certificate.
    const TclCryptData message(OpenSsl({"-sign", "-binary", "-nodetach", "-outform", "DER", "-in", Path("content.bin"),
                                        "-signer", Pem("other.pem", Pki().Other1.Pem()), "-inkey",
                                        Pem("other.key", Pki().Other1.KeyPem())},
                                       "other.der"));
    // The message is valid and carries its signer's certificate, yet the member function must
    // judge it by its own key alone.
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->VerifyEnveloped(message); }), code::BadSignature);
    // Found through the message, it verifies.
    std::unique_ptr<TclCertificate> named;
    TclCertificate::VerifyEnveloped(message, named);
    EXPECT_EQ(named->IssuedTo(), "Ontvanger Een");
    // Without its certificate, the message names a signer no one can find.
    const TclCryptData bare(OpenSsl({"-sign", "-binary", "-nodetach", "-nocerts", "-outform", "DER", "-in",
                                     Path("content.bin"), "-signer", Path("other.pem"), "-inkey", Path("other.key")},
                                    "bare.der"));
    // The issuer and serial number are still in the message, but there is no certificate to match
    // them with, so the error concerns the signer and not the signature.
    EXPECT_EQ(ErrorCodeOf([&] { TclCertificate::VerifyEnveloped(bare, named); }), code::SignerNotFound);
}

struct TEncryptCase {
    const char* Name;
    TclEncryptParameters Parameters;
    std::string Printed;  // the algorithm as the message shows it
    bool Legacy;          // OpenSSL needs its legacy provider to read it
};

TEST_F(CertificateMessagesTest, WhatWeEncryptDecryptsInOpenSslForEachRecipient)
{
    // Sets both choices explicitly. The first case passes {} instead, so it tests the defaults,
    // which must come out as aes-256-cbc.
    const auto with = [](TclContentEncryption AEncryption, TclKeyTransport ATransport) {
        TclEncryptParameters parameters;
        parameters.ContentEncryption = AEncryption;
        parameters.KeyTransport = ATransport;
        return parameters;
    };
    using E = TclContentEncryption;
    using K = TclKeyTransport;
    const std::vector<TEncryptCase> cases = {
        {"AES-256-CBC, PKCS#1 v1.5", {}, "aes-256-cbc", false},
        {"AES-256-GCM", with(E::ceAes256Gcm, K::ktPkcs1v15), "aes-256-gcm (", false},
        {"OAEP", with(E::ceAes256Cbc, K::ktOaep), "rsaesOaep", false},
        {"3DES", with(E::ceTripleDes, K::ktPkcs1v15), "des-ede3-cbc", false},
        {"RC2 with a 40-bit key", with(E::ceRc2_40, K::ktPkcs1v15), "rc2-cbc", true},
    };
    TclCertificateStore recipients;
    // Our signer is placed between two others, so a message that served only the first or the last
    // recipient would fail.
    for (const auto* certificate : {&Pki().Other1, &Pki().Signer, &Pki().Other3}) {
        TMemoryStream der(certificate->Der());
        recipients.ImportFromCER(der);
    }
    // Pairs each recipient with a stem for its file names. The signer has to stay at index 1,
    // because keys[1] is the holder expected to open the message made for one recipient.
    const std::vector<std::pair<const test::TTestCertificate*, std::string>> keys = {
        {&Pki().Other1, "other1"}, {&Pki().Signer, "signer"}, {&Pki().Other3, "other3"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TclCryptData single = FCertificate->Encrypt(Data(), testCase.Parameters);
        const TclCryptData three = TclCertificate::Encrypt(Data(), recipients.Items(), testCase.Parameters);
        const std::string printed = Printed(three);
        EXPECT_NE(printed.find(testCase.Printed), std::string::npos) << printed;
        EXPECT_EQ(StringOfBytes(FCertificate->Decrypt(single).Bytes()), StringOfBytes(Content));
        // The message for one recipient is opened with the signer's key, and the message for three
        // is opened with each key in turn, so every recipient entry is proved to work on its own.
        for (const auto& [message, holders] :
             {std::pair{&single, std::vector{keys[1]}}, std::pair{&three, keys}}) {
            const std::string file = File("ours.der", *message);
            for (const auto& [certificate, name] : holders) {
                SCOPED_TRACE(name);
                std::vector<std::string> decrypt = {"-decrypt", "-binary", "-inform", "DER", "-in", file,
                                                    "-recip", Pem(name + ".pem", certificate->Pem()),
                                                    "-inkey", Pem(name + ".key", certificate->KeyPem())};
                // Naming a provider stops openssl from loading the default one by itself, so both
                // are given: legacy for RC2 and default for the rest.
                if (testCase.Legacy) {
                    decrypt.insert(decrypt.end(), {"-provider", "legacy", "-provider", "default"});
                }
                EXPECT_EQ(OpenSsl(decrypt, "decrypted.bin"), Content);
            }
        }
    }
}

TEST_F(CertificateMessagesTest, WhatOpenSslEncryptsDecryptsHere)
{
    const std::string other = Pem("other.pem", Pki().Other2.Pem());
    const std::string ours = Pem("signer.pem", Pki().Signer.Pem());
    const std::string oaep = "rsa_padding_mode:oaep";
    // Ours is the second of two recipients.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"AES-256-CBC", {"-aes256", other, ours}},
        {"AES-128-CBC with OAEP", {"-aes128", "-recip", other, "-keyopt", oaep, "-recip", ours, "-keyopt", oaep}},
        {"AES-256-GCM", {"-aes-256-gcm", other, ours}},
        {"3DES", {"-des3", other, ours}},
        {"RC2", {"-rc2", "-provider", "legacy", "-provider", "default", other, ours}},
        {"RC2 with a 40-bit key", {"-rc2-40", "-provider", "legacy", "-provider", "default", other, ours}},
    };
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> encrypt = {"-encrypt", "-binary", "-outform", "DER", "-in", Path("content.bin")};
        // The options have to come last, because most end with certificate paths and openssl stops
        // reading options at the first plain argument.
        encrypt.insert(encrypt.end(), options.begin(), options.end());
        const TclCryptData message(OpenSsl(encrypt, "theirs.der"));
        EXPECT_EQ(StringOfBytes(FCertificate->Decrypt(message).Bytes()), StringOfBytes(Content));
    }
}

TEST_F(CertificateMessagesTest, AMessageForSomeoneElseOrWithoutKeyDoesNotOpen)
{
    const TclCryptData forOther(OpenSsl({"-encrypt", "-binary", "-outform", "DER", "-aes256", "-in",
                                         Path("content.bin"), Pem("other.pem", Pki().Other1.Pem())},
                                        "other.der"));
    // The store holds no certificate that the message names. This differs from the error further
    // down, where the certificate matches but its key is absent.
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->Decrypt(forOther); }), code::NoDecryptCertificate);

    // The other certificate, without its key, is named by the message.
    test::AddToStore(Pki().Other1);
    Reopen();
    TclCertificate* withoutKey = FStore.CertificateByIssuedTo("Ontvanger Een");
    EXPECT_EQ(ErrorCodeOf([&] { withoutKey->Decrypt(forOther); }), code::NoKeyProperty);

    // Of several certificates that a message names, the one with its key opens it.
    TclCertificateList candidates(false);
    // The certificate without a key goes first, so decryption has to pass over a matching
    // recipient and go on to the next instead of stopping with NoKeyProperty.
    candidates.Add(withoutKey);
    candidates.Add(FCertificate);
    const TclCryptData forBoth = TclCertificate::Encrypt(Data(), candidates);
    TclCertificate* recipient = nullptr;
    EXPECT_EQ(StringOfBytes(TclCertificate::Decrypt(forBoth, candidates, &recipient).Bytes()), StringOfBytes(Content));
    // Compares pointers: the recipient handed back is the candidate from the list, not a copy of
    // it.
    EXPECT_EQ(recipient, FCertificate);

    const TclCryptData signedMessage = FCertificate->Sign(Data(), false, true);
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->Decrypt(signedMessage); }), code::UnexpectedMessageType);
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->VerifyEnveloped(forBoth); }), code::UnexpectedMessageType);
    // The bare content begins with the letter A, 0x41, where a DER message begins with the
    // SEQUENCE tag 0x30.
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->Decrypt(Data()); }), code::Asn1BadTag);
    // A damaged encrypted content is refused, not returned. The message ends
    // with the AES-CBC blocks, and the last block of the content holds one
    // byte and fifteen of padding: a byte changed in the block before it
    // changes a padding byte.
    ASSERT_EQ(Content.size() % 16, 1u);
    // Subtracting 16 reaches the start of the last block, and 3 more lands on byte 13 of the block
    // before it. In CBC a flipped bit there flips the same bit of the last plaintext block, where
    // only byte 0 is content. The padding byte 0x0F becomes 0x0E, so the padding no longer agrees.
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->Decrypt(Changed(forBoth, forBoth.Bytes().size() - 16 - 3)); }),
              code::BadData);
}

TEST_F(CertificateMessagesTest, SigningNeedsTheCertificatesOwnKey)
{
    test::AddToStore(Pki().Other1);
    Reopen();
    // Added without its key, this certificate can be found by name but cannot sign.
    EXPECT_EQ(ErrorCodeOf([&] { FStore.CertificateByIssuedTo("Ontvanger Een")->Sign(Data(), false, true); }),
              code::NoKeyProperty);
    TclSignParameters unknown;
    unknown.HashAlgorithm = 0x1234;
    // FCertificate has its key, so the refusal can only come from the hash algorithm.
    EXPECT_EQ(ErrorCodeOf([&] { FCertificate->Sign(Data(), false, true, nullptr, unknown); }), code::BadAlgorithm);
}

}  // namespace
}  // namespace keurvink
