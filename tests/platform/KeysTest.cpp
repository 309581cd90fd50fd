/*
 * Tests key containers, RSA signatures, hashes, private key blobs and the link from a certificate
 * to its key. Keys live in named containers that a TKeyProvider opens or creates, with separate
 * places for the exchange and the signature pair. Failures are compared by error code through
 * CodeOf, and signatures, key forms and blobs are checked against OpenSSL's library or command, so
 * that the code is not measured only against itself. Signatures come out least significant octet
 * first and have to be reversed before OpenSSL can verify them.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <functional>

#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink::platform {
namespace {

class KeysTest : public ::testing::Test {
protected:
    // Every test starts with a fresh data folder, which is why names such as "box" can be used in
    // several tests without meeting an existing container.
    void SetUp() override { test::UseFreshDataHome(); }
};

// Gives code::Ok when nothing is raised. Only EclCryptError is turned into a code; any other
// exception goes on and fails the test.
int CodeOf(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const EclCryptError& error) {
        return error.ErrorCode();
    }
    return code::Ok;
}

// Checks a PKCS#1 v1.5 signature with OpenSSL directly.
bool OpenSslVerifies(EVP_PKEY* AKey, const char* ADigest, const std::string& AData, const TBytes& ASignature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No padding is set because PKCS#1 v1.5 is OpenSSL's default for an RSA key.
    EVP_DigestVerifyInit(context, nullptr, EVP_get_digestbyname(ADigest), nullptr, AKey);
    const int result = EVP_DigestVerify(context, ASignature.data(), ASignature.size(),
                                        reinterpret_cast<const unsigned char*>(AData.data()), AData.size());
    EVP_MD_CTX_free(context);
    // EVP_DigestVerify gives 1 for a good signature, 0 for a bad one and may give a negative
    // number for an error, so only 1 may count as verified.
    return result == 1;
}

TEST_F(KeysTest, ContainersAreCreatedOpenedListedAndDeleted)
{
    // With no flags Acquire only opens: a missing container is an error and is not created along
    // the way.
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("box", "", ProvRsaFull, 0); }), code::BadKeyset);
    auto created = TKeyProvider::Acquire("box", "", ProvRsaFull, AcquireNewKeyset);
    EXPECT_EQ(created->ProviderName(), DefaultProviderName);
    // A new container holds no keys yet. Asking for one gives NoKey, which differs from the
    // BadKeyset of a container that does not exist.
    EXPECT_FALSE(created->HasKeyPair(KeySpecExchange));
    EXPECT_EQ(CodeOf([&] { created->GetUserKey(KeySpecExchange); }), code::NoKey);
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("box", "", ProvRsaFull, AcquireNewKeyset); }), code::KeysetExists);
    // Containers of another provider are another set.
    TKeyProvider::Acquire("box", "Other Provider", ProvRsaFull, AcquireNewKeyset);
    TKeyProvider::Acquire("second", "", ProvRsaFull, AcquireNewKeyset);
    // Listing needs no container name. The default provider shows "box" once, without the one made
    // under the other provider's name.
    EXPECT_EQ(TKeyProvider::Acquire("", "", ProvRsaFull, AcquireVerifyContext)->EnumContainers(),
              (std::vector<std::string>{"box", "second"}));

    // Deleting leaves nothing to work with, so the result is a null pointer even on success.
    EXPECT_EQ(TKeyProvider::Acquire("box", "", ProvRsaFull, AcquireDeleteKeyset), nullptr);
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("box", "", ProvRsaFull, 0); }), code::BadKeyset);
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("box", "", ProvRsaFull, AcquireDeleteKeyset); }), code::BadKeyset);
    // "box" is already deleted here, yet the code is not BadKeyset: the provider type is judged
    // before the container is looked up.
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("box", "", 99, 0); }), code::ProviderTypeNotDefined);
}

TEST_F(KeysTest, GeneratedKeysSignLeastSignificantOctetFirst)
{
    auto provider = TKeyProvider::Acquire("signer", "", ProvRsaFull, AcquireNewKeyset);
    // The upper 16 bits of the flags carry the key length and the lower ones the options: 1024 <<
    // 16 is 0x04000000, and KeyExportable is added to it.
    const auto key = provider->GenerateKey(KeySpecSignature, (1024u << 16) | KeyExportable);
    EXPECT_EQ(key->BitLength(), 1024);
    EXPECT_TRUE(provider->HasKeyPair(KeySpecSignature));
    EXPECT_FALSE(provider->HasKeyPair(KeySpecExchange));

    for (const auto& [algId, name] : std::vector<std::pair<std::uint32_t, const char*>>{{CalgSha1, "SHA1"}, {CalgSha256, "SHA256"}}) {
        auto hash = THash::Create(algId);
        hash->HashData(BytesOf("to be signed"));
        const TBytes signature = provider->GetUserKey(KeySpecSignature)->SignHash(*hash);
        // An RSA signature is as long as the modulus: 1024 bits / 8 = 128 octets.
        ASSERT_EQ(signature.size(), 128u);
        const TBytes standard(signature.rbegin(), signature.rend());
        EXPECT_TRUE(OpenSslVerifies(key->Handle(), name, "to be signed", standard));
        // The signature as it was handed out must fail in OpenSSL. This pins the octet order,
        // which a check of the reversed form alone would leave less plain.
        EXPECT_FALSE(OpenSslVerifies(key->Handle(), name, "to be signed", signature));

        const auto publicKey = ImportPublicKeyInfo(provider->ExportPublicKeyInfo(KeySpecSignature));
        auto again = THash::Create(algId);
        again->HashData(BytesOf("to be signed"));
        // VerifySignature takes the signature in the order SignHash gave it, without reversing. It
        // reports a bad one by raising an error, so returning at all is the success.
        publicKey->VerifySignature(*again, signature);
        TBytes tampered = signature;
        // Flips one bit in the middle of the data and leaves the length at 128, so the refusal
        // comes from the signature's value and not its size.
        tampered[5] ^= 1;
        EXPECT_EQ(CodeOf([&] { publicKey->VerifySignature(*again, tampered); }), code::BadSignature);
    }
}

// Keys read back from their PKCS#8 form sign what OpenSSL's own key
// verifies: two-prime keys of several sizes, read without the decoders,
// and a three-prime key, which the decoders read. What holds no RSA key,
// or no key at all, is refused.
TEST_F(KeysTest, Pkcs8KeysSignAsOpenSslsOwnKeyVerifies)
{
    // Makes an RSA key of ABits with APrimes primes, or a P-256 key when ABits is 0, in which case
    // APrimes is not used. The shared pointer frees the key with EVP_PKEY_free.
    auto generate = [](const char* AType, int ABits, int APrimes) {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, AType, nullptr);
        EVP_PKEY_keygen_init(context);
        if (ABits > 0) {
            EVP_PKEY_CTX_set_rsa_keygen_bits(context, ABits);
            EVP_PKEY_CTX_set_rsa_keygen_primes(context, APrimes);
        } else {
            EVP_PKEY_CTX_set_group_name(context, "P-256");
        }
        EVP_PKEY* key = nullptr;
        EVP_PKEY_generate(context, &key);
        EVP_PKEY_CTX_free(context);
        return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
    };
    struct TCase {
        int Bits;
        int Primes;
    };
    for (const TCase c : {TCase{1024, 2}, TCase{2048, 2}, TCase{3072, 2}, TCase{2048, 3}}) {
        SCOPED_TRACE(std::to_string(c.Bits) + " bits, " + std::to_string(c.Primes) + " primes");
        const auto key = generate("RSA", c.Bits, c.Primes);
        const std::string name = "pkcs8-" + std::to_string(c.Bits) + "-" + std::to_string(c.Primes);
        auto provider = TKeyProvider::Acquire(name, "", ProvRsaFull, AcquireNewKeyset);
        const auto imported = provider->ImportPkcs8(KeySpecSignature, test::Pkcs8Der(key.get()), 0);
        auto hash = THash::Create(CalgSha256);
        hash->HashData(BytesOf("to be signed"));
        // Acquires the container a second time, so the key that signs is the one opened again by
        // name and not the object the import returned.
        const auto read = TKeyProvider::Acquire(name, "", ProvRsaFull, 0)->GetUserKey(KeySpecSignature);
        const TBytes signature = read->SignHash(*hash);
        EXPECT_TRUE(OpenSslVerifies(key.get(), "SHA256", "to be signed", TBytes(signature.rbegin(), signature.rend())));
        // A signature comes out right even with wrong CRT numbers (OpenSSL
        // checks and recomputes); the key check looks at every number.
        for (EVP_PKEY* handle : {imported->Handle(), read->Handle()}) {
            EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, handle, nullptr);
            EXPECT_EQ(EVP_PKEY_check(check), 1);
            EVP_PKEY_CTX_free(check);
        }
    }
    auto provider = TKeyProvider::Acquire("refused", "", ProvRsaFull, AcquireNewKeyset);
    // An EC key is sound PKCS#8 but not RSA, hence BadAlgorithm; the cut-off RSA key below cannot
    // be read at all, hence BadData.
    EXPECT_EQ(CodeOf([&] { provider->ImportPkcs8(KeySpecSignature, test::Pkcs8Der(generate("EC", 0, 0).get()), 0); }),
              code::BadAlgorithm);
    TBytes damaged = test::Pkcs8Der(generate("RSA", 1024, 2).get());
    // Half the bytes are gone while the outer DER length still announces the whole.
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(CodeOf([&] { provider->ImportPkcs8(KeySpecSignature, damaged, 0); }), code::BadData);
}

TEST_F(KeysTest, HashesMatchPublishedVectors)
{
    // "abc" is the customary test message for these hashes. HexOf writes capitals, so the expected
    // text has to as well.
    EXPECT_EQ(HexOf(HashBytes(CalgSha1, BytesOf("abc"))), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(HexOf(HashBytes(CalgSha256, BytesOf("abc"))),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(THash::Create(CalgSha512)->Size(), 64u);
    EXPECT_EQ(CodeOf([] { THash::Create(0x1234); }), code::BadAlgorithm);
    auto finished = THash::Create(CalgSha1);
    // Asking for the value finishes the hash. Data added afterwards could no longer count, so
    // HashData must refuse it with BadHash.
    finished->Value();
    EXPECT_EQ(CodeOf([&] { finished->HashData(BytesOf("more")); }), code::BadHash);
}

TEST_F(KeysTest, PrivateKeyBlobsRoundTripOnlyWhenExportable)
{
    auto provider = TKeyProvider::Acquire("blob", "", ProvRsaFull, AcquireNewKeyset);
    const auto exportable = provider->GenerateKey(KeySpecSignature, (1024u << 16) | KeyExportable);
    const TBytes blob = exportable->ExportPrivateKeyBlob();
    // Stops the test before the octets of the header are indexed if the blob is too short to hold
    // them.
    ASSERT_GE(blob.size(), 8u);
    EXPECT_EQ(blob[0], 0x07);                      // private key blob
    // The algorithm number is stored low octet first: 0x00 at offset 4 and 0x24 at offset 5 give
    // 0x00 | 0x2400 = 0x2400.
    EXPECT_EQ(blob[4] | (blob[5] << 8), 0x2400);   // signature key algorithm

    auto target = TKeyProvider::Acquire("blob-target", "", ProvRsaFull, AcquireNewKeyset);
    // Flags of 0 import the pair without KeyExportable. The blob came from an exportable key, but
    // that permission does not travel with it, so the export from the target below fails with
    // BadKeyState.
    const auto imported = target->ImportKeyBlob(blob, 0);
    // ImportKeyBlob is not told which pair it gets; the key specification has to come from the
    // blob itself.
    EXPECT_EQ(imported->KeySpec(), KeySpecSignature);
    EXPECT_EQ(target->ExportPublicKeyInfo(KeySpecSignature), provider->ExportPublicKeyInfo(KeySpecSignature));
    EXPECT_EQ(CodeOf([&] { target->GetUserKey(KeySpecSignature)->ExportPrivateKeyBlob(); }), code::BadKeyState);
    // Eight bytes, as many as the blob must at least have above, so it is the content and not a
    // missing header that has to be refused.
    EXPECT_EQ(CodeOf([&] { target->ImportKeyBlob(BytesOf("garbage!"), 0); }), code::BadData);
}

// The openssl command reads and writes the same blobs: it takes ours for
// the very key pair, and ours reads its blob and writes it back unchanged.
TEST_F(KeysTest, PrivateKeyBlobsAreTheOnesTheOpenSslCommandReadsAndWrites)
{
    const auto folder = test::NewTestFolder("blobs");
    auto provider = TKeyProvider::Acquire("ours", "", ProvRsaFull, AcquireNewKeyset);
    // Both pairs are made in the one container, and each must be exported under its own
    // specification without being mistaken for the other.
    for (const std::uint32_t spec : {KeySpecExchange, KeySpecSignature}) {
        SCOPED_TRACE(spec);
        const auto key = provider->GenerateKey(spec, (1024u << 16) | KeyExportable);
        WriteFileBytes(folder / "ours.blob", key->ExportPrivateKeyBlob());
        // The -check option makes openssl test the private numbers against each other, which a
        // comparison of the public halves would not do.
        EXPECT_EQ(test::RunOrThrow({"openssl", "rsa", "-inform", "MSBLOB", "-in", (folder / "ours.blob").string(),
                                    "-check", "-noout"}),
                  "RSA key ok\n");
        test::RunOrThrow({"openssl", "rsa", "-inform", "MSBLOB", "-in", (folder / "ours.blob").string(), "-pubout",
                          "-outform", "DER", "-out", (folder / "public.der").string()});
        // Comparing the DER octet for octet also shows that ExportPublicKeyInfo writes the same
        // public key structure as openssl.
        EXPECT_EQ(ReadFileBytes(folder / "public.der"), provider->ExportPublicKeyInfo(spec));
    }

    WriteFileBytes(folder / "key.pem", BytesOf(test::MakeRoot("Blob").KeyPem()));
    test::RunOrThrow({"openssl", "rsa", "-in", (folder / "key.pem").string(), "-outform", "MSBLOB", "-out",
                      (folder / "theirs.blob").string()});
    const TBytes theirs = ReadFileBytes(folder / "theirs.blob");
    auto target = TKeyProvider::Acquire("theirs", "", ProvRsaFull, AcquireNewKeyset);
    // KeyExportable is needed here, or the export back would be refused before there was anything
    // to compare.
    EXPECT_EQ(target->ImportKeyBlob(theirs, KeyExportable)->ExportPrivateKeyBlob(), theirs);
}

TEST_F(KeysTest, AnImportNeverReplacesAKeyPairUnlessAskedTo)
{
    auto source = TKeyProvider::Acquire("source", "", ProvRsaFull, AcquireNewKeyset);
    const auto first = source->GenerateKey(KeySpecSignature, (1024u << 16) | KeyExportable);
    // Generating a second pair in the same place is allowed without a flag; only imports are held
    // to the rule tested here. The first key object stays usable, as it is exported and compared
    // below.
    const auto second = source->GenerateKey(KeySpecSignature, (1024u << 16) | KeyExportable);
    auto target = TKeyProvider::Acquire("target", "", ProvRsaFull, AcquireNewKeyset);
    target->ImportKeyBlob(first->ExportPrivateKeyBlob(), KeyExportable);

    struct TCase {
        const char* Name;
        std::function<void()> Import;
    };
    for (const auto& [name, import] : std::vector<TCase>{
             {"a key blob", [&] { target->ImportKeyBlob(second->ExportPrivateKeyBlob(), KeyExportable); }},
             {"PKCS#8", [&] { target->ImportPkcs8(KeySpecSignature, second->ExportPkcs8(), KeyExportable); }},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeOf(import), code::KeysetExists);
        // The error alone is not enough: the pair that was there must also be untouched after the
        // refused import.
        EXPECT_EQ(target->ExportPublicKeyInfo(KeySpecSignature), first->PublicKeyInfo());
    }
    // KeyReplaceExisting is the explicit permission, and the same blob that was refused above is
    // now accepted.
    target->ImportKeyBlob(second->ExportPrivateKeyBlob(), KeyReplaceExisting);
    EXPECT_EQ(target->ExportPublicKeyInfo(KeySpecSignature), second->PublicKeyInfo());
}

TEST_F(KeysTest, ProviderNamesMatchInAnyLetterCase)
{
    // Made under the empty provider name, which stands for the default one. The spellings below
    // must therefore lead to this same container.
    TKeyProvider::Acquire("box", "", ProvRsaFull, AcquireNewKeyset)->GenerateKey(KeySpecExchange, 1024u << 16);
    for (const char* spelling : {"MICROSOFT BASE CRYPTOGRAPHIC PROVIDER V1.0", "microsoft base cryptographic provider v1.0"}) {
        SCOPED_TRACE(spelling);
        EXPECT_TRUE(TKeyProvider::Acquire("box", spelling, ProvRsaFull, 0)->HasKeyPair(KeySpecExchange));
        // Creating must see the existing container too. A comparison that minded letter case would
        // make a second "box" here instead of failing.
        EXPECT_EQ(CodeOf([&] { TKeyProvider::Acquire("box", spelling, ProvRsaFull, AcquireNewKeyset); }),
                  code::KeysetExists);
        EXPECT_EQ(TKeyProvider::Acquire("", spelling, ProvRsaFull, AcquireVerifyContext)->EnumContainers(),
                  std::vector<std::string>{"box"});
    }
}

TEST_F(KeysTest, CertificatePrivateKeyIsFoundThroughItsKeyProviderInformation)
{
    const auto root = test::MakeRoot("Key Root");
    auto context = test::AddToStoreWithKey(root, "MY", "root-key");
    // The flag asks for the container's public key to be compared with the certificate's, and here
    // the two belong together.
    const auto key = AcquireCertificatePrivateKey(*context, AcquireCompareKeyFlag);
    EXPECT_EQ(key.Provider->ContainerName(), "root-key");
    EXPECT_TRUE(key.CallerMustFree);

    // A container whose key is not the certificate's own.
    const auto other = test::MakeEndEntity("Other", root);
    auto wrong = test::AddToStore(other);
    // Points the certificate at the root's container, which exists and holds an exchange pair, so
    // the only thing wrong is whose key it is.
    SetKeyProvInfo(*wrong, {"root-key", DefaultProviderName, ProvRsaFull, 0, KeySpecExchange});
    EXPECT_EQ(CodeOf([&] { AcquireCertificatePrivateKey(*wrong, AcquireCompareKeyFlag); }), code::BadPublicKey);
    // Without the compare flag the mismatch goes unnoticed and the other key is handed out. A
    // caller that needs the certificate's own key has to pass the flag.
    EXPECT_NO_THROW(AcquireCertificatePrivateKey(*wrong, 0));

    const auto bare = CreateCertificateContext(test::MakeEndEntity("Bare", root).Der());
    // No key information at all gives NoKeyProperty, whereas information naming a container that
    // is gone gives BadKeyset, as the last check shows.
    EXPECT_EQ(CodeOf([&] { AcquireCertificatePrivateKey(*bare, AcquireCompareKeyFlag); }), code::NoKeyProperty);
    SetKeyProvInfo(*wrong, {"gone", DefaultProviderName, ProvRsaFull, 0, KeySpecExchange});
    EXPECT_EQ(CodeOf([&] { AcquireCertificatePrivateKey(*wrong, 0); }), code::BadKeyset);
}

TEST_F(KeysTest, LastErrorTextFollowsTheLastFailure)
{
    EXPECT_EQ(CodeOf([] { TKeyProvider::Acquire("missing", "", ProvRsaFull, 0); }), code::BadKeyset);
    // The code stays readable after the exception has been caught, and the text below belongs to
    // that same failure. A failing call in between could change both, so they are read right away.
    EXPECT_EQ(GetLastError(), code::BadKeyset);
    EXPECT_EQ(GetLastErrorText(), "Keyset does not exist");
    // The closing full stop goes along with the space and the line end after it, so the text can
    // be placed inside another sentence.
    EXPECT_EQ(TrimErrorText("Text. \r\n"), "Text");
}

}  // namespace
}  // namespace keurvink::platform
